// resize_engine_bench.cpp: the plan-based resize engine on a 4000x3000 photo down to 1000x750 (an
// exact quarter) and to 1280x960 (16 phases per axis), a grey plane through a plan and an NV21
// frame through a resize handle, beside OpenCV's resize
// (INTER_LINEAR, one thread) on the same planes. Plans and handles are built once outside the
// timed loop, as their users keep them. Rates are source megapixels per second. On a shared
// machine run with --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true and read
// the "min" rows; on a device pin the run to the big or little cores with taskset.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "cpufilters/resize_engine.h"
#include "cpufilters/resize_handle.h"

#if KAZ_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int kSrcW = 4000, kSrcH = 3000;

// Source planes: a 4000x3000 luma of gradients with a little noise (closer to a photo than white
// noise) and its 2000x1500-pair chroma, built once per run.
struct Photo {
  std::vector<uint8_t> y, vu;
  Photo() : y(size_t(kSrcW) * kSrcH), vu(size_t(kSrcW) * (kSrcH / 2)) {
    std::mt19937 rng(7);
    for (size_t i = 0; i < y.size(); ++i)
      y[i] = uint8_t((i % kSrcW) / 20 + (i / kSrcW) / 16 + (rng() & 15));
    for (size_t i = 0; i < vu.size(); ++i) vu[i] = uint8_t(96 + (i % 128) / 2);
  }
};

const Photo& Source() {
  static const Photo p;
  return p;
}

// An NV21 record over packed planes.
KAZ_IMAGE Nv21(const uint8_t* y, const uint8_t* vu, int w, int h) {
  KAZ_IMAGE i = {};
  i.format = 18;
  i.width = w;
  i.height = h;
  i.data[0] = const_cast<uint8_t*>(y);
  i.data[1] = const_cast<uint8_t*>(vu);
  i.stride[0] = i.stride[1] = w;
  return i;
}

void SetRate(benchmark::State& state) {
  state.counters["MPix/s"] = benchmark::Counter(double(kSrcW) * kSrcH / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

void BM_RunResizePlan_grey_ours(benchmark::State& state) {
  const int dw = int(state.range(0)), dh = int(state.range(1));
  const Photo& src = Source();
  std::vector<uint8_t> dst(size_t(dw) * dh);
  ResizePlan* plan = CreateResizePlan(dw, dh, kSrcW, kSrcH, 0);
  if (!plan || RunResizePlan(plan, dst.data(), src.y.data(), dw, kSrcW) != 0)
    state.SkipWithError("plan failed");
  for (auto _ : state) {
    benchmark::DoNotOptimize(RunResizePlan(plan, dst.data(), src.y.data(), dw, kSrcW));
    benchmark::ClobberMemory();
  }
  FreeResizePlan(plan);
  SetRate(state);
}

void BM_RunResizeHandle_nv21_ours(benchmark::State& state) {
  const int dw = int(state.range(0)), dh = int(state.range(1));
  const Photo& src = Source();
  std::vector<uint8_t> y(size_t(dw) * dh), vu(size_t(dw) * (dh / 2));
  const KAZ_IMAGE s = Nv21(src.y.data(), src.vu.data(), kSrcW, kSrcH);
  KAZ_IMAGE d = Nv21(y.data(), vu.data(), dw, dh);
  ResizeHandle* h = CreateResizeHandle(&s, &d);
  if (!h || RunResizeHandle(h, &s, &d) != 0) state.SkipWithError("handle failed");
  for (auto _ : state) {
    benchmark::DoNotOptimize(RunResizeHandle(h, &s, &d));
    benchmark::ClobberMemory();
  }
  FreeResizeHandle(h);
  SetRate(state);
}

#if KAZ_HAVE_OPENCV
// Luma as one 8-bit plane; with chroma, the pairs as two-channel pixels.
void BM_resize_opencv(benchmark::State& state, bool chroma) {
  const int dw = int(state.range(0)), dh = int(state.range(1));
  cv::setNumThreads(1);
  Photo& src = const_cast<Photo&>(Source());
  cv::Mat sy(kSrcH, kSrcW, CV_8U, src.y.data()), svu(kSrcH / 2, kSrcW / 2, CV_8UC2, src.vu.data());
  cv::Mat dy(dh, dw, CV_8U), dvu(dh / 2, dw / 2, CV_8UC2);
  for (auto _ : state) {
    cv::resize(sy, dy, dy.size(), 0, 0, cv::INTER_LINEAR);
    if (chroma) cv::resize(svu, dvu, dvu.size(), 0, 0, cv::INTER_LINEAR);
    benchmark::ClobberMemory();
  }
  SetRate(state);
}
void BM_resize_grey_opencv(benchmark::State& state) { BM_resize_opencv(state, false); }
void BM_resize_nv21_opencv(benchmark::State& state) { BM_resize_opencv(state, true); }
#endif

// The fastest repetition: on a shared machine the least disturbed run is the one to compare.
double Fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

void Shapes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"dw", "dh"})->Args({1000, 750})->Args({1280, 960});
}

}  // namespace

BENCHMARK(BM_RunResizePlan_grey_ours)->Apply(Shapes)->ComputeStatistics("min", Fastest)->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunResizeHandle_nv21_ours)->Apply(Shapes)->ComputeStatistics("min", Fastest)->UseRealTime()
    ->Unit(benchmark::kMillisecond);
#if KAZ_HAVE_OPENCV
BENCHMARK(BM_resize_grey_opencv)->Apply(Shapes)->ComputeStatistics("min", Fastest)->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_resize_nv21_opencv)->Apply(Shapes)->ComputeStatistics("min", Fastest)->UseRealTime()
    ->Unit(benchmark::kMillisecond);
#endif

BENCHMARK_MAIN();
