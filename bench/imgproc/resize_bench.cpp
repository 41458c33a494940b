// resize_bench.cpp: kazResizeBilinear on an NV21 4000x3000 frame (exact 4x and 2x downscales and
// the general path), single-threaded and on the four-strip path, beside libyuv's NV12Scale
// (bilinear) and OpenCV's resize (INTER_LINEAR, one thread) on the same planes.
// Rates are source megapixels per second (the frame's 12 MPix per call). On a shared machine run
// with --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true and read the "min"
// rows. On a device, pin the run to the big or little cores with taskset to compare them; the
// strip path binds its own workers.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/kaz_soc.h"
#include "platform/system.h"
#include "src/kaz_resize_bilinear.h"

#if KAZ_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif
#if KAZ_HAVE_LIBYUV
#include <libyuv/scale.h>
#endif

namespace {

constexpr int kSrcW = 4000, kSrcH = 3000;

// One NV21 frame in contiguous planes.
struct Frame {
  int w, h;
  std::vector<uint8_t> y, vu;
  Frame(int width, int height)
      : w(width), h(height), y(size_t(width) * height), vu(size_t(width) * (height / 2)) {}
  KAZ_IMAGE Image() {
    KAZ_IMAGE i = {};
    i.format = 18;
    i.width = w;
    i.height = h;
    i.data[0] = y.data();
    i.data[1] = vu.data();
    i.stride[0] = i.stride[1] = w;
    return i;
  }
};

// A smooth frame with some noise, closer to a photo than white noise.
const Frame& Source() {
  static const Frame f = [] {
    Frame s(kSrcW, kSrcH);
    uint32_t r = 12345;
    for (int y = 0; y < kSrcH; ++y)
      for (int x = 0; x < kSrcW; ++x) {
        r = r * 1664525u + 1013904223u;
        s.y[size_t(y) * kSrcW + x] = uint8_t((x * 7 + y * 3) / 64 + (r >> 28));
      }
    for (size_t i = 0; i < s.vu.size(); ++i) s.vu[i] = uint8_t(128 + (i % 64) - 32);
    return s;
  }();
  return f;
}

// Points the SoC query at a cpuinfo text naming `hardware` (a file in the temp folder).
void UseSoc(const char* hardware) {
  static std::string path;
  char tmpl[] = "/tmp/kaz_resize_bench_cpuinfoXXXXXX";
  const int fd = mkstemp(tmpl);
  if (fd < 0) return;
  const std::string text = std::string("Hardware\t: ") + hardware + "\n";
  if (write(fd, text.data(), text.size()) < 0) perror("write");
  close(fd);
  if (!path.empty()) unlink(path.c_str());
  path = tmpl;
  kazPlatformSetSocFilePath(KAZ_SOC_FILE_CPUINFO, path.c_str());
  kazSocResetCache();
}

void SetRate(benchmark::State& state) {
  state.counters["MPix/s"] = benchmark::Counter(double(kSrcW) * kSrcH / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// Arguments: destination width, height, strips (0 single-threaded, 1 the four-strip path).
void BM_kazResizeBilinear_ours(benchmark::State& state) {
  const int dw = int(state.range(0)), dh = int(state.range(1));
  UseSoc(state.range(2) ? "MT6765" : "SDM845");
  Frame src = Source(), dst(dw, dh);
  KAZ_IMAGE s = src.Image(), d = dst.Image();
  if (kazResizeBilinear(&s, &d, 2) != 0) state.SkipWithError("resize failed");
  for (auto _ : state) {
    benchmark::DoNotOptimize(kazResizeBilinear(&s, &d, 2));
    benchmark::ClobberMemory();
  }
  SetRate(state);
  UseSoc("SDM845");
}

#if KAZ_HAVE_LIBYUV
void BM_NV12Scale_libyuv(benchmark::State& state) {
  const int dw = int(state.range(0)), dh = int(state.range(1));
  Frame src = Source(), dst(dw, dh);
  for (auto _ : state) {
    libyuv::NV12Scale(src.y.data(), src.w, src.vu.data(), src.w, src.w, src.h, dst.y.data(), dw,
                      dst.vu.data(), dw, dw, dh, libyuv::kFilterBilinear);
    benchmark::ClobberMemory();
  }
  SetRate(state);
}
#endif

#if KAZ_HAVE_OPENCV
// Luma as one 8-bit plane, chroma as two-channel pixels, on one OpenCV thread.
void BM_resize_opencv(benchmark::State& state) {
  const int dw = int(state.range(0)), dh = int(state.range(1));
  cv::setNumThreads(int(state.range(2)) ? 4 : 1);
  Frame src = Source(), dst(dw, dh);
  cv::Mat sy(src.h, src.w, CV_8U, src.y.data()), svu(src.h / 2, src.w / 2, CV_8UC2, src.vu.data());
  cv::Mat dy(dh, dw, CV_8U, dst.y.data()), dvu(dh / 2, dw / 2, CV_8UC2, dst.vu.data());
  for (auto _ : state) {
    cv::resize(sy, dy, dy.size(), 0, 0, cv::INTER_LINEAR);
    cv::resize(svu, dvu, dvu.size(), 0, 0, cv::INTER_LINEAR);
    benchmark::ClobberMemory();
  }
  SetRate(state);
  cv::setNumThreads(1);
}
#endif

// The fastest repetition: on a shared machine the least disturbed run is the one to compare.
double Fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// Exact 4x, exact 2x and the general path, each single-threaded (0) and in strips (1).
void Shapes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"dw", "dh", "strips"})->ComputeStatistics("min", Fastest);
  for (int strips : {0, 1}) {
    b->Args({1000, 750, strips});
    b->Args({2000, 1500, strips});
    b->Args({1332, 998, strips});
  }
}

}  // namespace

BENCHMARK(BM_kazResizeBilinear_ours)->Apply(Shapes)->UseRealTime()->Unit(benchmark::kMillisecond);
#if KAZ_HAVE_LIBYUV
BENCHMARK(BM_NV12Scale_libyuv)->Args({1000, 750, 0})->Args({2000, 1500, 0})->Args({1332, 998, 0})
    ->ArgNames({"dw", "dh", "strips"})->ComputeStatistics("min", Fastest)->UseRealTime()
    ->Unit(benchmark::kMillisecond);
#endif
#if KAZ_HAVE_OPENCV
BENCHMARK(BM_resize_opencv)->Apply(Shapes)->UseRealTime()->Unit(benchmark::kMillisecond);
#endif

BENCHMARK_MAIN();
