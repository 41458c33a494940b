// labeling_bench.cpp: region labelling of a camera-size mask with a few hundred blobs, ours beside
// OpenCV's connected components with statistics (8-connectivity), single thread.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench/imgproc/mask_frame.h"
#include "src/imgproc/kaz_labeling.h"

#if KAZ_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

using kazbench::kH;
using kazbench::kW;
using kazbench::MaskFrame;
MaskFrame& Shared() { return kazbench::SharedMaskFrame(); }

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
