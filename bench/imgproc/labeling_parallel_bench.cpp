// labeling_parallel_bench.cpp: the strip labelling (4- and 8-connectivity) of a camera-size mask
// with a few hundred blobs on pools of 1 and 4 task slots, beside OpenCV's connectedComponents
// of the same connectivity on 1 and 4 threads.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "base/kaz_thread_pool.h"
#include "bench/imgproc/mask_frame.h"
#include "src/imgproc/kaz_labeling_parallel.h"

#if KAZ_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

using kazbench::kH;
using kazbench::kW;
using kazbench::MaskFrame;
MaskFrame& Shared() { return kazbench::SharedMaskFrame(); }

void SetRate(benchmark::State& state, int threads) {
  state.counters["MPix/s"] = benchmark::Counter(
      static_cast<double>(kW) * kH * state.iterations() / 1e6, benchmark::Counter::kIsRate);
  state.counters["threads"] = threads;
}

void BM_kazLabelingParallel_ours(benchmark::State& state) {
  MaskFrame& f = Shared();
  const int conn = static_cast<int>(state.range(0)), slots = static_cast<int>(state.range(1));
  kazBaseVer_1_1_91_kazThreadPool pool(slots, KAZ_WAIT_CONDITION, "kazLabelBench", 0);
  if (kazLabelingParallel(&f.src, &f.label, conn, &pool) != 0) state.SkipWithError("failed");
  state.counters["regions"] = *std::max_element(f.labels.begin(), f.labels.end());
  for (auto _ : state) {
    benchmark::DoNotOptimize(kazLabelingParallel(&f.src, &f.label, conn, &pool));
    benchmark::ClobberMemory();
  }
  SetRate(state, slots);
}
BENCHMARK(BM_kazLabelingParallel_ours)
    ->ArgNames({"conn", "strips"})
    ->ArgsProduct({{4, 8}, {1, 4}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

#if KAZ_HAVE_OPENCV
void BM_kazLabelingParallel_opencv(benchmark::State& state) {
  MaskFrame& f = Shared();
  const int conn = static_cast<int>(state.range(0)), threads = static_cast<int>(state.range(1));
  cv::setNumThreads(threads);
  cv::Mat mask(kH, kW, CV_8U, f.mask.data()), labels;
  int n = 0;
  for (auto _ : state) {
    n = cv::connectedComponents(mask, labels, conn, CV_32S);
    benchmark::DoNotOptimize(n);
  }
  state.counters["regions"] = n - 1;
  SetRate(state, threads);
}
BENCHMARK(BM_kazLabelingParallel_opencv)
    ->ArgNames({"conn", "threads"})
    ->ArgsProduct({{4, 8}, {1, 4}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
