// labeling_bench.cpp: region labelling of a camera-size mask with a few hundred blobs, ours beside
// OpenCV's connected components with statistics (8-connectivity), single thread.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "src/imgproc/kaz_labeling.h"

#if KAZ_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

const int kW = 4000, kH = 3000, kBlobs = 300;

struct MaskFrame {
  std::vector<uint8_t> mask;
  std::vector<uint16_t> labels;
  KAZ_IMAGE src{}, label{};
  MaskFrame() : mask(kW * kH, 0), labels(kW * kH) {
    std::mt19937 rng(11);
    auto rnd = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int i = 0; i < kBlobs; ++i) {  // filled ellipses of radius 10..60
      const int cx = rnd(0, kW - 1), cy = rnd(0, kH - 1), rx = rnd(10, 60), ry = rnd(10, 60);
      for (int y = std::max(0, cy - ry); y <= std::min(kH - 1, cy + ry); ++y)
        for (int x = std::max(0, cx - rx); x <= std::min(kW - 1, cx + rx); ++x) {
          const double dx = double(x - cx) / rx, dy = double(y - cy) / ry;
          if (dx * dx + dy * dy <= 1.0) mask[static_cast<size_t>(y) * kW + x] = 255;
        }
    }
    src.format = 9;
    src.width = kW;
    src.height = kH;
    src.data[0] = mask.data();
    src.stride[0] = kW;
    label.format = 24;
    label.width = kW;
    label.height = kH;
    label.data[0] = reinterpret_cast<uint8_t*>(labels.data());
    label.stride[0] = 2 * kW;
  }
};

MaskFrame& Shared() {
  static MaskFrame f;
  return f;
}

void SetRate(benchmark::State& state) {
  state.counters["MPix/s"] = benchmark::Counter(
      static_cast<double>(kW) * kH * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

void BM_kazLabelRegions_ours(benchmark::State& state) {
  MaskFrame& f = Shared();
  kazRegionTable t = kazLabelRegions(&f.src, 0, &f.label);
  if (t.regionCount == 0) state.SkipWithError("labelling failed");
  state.counters["regions"] = t.regionCount;
  kazRegionTableFree(&t);
  for (auto _ : state) {
    t = kazLabelRegions(&f.src, 0, &f.label);
    benchmark::DoNotOptimize(t.regions);
    kazRegionTableFree(&t);
  }
  SetRate(state);
}
BENCHMARK(BM_kazLabelRegions_ours)->Unit(benchmark::kMillisecond)->UseRealTime();

#if KAZ_HAVE_OPENCV
void BM_kazLabelRegions_opencv(benchmark::State& state) {
  cv::setNumThreads(1);
  MaskFrame& f = Shared();
  cv::Mat mask(kH, kW, CV_8U, f.mask.data());
  cv::Mat labels, stats, centroids;
  for (auto _ : state) {
    const int n = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8, CV_32S);
    benchmark::DoNotOptimize(n);
  }
  state.counters["regions"] =
      cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8, CV_32S) - 1;
  SetRate(state);
}
BENCHMARK(BM_kazLabelRegions_opencv)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
