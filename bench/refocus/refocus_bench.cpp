// refocus_bench.cpp: the back-camera blur of large photos through KAZ_BackCamera_ImageRefocus
// (NV21, 512 x 512 depth map, one face, radius 100) with the wall time of each pipeline stage, and
// in the same run a plain OpenCV rendition of the same job on as many threads as the driver's pool
// (quarter-size disc blur with cv::filter2D, resized back, blended by the mask) and a memcpy of
// the photo (the floor). Run with --benchmark_repetitions=7 for medians. On a device, run it from
// a big core (e.g. taskset -c 7): the pool binds its workers to the big cores.
#include <benchmark/benchmark.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/kaz_soc.h"
#include "bench/refocus/refocus_bench_scene.h"
#include "refocus/driver.h"
#include "refocus/kaz_refocus.h"
#include "refocus/pipeline.h"
#include "tests/refocus/refocus_scene.h"

#if KAZ_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

using refocus_scene::Image;
using refocus_scene::Scene;

using refocus_bench::kDepthSide;
using refocus_bench::kRadius;
using refocus_bench::SceneFor;
using refocus_bench::SetRate;
using refocus_bench::StageTimes;

void BM_KAZ_BackCamera_ImageRefocus_ours(benchmark::State& state) {
  const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
  Scene& s = SceneFor(w, h);
  Image out(w, h, KAZ_FMT_NV21);
  auto call = [&] {
    return KAZ_BackCamera_ImageRefocus(out.img(), s.photo.img(), s.depth.img(), kRadius, 1, 0, 1,
                                       s.rolls.data(), s.faces.data(), false, nullptr, true);
  };
  if (call() != 0) {
    state.SkipWithError("refocus failed");
    return;
  }
  StageTimes times;
  SetRefocusStageHook(&StageTimes::Hook, &times);
  for (auto _ : state) benchmark::DoNotOptimize(call());
  SetRefocusStageHook(nullptr, nullptr);
  SetRate(state, w, h);
  state.counters["threads"] = BokehThreadCount(kazGetRecommendedThreadNum(), kazGetCpuNum());
  refocus_bench::ReportSteps(state, times);
}

#if KAZ_HAVE_OPENCV

// Disc kernel of radius r, normalised.
cv::Mat DiscKernel(int r) {
  cv::Mat k(2 * r + 1, 2 * r + 1, CV_32F, cv::Scalar(0));
  cv::circle(k, cv::Point(r, r), r, cv::Scalar(1), -1);
  return k / cv::sum(k)[0];
}

// One plane: down to a quarter, the disc, back up, blended by the mask (255: blurred).
void BlurBlend(const cv::Mat& src, const cv::Mat& mask, const cv::Mat& kernel, cv::Mat& dst,
               cv::Mat& small, cv::Mat& blurred, cv::Mat& up) {
  cv::resize(src, small, cv::Size(src.cols / 4, src.rows / 4), 0, 0, cv::INTER_AREA);
  cv::filter2D(small, blurred, -1, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
  cv::resize(blurred, up, src.size(), 0, 0, cv::INTER_LINEAR);
  cv::blendLinear(up, src, mask, 255 - mask, dst);
}

void BM_KAZ_BackCamera_ImageRefocus_opencv(benchmark::State& state) {
  const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
  Scene& s = SceneFor(w, h);
  const int threads = BokehThreadCount(kazGetRecommendedThreadNum(), kazGetCpuNum());
  const int previous = cv::getNumThreads();
  cv::setNumThreads(threads);
  // The photo's planes as views; chroma as two-channel pixels at half size.
  const cv::Mat y(h, w, CV_8UC1, s.photo.row(0, 0), s.photo.img()->stride[0]);
  const cv::Mat vu(h / 2, w / 2, CV_8UC2, s.photo.row(1, 0), s.photo.img()->stride[1]);
  const cv::Mat depth(kDepthSide, kDepthSide, CV_8UC1, s.depth.row(0, 0), s.depth.img()->stride[0]);
  // The same largest disc as ours: R at the working scale (1/2^shift) is R 2^(shift - 1) photo
  // pixels; at a quarter of the photo (luma) and of the chroma plane (1/8) it is a quarter and an
  // eighth of that.
  const int32_t shift = RefocusScaleShift(w, h, false);
  DepthOfFieldOptions o{};
  o.blurLevel = kRadius / 5;
  const float ratio = static_cast<float>(MaxFaceArea(1, s.faces.data())) / (float(w) * h);
  const int32_t r = RefocusDiscRadius(o.blurLevel, kDepthSide, kDepthSide, ratio, w, h, shift);
  const int32_t photoRadius = r << (shift - 1);
  const cv::Mat kernelY = DiscKernel(std::max(1, photoRadius / 4));
  const cv::Mat kernelVU = DiscKernel(std::max(1, photoRadius / 8));
  state.counters["disc_px"] = photoRadius;
  cv::Mat maskY, maskVU, maskYf, maskVUf, outY, outVU, small, blurred, up;
  auto job = [&] {
    cv::resize(depth, maskY, y.size(), 0, 0, cv::INTER_LINEAR);
    cv::resize(depth, maskVU, vu.size(), 0, 0, cv::INTER_LINEAR);
    maskY.convertTo(maskYf, CV_32F);
    BlurBlend(y, maskYf, kernelY, outY, small, blurred, up);
    // blendLinear takes one weight per pixel: the chroma runs channel by channel.
    std::vector<cv::Mat> ch(2), outCh(2);
    cv::split(vu, ch);
    maskVU.convertTo(maskVUf, CV_32F);
    for (int c = 0; c < 2; ++c) BlurBlend(ch[c], maskVUf, kernelVU, outCh[c], small, blurred, up);
    cv::merge(outCh, outVU);
  };
  job();
  for (auto _ : state) {
    job();
    benchmark::DoNotOptimize(outY.data);
    benchmark::DoNotOptimize(outVU.data);
  }
  cv::setNumThreads(previous);
  SetRate(state, w, h);
  state.counters["threads"] = threads;
}

#endif

void BM_memcpy_photo(benchmark::State& state) {
  refocus_bench::MemcpyPhoto(state, static_cast<int32_t>(state.range(0)),
                             static_cast<int32_t>(state.range(1)));
}

void Shapes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"w", "h"})->Args({4000, 3000})->Args({1920, 1440})->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

BENCHMARK(BM_KAZ_BackCamera_ImageRefocus_ours)->Apply(Shapes);
#if KAZ_HAVE_OPENCV
BENCHMARK(BM_KAZ_BackCamera_ImageRefocus_opencv)->Apply(Shapes);
#endif
BENCHMARK(BM_memcpy_photo)->Apply(Shapes);

}  // namespace

BENCHMARK_MAIN();
