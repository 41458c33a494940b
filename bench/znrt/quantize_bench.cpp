// quantize_bench.cpp: quantize_f32_to_u8 and dequantize_u8_to_f32 throughput on 960,000 elements
// (a 1 x 96 x 100 x 100 feature map), beside plain scalar loops of the same job.
// On a device, pin to one big or little core first (e.g. taskset -c 7) to get stable figures.
#include <benchmark/benchmark.h>
#include <math.h>

#include <random>
#include <vector>

#include "znrt/znrt_numeric.h"

namespace {

constexpr uint32_t kCount = 96 * 100 * 100;
constexpr float kScale = 0.0371f;
constexpr int32_t kZero = 117;

std::vector<float> RandomFloats() {
  std::vector<float> v(kCount);
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> d(-6.0f, 6.0f);
  for (auto& f : v) f = d(rng);
  return v;
}

void BM_quantize_f32_to_u8_ours(benchmark::State& state) {
  auto src = RandomFloats();
  std::vector<uint8_t> dst(kCount);
  for (auto _ : state) {
    quantize_f32_to_u8(src.data(), kZero, dst.data(), kCount, kScale);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

// The plain loops take their count at run time, like a routine that serves any tensor.
void BM_quantize_f32_to_u8_plain(benchmark::State& state) {
  auto src = RandomFloats();
  std::vector<uint8_t> dst(kCount);
  uint32_t count = kCount;
  benchmark::DoNotOptimize(count);
  for (auto _ : state) {
    for (uint32_t i = 0; i < count; ++i) {
      float y = src[i] / kScale + kZero;
      y = y > 255.0f ? 255.0f : (y < 0.0f ? 0.0f : y);
      dst[i] = static_cast<uint8_t>(roundf(y));
    }
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_dequantize_u8_to_f32_ours(benchmark::State& state) {
  std::vector<uint8_t> src(kCount);
  std::mt19937 rng(7);
  for (auto& b : src) b = static_cast<uint8_t>(rng());
  std::vector<float> dst(kCount);
  for (auto _ : state) {
    dequantize_u8_to_f32(src.data(), kZero, dst.data(), kCount, kScale);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_dequantize_u8_to_f32_plain(benchmark::State& state) {
  std::vector<uint8_t> src(kCount);
  std::mt19937 rng(7);
  for (auto& b : src) b = static_cast<uint8_t>(rng());
  std::vector<float> dst(kCount);
  uint32_t count = kCount;
  int32_t zero = kZero;
  float scale = kScale;
  benchmark::DoNotOptimize(count);
  benchmark::DoNotOptimize(zero);
  benchmark::DoNotOptimize(scale);
  for (auto _ : state) {
    for (uint32_t i = 0; i < count; ++i) dst[i] = static_cast<float>(src[i] - zero) * scale;
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

}  // namespace

BENCHMARK(BM_quantize_f32_to_u8_ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_quantize_f32_to_u8_plain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_dequantize_u8_to_f32_ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_dequantize_u8_to_f32_plain)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
