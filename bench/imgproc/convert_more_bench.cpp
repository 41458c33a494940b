// convert_more_bench.cpp: a float YUV-to-RGBA conversion and the HSV conversions at camera size,
// ours (vector rows), our scalar reference rows, and OpenCV's cvtColor, single thread. Each peer
// gives the same kind of output from the same input; the NV21-to-HSV pair gives identical bytes.
// On a device, pin to one big or little core first (e.g. taskset -c 7) to get stable figures.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "src/imgproc/convert_rows_internal.h"
#include "src/imgproc/convert_yuv420_rows.h"
#include "src/imgproc/kaz_convert_more.h"

#if KAZ_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

const int kW = 4000, kH = 3000;

struct Frames {
  std::vector<uint8_t> yuv420;  // NV21: luma, then the VU rows
  std::vector<uint8_t> yuv444;  // three planes
  std::vector<uint8_t> rgba, hsv;
  KAZ_IMAGE nv21{}, planes{}, rgbaImg{}, hsvImg{};
  Frames() : yuv420(kW * kH * 3 / 2), yuv444(3 * kW * kH), rgba(4 * kW * kH), hsv(3 * kW * kH) {
    std::mt19937 rng(7);
    for (auto& b : yuv420) b = static_cast<uint8_t>(rng());
    for (auto& b : yuv444) b = static_cast<uint8_t>(rng());
    nv21 = {18, kW, kH, 0, {yuv420.data(), yuv420.data() + kW * kH}, {kW, kW}};
    planes = {19,
              kW,
              kH,
              0,
              {yuv444.data(), yuv444.data() + kW * kH, yuv444.data() + 2 * kW * kH},
              {kW, kW, kW}};
    rgbaImg = {7, kW, kH, 0, {rgba.data()}, {4 * kW}};
    hsvImg = {33, kW, kH, 0, {hsv.data()}, {3 * kW}};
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

void BM_kazNV21ToRGBAFloat_ours(benchmark::State& state) {
  Frames& f = Shared();
  for (auto _ : state) {
    benchmark::DoNotOptimize(kazNV21ToRGBAFloat(&f.nv21, &f.rgbaImg, 255));
    benchmark::ClobberMemory();
  }
  SetRate(state);
}
BENCHMARK(BM_kazNV21ToRGBAFloat_ours)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_kazNV21ToRGBAFloat_ref(benchmark::State& state) {
  Frames& f = Shared();
  const uint8_t* vu = f.nv21.data[1];
  for (auto _ : state) {
    for (int y = 0; y < kH; y += 2) {
      ref::kazNV21ToPackedFloatRowPair(f.nv21.data[0] + y * kW, f.nv21.data[0] + (y + 1) * kW,
                                       vu + (y / 2) * kW, f.rgba.data() + y * 4 * kW,
                                       f.rgba.data() + (y + 1) * 4 * kW, kW, kazLayoutRGBA, 255,
                                       false);
    }
    benchmark::ClobberMemory();
  }
  SetRate(state);
}
BENCHMARK(BM_kazNV21ToRGBAFloat_ref)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_kazNV21ToHSVLimitedRange_ours(benchmark::State& state) {
  Frames& f = Shared();
  for (auto _ : state) {
    benchmark::DoNotOptimize(kazNV21ToHSVLimitedRange(&f.nv21, &f.hsvImg));
    benchmark::ClobberMemory();
  }
  SetRate(state);
}
BENCHMARK(BM_kazNV21ToHSVLimitedRange_ours)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_kazNV21ToHSVLimitedRange_ref(benchmark::State& state) {
  Frames& f = Shared();
  for (auto _ : state) {
    for (int y = 0; y < kH; y += 2) {
      ref::kazNV21ToHSVRowPair(f.nv21.data[0] + y * kW, f.nv21.data[0] + (y + 1) * kW,
                               f.nv21.data[1] + (y / 2) * kW, f.hsv.data() + y * 3 * kW,
                               f.hsv.data() + (y + 1) * 3 * kW, kW, false);
    }
    benchmark::ClobberMemory();
  }
  SetRate(state);
}
BENCHMARK(BM_kazNV21ToHSVLimitedRange_ref)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_kazYUV444ToHSV_ours(benchmark::State& state) {
  Frames& f = Shared();
  for (auto _ : state) {
    benchmark::DoNotOptimize(kazYUV444ToHSV(&f.planes, &f.hsvImg));
    benchmark::ClobberMemory();
  }
  SetRate(state);
}
BENCHMARK(BM_kazYUV444ToHSV_ours)->Unit(benchmark::kMillisecond)->UseRealTime();

#if KAZ_HAVE_OPENCV
// OpenCV has no float NV21 path; its integer NV21-to-RGBA does the same job on the same layout.
void BM_kazNV21ToRGBAFloat_opencv(benchmark::State& state) {
  cv::setNumThreads(1);
  Frames& f = Shared();
  cv::Mat yuv(kH * 3 / 2, kW, CV_8U, f.yuv420.data());
  cv::Mat rgba(kH, kW, CV_8UC4, f.rgba.data());
  for (auto _ : state) {
    cv::cvtColor(yuv, rgba, cv::COLOR_YUV2RGBA_NV21);
    benchmark::ClobberMemory();
  }
  SetRate(state);
}
BENCHMARK(BM_kazNV21ToRGBAFloat_opencv)->Unit(benchmark::kMillisecond)->UseRealTime();

// NV21 to RGB, then RGB to HSV: the same bytes as the limited-range member.
void BM_kazNV21ToHSVLimitedRange_opencv(benchmark::State& state) {
  cv::setNumThreads(1);
  Frames& f = Shared();
  cv::Mat yuv(kH * 3 / 2, kW, CV_8U, f.yuv420.data());
  cv::Mat rgb(kH, kW, CV_8UC3), hsv(kH, kW, CV_8UC3, f.hsv.data());
  for (auto _ : state) {
    cv::cvtColor(yuv, rgb, cv::COLOR_YUV2RGB_NV21);
    cv::cvtColor(rgb, hsv, cv::COLOR_RGB2HSV);
    benchmark::ClobberMemory();
  }
  SetRate(state);
}
BENCHMARK(BM_kazNV21ToHSVLimitedRange_opencv)->Unit(benchmark::kMillisecond)->UseRealTime();

// The RGB-to-HSV step alone, from packed RGB (ours starts from planar YUV 4:4:4 and converts it
// to RGB on the way).
void BM_kazYUV444ToHSV_opencvRGB2HSV(benchmark::State& state) {
  cv::setNumThreads(1);
  Frames& f = Shared();
  cv::Mat rgb(kH, kW, CV_8UC3, f.yuv444.data()), hsv(kH, kW, CV_8UC3, f.hsv.data());
  for (auto _ : state) {
    cv::cvtColor(rgb, hsv, cv::COLOR_RGB2HSV);
    benchmark::ClobberMemory();
  }
  SetRate(state);
}
BENCHMARK(BM_kazYUV444ToHSV_opencvRGB2HSV)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
