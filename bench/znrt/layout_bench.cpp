// layout_bench.cpp: format_trans NCHW <-> NHWC on an 8-bit 1 x 96 x 100 x 100 tensor and the f32
// accessor on it (dequantise, then reorder), each beside a plain loop of the same job.
// On a device, pin to one big or little core first (e.g. taskset -c 7) to get stable figures.
#include <benchmark/benchmark.h>

#include <random>
#include <type_traits>
#include <vector>

#include "znrt/libznrt.h"
#include "znrt/znrt_helpers.h"

namespace {

constexpr int kN = 1, kC = 96, kH = 100, kW = 100;
constexpr size_t kCount = static_cast<size_t>(kN) * kC * kH * kW;

std::vector<uint8_t> RandomBytes() {
  std::vector<uint8_t> v(kCount);
  std::mt19937 rng(7);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// A net in owner storage, as the engine's owners hold one.
struct Net {
  std::aligned_storage<sizeof(znrt_net), alignof(znrt_net)>::type storage;
  znrt_net* net = reinterpret_cast<znrt_net*>(&storage);
  Net() { create_net(net); }
  ~Net() { destroy_net(net); }
};

void BM_format_trans_nchw_to_nhwc_ours(benchmark::State& state) {
  Net n;
  auto buf = RandomBytes();
  for (auto _ : state) {
    format_trans(n.net, 1, 2, buf.data(), kN, kC, kH, kW, 1, 1, 1);
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(state.iterations() * kCount);
}

void BM_format_trans_nhwc_to_nchw_ours(benchmark::State& state) {
  Net n;
  auto buf = RandomBytes();
  for (auto _ : state) {
    format_trans(n.net, 2, 1, buf.data(), kN, kC, kH, kW, 1, 1, 1);
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(state.iterations() * kCount);
}

// The same reordering as a plain transposition into a second buffer, which then takes the place
// of the first (no copy back); sizes come at run time, as they do for any tensor.
void PlainNchwToNhwc(std::vector<uint8_t>& buf, std::vector<uint8_t>& tmp, size_t C, size_t HW) {
  for (size_t c = 0; c < C; ++c)
    for (size_t p = 0; p < HW; ++p) tmp[p * C + c] = buf[c * HW + p];
  buf.swap(tmp);
}

void PlainNhwcToNchw(std::vector<uint8_t>& buf, std::vector<uint8_t>& tmp, size_t C, size_t HW) {
  for (size_t c = 0; c < C; ++c)
    for (size_t p = 0; p < HW; ++p) tmp[c * HW + p] = buf[p * C + c];
  buf.swap(tmp);
}

void BM_format_trans_nchw_to_nhwc_plain(benchmark::State& state) {
  auto buf = RandomBytes();
  std::vector<uint8_t> tmp(kCount);
  size_t c = kC, hw = static_cast<size_t>(kH) * kW;
  benchmark::DoNotOptimize(c);
  benchmark::DoNotOptimize(hw);
  for (auto _ : state) {
    PlainNchwToNhwc(buf, tmp, c, hw);
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(state.iterations() * kCount);
}

void BM_format_trans_nhwc_to_nchw_plain(benchmark::State& state) {
  auto buf = RandomBytes();
  std::vector<uint8_t> tmp(kCount);
  size_t c = kC, hw = static_cast<size_t>(kH) * kW;
  benchmark::DoNotOptimize(c);
  benchmark::DoNotOptimize(hw);
  for (auto _ : state) {
    PlainNhwcToNchw(buf, tmp, c, hw);
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(state.iterations() * kCount);
}

// f32 (t, 2, 0) on an 8-bit NCHW tensor: dequantise into the float buffer, then reorder it.
void BM_f32_accessor_u8_nchw_to_f32_nhwc_ours(benchmark::State& state) {
  Net n;
  auto bytes = RandomBytes();
  _vtensor_ t(n.net, bytes.data(), "bench");
  t.n = kN, t.c = kC, t.h = kH, t.w = kW;
  set_quant(&t, 128, -1.0f, 1.0f, 1.0f / 128);
  for (auto _ : state) {
    t.dtype = ZNRT_DTYPE_U8;  // the 8-bit values current again, in NCHW
    t.layout = ZNRT_LAYOUT_NCHW;
    benchmark::DoNotOptimize(f32(&t, ZNRT_LAYOUT_NHWC, 0));
  }
  state.SetBytesProcessed(state.iterations() * kCount);
}

void BM_f32_accessor_u8_nchw_to_f32_nhwc_plain(benchmark::State& state) {
  auto bytes = RandomBytes();
  std::vector<float> out(kCount);
  const float scale = 1.0f / 128;
  for (auto _ : state) {
    for (int c = 0; c < kC; ++c)
      for (int p = 0; p < kH * kW; ++p)
        out[static_cast<size_t>(p) * kC + c] =
            static_cast<float>(bytes[static_cast<size_t>(c) * kH * kW + p] - 128) * scale;
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * kCount);
}

}  // namespace

BENCHMARK(BM_format_trans_nchw_to_nhwc_ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_format_trans_nchw_to_nhwc_plain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_format_trans_nhwc_to_nchw_ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_format_trans_nhwc_to_nchw_plain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_f32_accessor_u8_nchw_to_f32_nhwc_ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_f32_accessor_u8_nchw_to_f32_nhwc_plain)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
