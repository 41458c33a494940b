// innerproduct_bench.cpp: the 8-bit inner product (one gemmlowp GEMM with its output pipeline)
// beside a plain scalar loop of the same job (int32 sums, the same output stage), for one row and
// for a batch, on 1 and 4 threads. Reports multiply-accumulates per second.
// On a device, pin to one big or little core first (e.g. taskset -c 7) to get stable figures.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "impl_qopt/qopt_innerproduct.h"
#include "impl_qopt/qopt_kernels.h"
#include "tests/znrt/znrt_test_util.h"

namespace {

std::vector<uint8_t> Bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

constexpr float kSi = 0.02f, kSw = 0.004f, kSo = 0.05f;
constexpr int32_t kZi = 128, kZw = 120, kZo = 100;

// Arguments: batch rows, depth K, outputs N, threads.
void BM_qopt_ops_innerproduct_nhwc_ours(benchmark::State& state) {
  const int nb = static_cast<int>(state.range(0)), K = static_cast<int>(state.range(1)),
            N = static_cast<int>(state.range(2)), threads = static_cast<int>(state.range(3));
  znrttest::OwnedNet net;
  impl_init(net.net(), znrttest::NoInit, znrttest::NoForward, znrttest::NoRelease, "QOPT", threads,
            nullptr, 0);
  _vtensor_ in(net.net(), nb, K, 1, 1), w(net.net(), 1, K, 1, N), out(net.net(), nb, N, 1, 1);
  const std::vector<uint8_t> x = Bytes(static_cast<size_t>(nb) * K, 1),
                             wb = Bytes(static_cast<size_t>(K) * N, 2);
  std::copy(x.begin(), x.end(), u8(&in, ZNRT_LAYOUT_NHWC, 1));
  std::copy(wb.begin(), wb.end(), u8(&w, ZNRT_LAYOUT_NHWC, 1));
  set_quant(&in, kZi, 0, 0, kSi);
  set_quant(&w, kZw, 0, 0, kSw);
  set_out_quant(&out, kZo, 0, 0, kSo);
  for (auto _ : state) {
    if (qopt_ops_innerproduct_nhwc("fc", net.net(), &in, &out, &w, nullptr) != 0)
      state.SkipWithError("kernel failed");
    benchmark::DoNotOptimize(out.data_u8);
  }
  state.SetItemsProcessed(state.iterations() * nb * K * N);
}

void BM_qopt_ops_innerproduct_nhwc_plain(benchmark::State& state) {
  const int nb = static_cast<int>(state.range(0)), K = static_cast<int>(state.range(1)),
            N = static_cast<int>(state.range(2));
  const std::vector<uint8_t> x = Bytes(static_cast<size_t>(nb) * K, 1),
                             w = Bytes(static_cast<size_t>(K) * N, 2);
  std::vector<uint8_t> y(static_cast<size_t>(nb) * N);
  const qopt_ip_stage st = qopt_ip_stage_of(kSi, kSw, kSo, kZo);
  std::vector<int32_t> acc(N);
  for (auto _ : state) {
    for (int b = 0; b < nb; ++b) {
      std::fill(acc.begin(), acc.end(), 0);
      for (int k = 0; k < K; ++k) {
        const int32_t xv = x[b * K + k] - kZi;
        const uint8_t* wr = &w[static_cast<size_t>(k) * N];
        for (int j = 0; j < N; ++j) acc[j] += xv * (wr[j] - kZw);
      }
      for (int j = 0; j < N; ++j) y[b * N + j] = qopt_ip_stage_apply(st, acc[j]);
    }
    benchmark::DoNotOptimize(y.data());
  }
  state.SetItemsProcessed(state.iterations() * nb * K * N);
}

void Shapes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"rows", "K", "N", "threads"});
  for (int threads : {1, 4}) {
    b->Args({1, 4096, 256, threads});   // one feature vector into a classifier head
    b->Args({64, 1024, 256, threads});  // a batch of 64
  }
}

}  // namespace

BENCHMARK(BM_qopt_ops_innerproduct_nhwc_ours)->Apply(Shapes)->UseRealTime();
BENCHMARK(BM_qopt_ops_innerproduct_nhwc_plain)->Apply(Shapes)->UseRealTime();
BENCHMARK_MAIN();
