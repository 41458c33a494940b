// convert_bench.cpp: NV21 <-> RGBA at camera size, ours beside libyuv and OpenCV, single thread.
// On a device, pin to one big or little core first (e.g. taskset -c 7) to get stable figures.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "src/imgproc/kaz_convert.h"

#if KAZ_HAVE_LIBYUV
#include <libyuv.h>
#endif
#if KAZ_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

const int kW = 4000, kH = 3000;

struct Frames {
  std::vector<uint8_t> luma, vu, rgba;
  KAZ_IMAGE nv21{}, rgbaImg{};
  Frames() : luma(kW * kH), vu(kW * kH / 2), rgba(4 * kW * kH) {
    std::mt19937 rng(7);
    for (auto& b : luma) b = static_cast<uint8_t>(rng());
    for (auto& b : vu) b = static_cast<uint8_t>(rng());
    for (auto& b : rgba) b = static_cast<uint8_t>(rng());
    nv21.format = 18;
    nv21.width = kW;
    nv21.height = kH;
    nv21.data[0] = luma.data();
    nv21.data[1] = vu.data();
    nv21.stride[0] = kW;
    nv21.stride[1] = kW;
    rgbaImg.format = 7;
    rgbaImg.width = kW;
    rgbaImg.height = kH;
    rgbaImg.data[0] = rgba.data();
    rgbaImg.stride[0] = 4 * kW;
  }
};

Frames& Shared() {
  static Frames f;
  return f;
}

void SetRate(benchmark::State& state) {
  state.counters["MPix/s"] = benchmark::Counter(
      static_cast<double>(kW) * kH * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

void BM_kazNV21ToRGBA_ours(benchmark::State& state) {
  Frames& f = Shared();
  for (auto _ : state) {
    benchmark::DoNotOptimize(kazNV21ToRGBA(&f.nv21, &f.rgbaImg, 255));
    benchmark::ClobberMemory();
  }
  SetRate(state);
}
BENCHMARK(BM_kazNV21ToRGBA_ours)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_kazRGBAToNV21_ours(benchmark::State& state) {
  Frames& f = Shared();
  for (auto _ : state) {
    benchmark::DoNotOptimize(kazRGBAToNV21(&f.rgbaImg, &f.nv21));
    benchmark::ClobberMemory();
  }
  SetRate(state);
}
BENCHMARK(BM_kazRGBAToNV21_ours)->Unit(benchmark::kMillisecond)->UseRealTime();

#if KAZ_HAVE_LIBYUV
// libyuv's ABGR is bytes R, G, B, A in memory: the same layout as format 7.
void BM_kazNV21ToRGBA_libyuv(benchmark::State& state) {
  Frames& f = Shared();
  for (auto _ : state) {
    libyuv::NV21ToABGR(f.luma.data(), kW, f.vu.data(), kW, f.rgba.data(), 4 * kW, kW, kH);
    benchmark::ClobberMemory();
  }
  SetRate(state);
}
BENCHMARK(BM_kazNV21ToRGBA_libyuv)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_kazRGBAToNV21_libyuv(benchmark::State& state) {
  Frames& f = Shared();
  for (auto _ : state) {
    libyuv::ABGRToNV21(f.rgba.data(), 4 * kW, f.luma.data(), kW, f.vu.data(), kW, kW, kH);
    benchmark::ClobberMemory();
  }
  SetRate(state);
}
BENCHMARK(BM_kazRGBAToNV21_libyuv)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

#if KAZ_HAVE_OPENCV
void BM_kazNV21ToRGBA_opencv(benchmark::State& state) {
  cv::setNumThreads(1);
  Frames& f = Shared();
  cv::Mat yuv(kH * 3 / 2, kW, CV_8U);
  memcpy(yuv.data, f.luma.data(), f.luma.size());
  memcpy(yuv.data + f.luma.size(), f.vu.data(), f.vu.size());
  cv::Mat rgba(kH, kW, CV_8UC4, f.rgba.data());
  for (auto _ : state) {
    cv::cvtColor(yuv, rgba, cv::COLOR_YUV2RGBA_NV21);
    benchmark::ClobberMemory();
  }
  SetRate(state);
}
BENCHMARK(BM_kazNV21ToRGBA_opencv)->Unit(benchmark::kMillisecond)->UseRealTime();

// OpenCV 4.6 has no RGBA -> NV21; the planar 4:2:0 form is the nearest.
void BM_kazRGBAToNV21_opencv(benchmark::State& state) {
  cv::setNumThreads(1);
  Frames& f = Shared();
  cv::Mat rgba(kH, kW, CV_8UC4, f.rgba.data());
  cv::Mat yuv(kH * 3 / 2, kW, CV_8U);
  for (auto _ : state) {
    cv::cvtColor(rgba, yuv, cv::COLOR_RGBA2YUV_I420);
    benchmark::ClobberMemory();
  }
  SetRate(state);
}
BENCHMARK(BM_kazRGBAToNV21_opencv)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
