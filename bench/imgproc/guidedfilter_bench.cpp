// guidedfilter_bench.cpp: the grey (fixed-point and float) and colour guided filters on a
// 1000 x 750 plane (the working size of a 12 MP photo), window 17 x 17 (OpenCV's radius 8), at
// full resolution (s = 1) and reduced by 2 and 4, single-threaded and on a pool of 4 workers,
// beside OpenCV's cv::ximgproc::guidedFilter (full resolution only) on 1 and 4 threads.
// On a device, pin to the big or the little cores with taskset to compare the two kinds.
#include <stdint.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/kaz_thread_pool.h"
#include "src/imgproc/kaz_guidedfilter.h"

#if KAZ_HAVE_OPENCV && KAZ_HAVE_XIMGPROC
#include <opencv2/core.hpp>
#include <opencv2/ximgproc/edge_filter.hpp>
#endif

namespace {

constexpr int kWidth = 1000, kHeight = 750, kWindow = 17;
constexpr float kEps = 0.01f;

// A smooth field with a sharp disc and noise, as grey guide, grey input and BGR guide.
struct Planes {
  std::vector<uint8_t> guide, input, bgr, out;
  KAZ_IMAGE g{}, in{}, colour{}, o{};
  Planes() : guide(kWidth * kHeight), input(kWidth * kHeight), bgr(3 * kWidth * kHeight),
             out(kWidth * kHeight) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> noise(-12, 12);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const int dx = x - 600, dy = y - 350;
        const int base = 60 + x / 8 + (dx * dx + dy * dy < 200 * 200 ? 80 : 0);
        const size_t i = size_t(y) * kWidth + x;
        guide[i] = uint8_t(std::clamp(base + noise(rng), 0, 255));
        input[i] = uint8_t(std::clamp(base + 3 * noise(rng), 0, 255));
        for (int c = 0; c < 3; ++c)
          bgr[3 * i + c] = uint8_t(std::clamp(base + 20 * c + noise(rng), 0, 255));
      }
    g = Record(9, guide.data(), kWidth);
    in = Record(9, input.data(), kWidth);
    colour = Record(1, bgr.data(), 3 * kWidth);
    o = Record(9, out.data(), kWidth);
  }
  static KAZ_IMAGE Record(int32_t format, uint8_t* data, int32_t stride) {
    KAZ_IMAGE r{};
    r.format = format;
    r.width = kWidth;
    r.height = kHeight;
    r.data[0] = data;
    r.stride[0] = stride;
    return r;
  }
};

Planes& Shared() {
  static Planes p;
  return p;
}

void SetRate(benchmark::State& state, int threads) {
  state.counters["MPix/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kWidth * kHeight / 1e6,
                         benchmark::Counter::kIsRate);
  state.counters["threads"] = threads;
}

// Our filters take the window side in full-resolution pixels (radius = side x s keeps the
// reduced window at 17 samples only for s = 1; for s > 1 the same photo window is 17 pixels).
// mode: 0 fixed-point grey, 1 float grey, 2 colour guide.
void BM_kazGuidedFilter_ours(benchmark::State& state) {
  Planes& p = Shared();
  const int s = static_cast<int>(state.range(0)), threads = static_cast<int>(state.range(1));
  const int mode = static_cast<int>(state.range(2));
  std::unique_ptr<kazBaseVer_1_1_91_kazThreadPool> pool;
  if (threads > 1)
    pool = std::make_unique<kazBaseVer_1_1_91_kazThreadPool>(threads, KAZ_WAIT_CONDITION,
                                                             "kazGuidedBench", 0);
  const KAZ_IMAGE* guide = mode == 2 ? &p.colour : &p.g;
  const int32_t m = mode == 2 ? 0 : mode;
  const auto run = [&] {
    return pool ? kazGuidedFilterPool(pool.get(), guide, &p.in, &p.o, kWindow, s, m, nullptr, kEps)
                : kazGuidedFilter(guide, &p.in, &p.o, kWindow, s, m, kEps);
  };
  if (run() != 0) state.SkipWithError("filter failed");
  for (auto _ : state) {
    benchmark::DoNotOptimize(run());
    benchmark::ClobberMemory();
  }
  SetRate(state, threads);
}
BENCHMARK(BM_kazGuidedFilter_ours)
    ->ArgNames({"s", "threads", "mode"})
    ->ArgsProduct({{1, 2, 4}, {1, 4}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

#if KAZ_HAVE_OPENCV && KAZ_HAVE_XIMGPROC
// mode 0 and 1: grey guide; 2: the BGR guide.
void BM_kazGuidedFilter_opencv(benchmark::State& state) {
  Planes& p = Shared();
  const int threads = static_cast<int>(state.range(0)), mode = static_cast<int>(state.range(1));
  cv::setNumThreads(threads);
  const cv::Mat guide = mode == 2 ? cv::Mat(kHeight, kWidth, CV_8UC3, p.bgr.data())
                                  : cv::Mat(kHeight, kWidth, CV_8UC1, p.guide.data());
  const cv::Mat in(kHeight, kWidth, CV_8UC1, p.input.data());
  cv::Mat out(kHeight, kWidth, CV_8UC1, p.out.data());
  for (auto _ : state) {
    cv::ximgproc::guidedFilter(guide, in, out, kWindow / 2, kEps * 65025.0, -1);
    benchmark::ClobberMemory();
  }
  SetRate(state, threads);
}
BENCHMARK(BM_kazGuidedFilter_opencv)
    ->ArgNames({"threads", "mode"})
    ->ArgsProduct({{1, 4}, {0, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
