// cpu_utils_bench.cpp: the CPU side of the GPU framework at 4000 x 3000: the mini images of a
// frame (320-wide luma through the image library, beside OpenCV's resize as the peer), the skin
// look-up and the masked region means (NEON rows, beside their scalar forms).
#include <stdint.h>

#include <benchmark/benchmark.h>

#include <vector>

#include "velmar/face_records.h"
#include "velmar/global_config.h"
#include "velmar/resources/resources.h"
#include "velmar/velmar_rows.h"

#if KAZ_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

using namespace velmar;

constexpr int32_t kW = 4000, kH = 3000;

std::vector<uint8_t> Pattern(size_t n, uint32_t s) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>((s = s * 1103515245u + 12345u) >> 24);
  return v;
}

const std::vector<uint8_t>& Luma() {
  static const std::vector<uint8_t> y = Pattern(size_t(kW) * kH, 1);
  return y;
}

void Rate(benchmark::State& state) {
  state.counters["MPix/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kW * kH / 1e6,
                                                benchmark::Counter::kIsRate);
}

// The 320-wide mini luma and its NV21 chroma of one frame, as the filters ask for them.
void BM_MiniImages_ours(benchmark::State& state) {
  static const std::vector<uint8_t> uv = Pattern(size_t(kW) * kH / 2, 2);
  GlobalConfig cfg;
  cfg.m_exImgInputY = externalImageView(const_cast<uint8_t*>(Luma().data()), kW, kH, kW);
  cfg.m_exImgInputUV = externalImageView(const_cast<uint8_t*>(uv.data()), kW, kH / 2, kW);
  for (auto _ : state) {
    benchmark::DoNotOptimize(cfg.getMiniInputY(320));
    benchmark::DoNotOptimize(cfg.getMiniInputYUV444(320));
    for (ExternalImage* m : {&cfg.m_miniInputY, &cfg.m_miniInputUV, &cfg.m_miniInputYUV444}) {
      m->bReady = 0;
    }
  }
  Rate(state);
}
BENCHMARK(BM_MiniImages_ours)->Unit(benchmark::kMillisecond)->UseRealTime();

#if KAZ_HAVE_OPENCV
void BM_MiniImages_opencv(benchmark::State& state) {
  static const std::vector<uint8_t> uv = Pattern(size_t(kW) * kH / 2, 2);
  cv::Mat y(kH, kW, CV_8UC1, const_cast<uint8_t*>(Luma().data()));
  cv::Mat c(kH / 2, kW / 2, CV_8UC2, const_cast<uint8_t*>(uv.data()));
  cv::Mat my, mc;
  for (auto _ : state) {
    cv::resize(y, my, cv::Size(320, 240), 0, 0, cv::INTER_LINEAR);
    cv::resize(c, mc, cv::Size(320, 240), 0, 0, cv::INTER_LINEAR);
  }
  Rate(state);
}
BENCHMARK(BM_MiniImages_opencv)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

template <bool kNeon>
void BM_SkinLookup(benchmark::State& state) {
  static const std::vector<uint8_t> u = Pattern(size_t(kW) * kH, 3), v = Pattern(size_t(kW) * kH, 4);
  std::vector<uint8_t> out(size_t(kW) * kH);
  const uint8_t* lut = getSkinLutCpuData();
  for (auto _ : state) {
    for (int32_t r = 0; r < kH; ++r) {
      const size_t o = size_t(r) * kW;
      if (kNeon) {
        skinLookupRow(Luma().data() + o, u.data() + o, v.data() + o, lut, out.data() + o, kW);
      } else {
        ref::skinLookupRow(Luma().data() + o, u.data() + o, v.data() + o, lut, out.data() + o, kW);
      }
    }
    benchmark::ClobberMemory();
  }
  Rate(state);
}
void BM_SkinLookup_ours(benchmark::State& state) { BM_SkinLookup<true>(state); }
void BM_SkinLookup_ref(benchmark::State& state) { BM_SkinLookup<false>(state); }
BENCHMARK(BM_SkinLookup_ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SkinLookup_ref)->Unit(benchmark::kMillisecond)->UseRealTime();

template <bool kNeon>
void BM_RegionMeans(benchmark::State& state) {
  static const std::vector<uint8_t> mask = Pattern(size_t(kW) * kH, 5);
  for (auto _ : state) {
    uint64_t sum = 0, count = 1;
    for (int32_t r = 0; r < kH; ++r) {
      const size_t o = size_t(r) * kW;
      if (kNeon) {
        maskedSumRow(Luma().data() + o, mask.data() + o, kW, 128, &sum, &count);
      } else {
        ref::maskedSumRow(Luma().data() + o, mask.data() + o, kW, 128, &sum, &count);
      }
    }
    benchmark::DoNotOptimize(sum / count);
  }
  Rate(state);
}
void BM_RegionMeans_ours(benchmark::State& state) { BM_RegionMeans<true>(state); }
void BM_RegionMeans_ref(benchmark::State& state) { BM_RegionMeans<false>(state); }
BENCHMARK(BM_RegionMeans_ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RegionMeans_ref)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
