// box_blur_bench.cpp: the grey box blur on a 4000 x 3000 plane at radius 5 and 20, one call per
// iteration, beside OpenCV's cv::blur with replicated borders on the same plane.
// On a device, pin to the big or the little cores with taskset to compare the two kinds.
#include <stdint.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "base/kaz_box_blur.h"
#include "base/kaz_task_pool.h"
#include "bench/base/grey_planes.h"

#if KAZ_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int kWidth = kazbench::kGreyWidth, kHeight = kazbench::kGreyHeight;

// One random source plane and one destination, shared by every benchmark of the run.
using Planes = kazbench::GreyPlanes;
Planes& Shared() { return kazbench::SharedGreyPlanes(); }

void SetRate(benchmark::State& state, int threads = 1) {
  state.counters["MPix/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kWidth * kHeight / 1e6,
                         benchmark::Counter::kIsRate);
  state.counters["threads"] = threads;
}

void BM_kazBoxBlur_ours(benchmark::State& state) {
  Planes& p = Shared();
  const int r = static_cast<int>(state.range(0));
  for (auto _ : state) {
    int32_t st = kazBoxBlur(&p.in, &p.out, r, 0, kHeight);
    if (st != 0) state.SkipWithError("kazBoxBlur failed");
    benchmark::DoNotOptimize(p.dst.data());
    benchmark::ClobberMemory();
  }
  SetRate(state);
}
BENCHMARK(BM_kazBoxBlur_ours)
    ->ArgName("radius")
    ->Arg(5)
    ->Arg(20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One destination strip per task, as the refocus engine splits its masks.
struct Strip {
  const KAZ_IMAGE* src;
  KAZ_IMAGE* dst;
  int32_t radius, row0, row1, status;
};

int32_t BlurStrip(void* arg) {
  auto* s = static_cast<Strip*>(arg);
  s->status = kazBoxBlur(s->src, s->dst, s->radius, s->row0, s->row1);
  return s->status;
}

// Four strips on a pool of four workers; the pool is started once, outside the timing.
void BM_kazBoxBlur_4strips(benchmark::State& state) {
  Planes& p = Shared();
  const int r = static_cast<int>(state.range(0));
  kazTaskPool* pool = kazTaskPoolCreate(nullptr, 4, 0, 0, "kazBoxBlurBench");
  if (pool == nullptr) {
    state.SkipWithError("no pool");
    return;
  }
  Strip strips[4];
  for (int i = 0; i < 4; ++i)
    strips[i] = {&p.in, &p.out, r, kHeight * i / 4, kHeight * (i + 1) / 4, -1};
  for (auto _ : state) {
    int32_t ids[4], st = 0;
    for (int i = 0; i < 4; ++i) ids[i] = kazTaskPoolSubmit(pool, &BlurStrip, &strips[i]);
    for (int i = 0; i < 4; ++i)
      st |= ids[i] < 0 ? ids[i] : kazTaskPoolWait(pool, ids[i]) | strips[i].status;
    if (st != 0) state.SkipWithError("a strip failed");
    benchmark::ClobberMemory();
  }
  kazTaskPoolDestroy(pool);
  SetRate(state, 4);
}
BENCHMARK(BM_kazBoxBlur_4strips)
    ->ArgName("radius")
    ->Arg(5)
    ->Arg(20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

#if KAZ_HAVE_OPENCV
void BM_kazBoxBlur_opencv(benchmark::State& state) {
  Planes& p = Shared();
  const int r = static_cast<int>(state.range(0));
  cv::setNumThreads(1);
  cv::Mat src(kHeight, kWidth, CV_8UC1, p.src.data()), dst(kHeight, kWidth, CV_8UC1);
  // Check once before timing: the truncated scale keeps ours within 1 of OpenCV's rounded mean.
  cv::blur(src, dst, cv::Size(2 * r + 1, 2 * r + 1), cv::Point(-1, -1), cv::BORDER_REPLICATE);
  if (kazBoxBlur(&p.in, &p.out, r, 0, kHeight) != 0) state.SkipWithError("kazBoxBlur failed");
  int worst = 0;
  for (size_t i = 0; i < p.dst.size(); ++i)
    worst = std::max(worst, std::abs(dst.data[i] - p.dst[i]));
  if (worst > 1) state.SkipWithError("results differ by more than 1");
  for (auto _ : state) {
    cv::blur(src, dst, cv::Size(2 * r + 1, 2 * r + 1), cv::Point(-1, -1), cv::BORDER_REPLICATE);
    benchmark::DoNotOptimize(dst.data);
    benchmark::ClobberMemory();
  }
  SetRate(state);
}
BENCHMARK(BM_kazBoxBlur_opencv)
    ->ArgName("radius")
    ->Arg(5)
    ->Arg(20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
