// eltwise_bench.cpp: the 8-bit two-input sum (qopt_ops_esum_2_nhwc through the esum entry, its
// rows in 16-lane blocks) beside a plain scalar loop of the same coefficients, on a 1 x 96 x 100
// x 100 feature map, 1 and 4 threads. Reports elements per second.
// On a device, pin to one big or little core first (e.g. taskset -c 7) to get stable figures.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "impl_qopt/qopt_kernels.h"
#include "impl_qopt/qopt_rows.h"
#include "tests/znrt/znrt_test_util.h"

namespace {

constexpr int kC = 96, kH = 100, kW = 100, kCount = kC * kH * kW;

std::vector<uint8_t> Bytes(uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(kCount);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

void BM_qopt_ops_esum_nhwc_ours(benchmark::State& state) {
  znrttest::OwnedNet net;
  impl_init(net.net(), znrttest::NoInit, znrttest::NoForward, znrttest::NoRelease, "QOPT",
            static_cast<int32_t>(state.range(0)), nullptr, 0);
  _vtensor_ a(net.net(), 1, kC, kH, kW), b(net.net(), 1, kC, kH, kW), out(net.net(), 1, kC, kH, kW);
  const std::vector<uint8_t> x = Bytes(1), y = Bytes(2);
  std::copy(x.begin(), x.end(), u8(&a, ZNRT_LAYOUT_NHWC, 1));
  std::copy(y.begin(), y.end(), u8(&b, ZNRT_LAYOUT_NHWC, 1));
  set_quant(&a, 128, 0, 0, 0.05f);
  set_quant(&b, 100, 0, 0, 0.07f);
  set_out_quant(&out, 110, 0, 0, 0.1f);
  tensor_list ins = {&a, &b};
  for (auto _ : state) {
    if (qopt_ops_esum_nhwc("sum", net.net(), &ins, &out) != 0) state.SkipWithError("kernel failed");
    benchmark::DoNotOptimize(out.data_u8);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

// The same job element by element: the scalar rule with the coefficients the kernel derives
// for these quantisations.
void BM_qopt_ops_esum_nhwc_plain(benchmark::State& state) {
  const std::vector<uint8_t> x = Bytes(1), y = Bytes(2);
  std::vector<uint8_t> out(kCount);
  int32_t count = kCount;
  benchmark::DoNotOptimize(count);
  const float V =
      ((256.0f * 0.05f - 0.05f * 128) + (256.0f * 0.07f - 0.07f * 100) + 0.5f * 0.1f) + 0.1f * 110;
  const qopt_mbit m = qopt_mbit_derive(V, 0.1f, true);
  const int32_t A0 = qopt_mbit_coef(0.05f, m), A1 = qopt_mbit_coef(0.07f, m);
  const int32_t B = qopt_mbit_coef(((-0.05f * 128 + -0.07f * 100) + 0.5f * 0.1f) + 0.1f * 110, m);
  const int32_t Q = m.Q;
  for (auto _ : state) {
    ref::qopt_esum2_rows(x.data(), y.data(), out.data(), A0, A1, B, Q, 0, count);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

}  // namespace

BENCHMARK(BM_qopt_ops_esum_nhwc_ours)->ArgName("threads")->Arg(1)->Arg(4)->UseRealTime();
BENCHMARK(BM_qopt_ops_esum_nhwc_plain)->UseRealTime();
BENCHMARK_MAIN();
