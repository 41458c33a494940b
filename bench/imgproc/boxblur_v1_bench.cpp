// boxblur_v1_bench.cpp: the second box blur's grey strip driver on a 4000 x 3000 plane at radius
// 5 and 20, on 1 and 4 strips, beside OpenCV's cv::blur (replicated borders) on 1 and 4 threads.
// On a device, pin to the big or the little cores with taskset to compare the two kinds.
#include <stdint.h>

#include <benchmark/benchmark.h>

#include "bench/base/grey_planes.h"
#include "src/imgproc/kaz_boxblur_v1.h"

#if KAZ_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int kWidth = kazbench::kGreyWidth, kHeight = kazbench::kGreyHeight;

using Planes = kazbench::GreyPlanes;
Planes& Shared() { return kazbench::SharedGreyPlanes(); }

void SetRate(benchmark::State& state, int threads) {
  state.counters["MPix/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kWidth * kHeight / 1e6,
                         benchmark::Counter::kIsRate);
  state.counters["threads"] = threads;
}

void BM_kazBoxBlurV1_ours(benchmark::State& state) {
  Planes& p = Shared();
  const int r = static_cast<int>(state.range(0)), threads = static_cast<int>(state.range(1));
  if (kazBoxBlurV1(&p.in, &p.out, r, threads) != 0) state.SkipWithError("blur failed");
  for (auto _ : state) {
    benchmark::DoNotOptimize(kazBoxBlurV1(&p.in, &p.out, r, threads));
    benchmark::ClobberMemory();
  }
  SetRate(state, threads);
}
BENCHMARK(BM_kazBoxBlurV1_ours)
    ->ArgNames({"r", "threads"})
    ->ArgsProduct({{5, 20}, {1, 4}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

#if KAZ_HAVE_OPENCV
void BM_kazBoxBlurV1_opencv(benchmark::State& state) {
  Planes& p = Shared();
  const int r = static_cast<int>(state.range(0)), threads = static_cast<int>(state.range(1));
  cv::setNumThreads(threads);
  cv::Mat in(kHeight, kWidth, CV_8U, p.src.data()), out(kHeight, kWidth, CV_8U, p.dst.data());
  for (auto _ : state) {
    cv::blur(in, out, cv::Size(2 * r + 1, 2 * r + 1), cv::Point(-1, -1), cv::BORDER_REPLICATE);
    benchmark::ClobberMemory();
  }
  SetRate(state, threads);
}
BENCHMARK(BM_kazBoxBlurV1_opencv)
    ->ArgNames({"r", "threads"})
    ->ArgsProduct({{5, 20}, {1, 4}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
