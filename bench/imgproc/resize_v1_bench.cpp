// resize_v1_bench.cpp: the exact 4x upscale and 1/4 downscale of the second-generation resamplers
// on an RGBA image and a one-float image whose large side is 4000x3000 (1000x750 -> 4000x3000 and
// 4000x3000 -> 1000x750), beside OpenCV's resize (INTER_LINEAR, one thread) on the same buffers.
// Rates are megapixels of the 4000x3000 side per second. On a shared machine run with
// --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true and read the "min" rows;
// on a device, pin the run to the big or little cores with taskset to compare them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "src/imgproc/kaz_resize_v1.h"

#if KAZ_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int kBigW = 4000, kBigH = 3000, kSmallW = kBigW / 4, kSmallH = kBigH / 4;

// One contiguous plane of w x h pixels of bpp bytes, filled with a smooth pattern and some noise.
struct Plane {
  int w, h, bpp;
  std::vector<uint8_t> bytes;
  Plane(int width, int height, int bytesPerPixel, bool isFloat)
      : w(width), h(height), bpp(bytesPerPixel), bytes(size_t(width) * height * bytesPerPixel) {
    uint32_t r = 12345;
    if (isFloat) {
      float* f = reinterpret_cast<float*>(bytes.data());
      for (size_t i = 0; i < bytes.size() / 4; ++i) {
        r = r * 1664525u + 1013904223u;
        f[i] = float((i % width) * 3 + (i / width)) / 4096.0f + float(r >> 28) / 64.0f;
      }
    } else {
      for (size_t i = 0; i < bytes.size(); ++i) {
        r = r * 1664525u + 1013904223u;
        bytes[i] = uint8_t(((i / bpp) % width) / 16 + (i / (size_t(width) * bpp)) / 16 + (r >> 28));
      }
    }
  }
  KAZ_IMAGE Image() {
    KAZ_IMAGE i = {};
    i.width = w;
    i.height = h;
    i.data[0] = bytes.data();
    i.stride[0] = w * bpp;
    return i;
  }
#if KAZ_HAVE_OPENCV
  cv::Mat Mat(int type) { return cv::Mat(h, w, type, bytes.data(), size_t(w) * bpp); }
#endif
};

void SetRate(benchmark::State& state) {
  state.counters["MPix/s"] = benchmark::Counter(double(kBigW) * kBigH / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

typedef int32_t (*Entry)(const KAZ_IMAGE*, KAZ_IMAGE*, int32_t, int32_t);

// Arguments: 0 the RGBA image, 1 the float image; up selects 4x (else 1/4).
void RunOurs(benchmark::State& state, bool up) {
  const bool isFloat = state.range(0) != 0;
  const int bpp = 4;
  Plane src(up ? kSmallW : kBigW, up ? kSmallH : kBigH, bpp, isFloat);
  Plane dst(up ? kBigW : kSmallW, up ? kBigH : kSmallH, bpp, isFloat);
  const Entry entry = up ? (isFloat ? kazUpscale4xF1Rows : kazUpscale4xC4Rows)
                         : (isFloat ? kazDownscale4xF1Rows : kazDownscale4xC4Rows);
  KAZ_IMAGE s = src.Image(), d = dst.Image();
  if (entry(&s, &d, 0, d.height) != 0) state.SkipWithError("resize failed");
  for (auto _ : state) {
    benchmark::DoNotOptimize(entry(&s, &d, 0, d.height));
    benchmark::ClobberMemory();
  }
  SetRate(state);
}

void BM_kazUpscale4x_ours(benchmark::State& state) { RunOurs(state, true); }
void BM_kazDownscale4x_ours(benchmark::State& state) { RunOurs(state, false); }

#if KAZ_HAVE_OPENCV
void RunOpenCV(benchmark::State& state, bool up) {
  cv::setNumThreads(1);
  const bool isFloat = state.range(0) != 0;
  Plane src(up ? kSmallW : kBigW, up ? kSmallH : kBigH, 4, isFloat);
  Plane dst(up ? kBigW : kSmallW, up ? kBigH : kSmallH, 4, isFloat);
  const int type = isFloat ? CV_32F : CV_8UC4;
  cv::Mat s = src.Mat(type), d = dst.Mat(type);
  for (auto _ : state) {
    cv::resize(s, d, d.size(), 0, 0, cv::INTER_LINEAR);
    benchmark::ClobberMemory();
  }
  SetRate(state);
}

void BM_resize4x_opencv(benchmark::State& state) { RunOpenCV(state, true); }
void BM_resizeQuarter_opencv(benchmark::State& state) { RunOpenCV(state, false); }
#endif

double Fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

void Images(benchmark::internal::Benchmark* b) {
  b->ArgNames({"float"})->Arg(0)->Arg(1)->ComputeStatistics("min", Fastest)->UseRealTime()
      ->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_kazUpscale4x_ours)->Apply(Images);
BENCHMARK(BM_kazDownscale4x_ours)->Apply(Images);
#if KAZ_HAVE_OPENCV
BENCHMARK(BM_resize4x_opencv)->Apply(Images);
BENCHMARK(BM_resizeQuarter_opencv)->Apply(Images);
#endif

BENCHMARK_MAIN();
