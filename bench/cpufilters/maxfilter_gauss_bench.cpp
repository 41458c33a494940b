// maxfilter_gauss_bench.cpp: the 3x3 maximum filter and the Q7 Gaussian blur (sigma 1 and 2:
// 7 and 13 taps) on a 4000 x 3000 grey plane, beside OpenCV's dilate with a 3x3 rectangle and its
// GaussianBlur of the same size and sigma (one thread), and beside our scalar forms. Rates are
// megapixels per second. The maximum filter is checked against dilate once before timing. On a
// shared machine run with --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
// and read the "min" rows; on a device pin the run to the big or little cores with taskset.
#include <benchmark/benchmark.h>
#include <math.h>
#include <string.h>

#include <random>
#include <vector>

#include "cpufilters/edge_detect.h"
#include "cpufilters/maxfilter_transpose.h"

#if KAZ_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int kW = 4000, kH = 3000;

// A smooth plane with some noise, closer to a photo than white noise.
const std::vector<uint8_t>& Source() {
  static const std::vector<uint8_t> p = [] {
    std::vector<uint8_t> s(size_t(kW) * kH);
    std::mt19937 rng(7);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        s[size_t(y) * kW + x] = uint8_t((x * 5 + y * 3) / 64 + (rng() >> 28));
    return s;
  }();
  return p;
}

void SetRate(benchmark::State& state) {
  state.counters["MPix/s"] = benchmark::Counter(double(kW) * kH * double(state.iterations()) / 1e6,
                                                benchmark::Counter::kIsRate);
  state.counters["threads"] = 1;
}

template <int32_t (*F)(const uint8_t*, int32_t, int32_t, int32_t, uint8_t*, int32_t, int32_t,
                       int32_t)>
void MaxFilter(benchmark::State& state) {
  const std::vector<uint8_t>& src = Source();
  std::vector<uint8_t> dst(src.size());
  for (auto _ : state) {
    if (F(src.data(), kW, kH, kW, dst.data(), kW, kH, kW) != 0) state.SkipWithError("refused");
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  SetRate(state);
}

void BM_MaxFilter3x3_ours(benchmark::State& state) { MaxFilter<MaxFilter3x3>(state); }
void BM_MaxFilter3x3_ref(benchmark::State& state) { MaxFilter<ref::MaxFilter3x3>(state); }

void BM_GaussianBlurQ7Sigma_ours(benchmark::State& state) {
  const double sigma = double(state.range(0));
  const std::vector<uint8_t>& src = Source();
  std::vector<uint8_t> dst(src.size());
  for (auto _ : state) {
    GaussianBlurQ7Sigma(src.data(), kW, kH, dst.data(), sigma);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  SetRate(state);
}

// The scalar form with the taps the sigma entry builds (Q7 of sigma 1 and 2).
void BM_GaussianBlurQ7_ref(benchmark::State& state) {
  static const uint8_t kSigma1[7] = {0, 6, 30, 56, 30, 6, 0};
  static const uint8_t kSigma2[13] = {0, 1, 3, 8, 15, 22, 30, 22, 15, 8, 3, 1, 0};
  const bool one = state.range(0) == 1;
  const std::vector<uint8_t>& src = Source();
  std::vector<uint8_t> dst(src.size());
  for (auto _ : state) {
    ref::GaussianBlurQ7(src.data(), kW, kH, one ? kSigma1 : kSigma2, one ? 7 : 13, dst.data());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  SetRate(state);
}

#if KAZ_HAVE_OPENCV
void BM_MaxFilter3x3_opencv(benchmark::State& state) {
  cv::setNumThreads(1);
  const cv::Mat src(kH, kW, CV_8UC1, const_cast<uint8_t*>(Source().data()));
  const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
  cv::Mat dst(kH, kW, CV_8UC1);
  {
    std::vector<uint8_t> ours(size_t(kW) * kH);
    MaxFilter3x3(Source().data(), kW, kH, kW, ours.data(), kW, kH, kW);
    cv::dilate(src, dst, kernel);
    if (memcmp(ours.data(), dst.data, ours.size()) != 0) state.SkipWithError("results differ");
  }
  for (auto _ : state) {
    cv::dilate(src, dst, kernel);
    benchmark::DoNotOptimize(dst.data);
    benchmark::ClobberMemory();
  }
  SetRate(state);
}

void BM_GaussianBlur_opencv(benchmark::State& state) {
  cv::setNumThreads(1);
  const double sigma = double(state.range(0));
  const int n = 2 * int(ceil(3 * sigma)) + 1;
  const cv::Mat src(kH, kW, CV_8UC1, const_cast<uint8_t*>(Source().data()));
  cv::Mat dst(kH, kW, CV_8UC1);
  for (auto _ : state) {
    cv::GaussianBlur(src, dst, cv::Size(n, n), sigma, sigma);
    benchmark::DoNotOptimize(dst.data);
    benchmark::ClobberMemory();
  }
  SetRate(state);
}
#endif

}  // namespace

BENCHMARK(BM_MaxFilter3x3_ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MaxFilter3x3_ref)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GaussianBlurQ7Sigma_ours)->ArgName("sigma")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GaussianBlurQ7_ref)->ArgName("sigma")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
#if KAZ_HAVE_OPENCV
BENCHMARK(BM_MaxFilter3x3_opencv)->Unit(benchmark::kMillisecond)->UseRealTime();  // peer
BENCHMARK(BM_GaussianBlur_opencv)->ArgName("sigma")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();  // peer
#endif

BENCHMARK_MAIN();
