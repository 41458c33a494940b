// innerproduct_test.cpp: the 8-bit inner product: the output stage's worked derivation, the
// gemmlowp product against a scalar int32 model of the same stage (bit-exact) over shapes and
// thread counts, saturation of accumulators the stage cannot multiply in 32 bits, the bias.
#include <gtest/gtest.h>

#include <vector>

#include "impl_qopt/qopt_innerproduct.h"
#include "impl_qopt/qopt_kernels.h"
#include "tests/impl_qopt/qopt_test_util.h"

using qopttest::Bytes;
using qopttest::QNet;
using qopttest::RandomU8;

namespace {

// Scalar model: int32 sums of (x - zi) * (w - zw), then the stage.
std::vector<uint8_t> Model(const std::vector<uint8_t>& x, const std::vector<uint8_t>& w, int nb,
                           int K, int N, int32_t zi, int32_t zw, const qopt_ip_stage& st) {
  std::vector<uint8_t> y(static_cast<size_t>(nb) * N);
  for (int b = 0; b < nb; ++b)
    for (int j = 0; j < N; ++j) {
      int32_t acc = 0;
      for (int k = 0; k < K; ++k) acc += (x[b * K + k] - zi) * (w[k * N + j] - zw);
      y[b * N + j] = qopt_ip_stage_apply(st, acc);
    }
  return y;
}

}  // namespace

TEST(qopt_ip_stage_of, WorkedDerivation) {
  // si 0.5, sw 0.01, so 0.1: s = 0.05, M starts at trunc(0.05 * 4096) = 204.
  const qopt_ip_stage z0 = qopt_ip_stage_of(0.5f, 0.01f, 0.1f, 0);
  EXPECT_EQ(z0.result_shift, 21);
  EXPECT_EQ(z0.result_offset, 0);
  EXPECT_EQ(z0.result_mult_int, 104857);
  const qopt_ip_stage z10 = qopt_ip_stage_of(0.5f, 0.01f, 0.1f, 10);
  EXPECT_EQ(z10.result_shift, 20);
  EXPECT_EQ(z10.result_offset, 200);
  EXPECT_EQ(z10.result_mult_int, 52428);
  // s so small that M stays 0 up to shift 26: every product becomes 0.
  const qopt_ip_stage tiny = qopt_ip_stage_of(1e-5f, 1e-5f, 1.0f, 0);
  EXPECT_EQ(tiny.result_mult_int, 0);
  EXPECT_EQ(qopt_ip_stage_apply(tiny, 123456789), 0);
}

TEST(qopt_ops_innerproduct_nhwc, BitExactAgainstTheScalarModel) {
  struct Case {
    int nb, c, h, w, N;
    float si, sw, so;
    int32_t zi, zw, zo;
  };
  const Case cases[] = {
      {1, 16, 1, 1, 10, 0.02f, 0.005f, 0.05f, 128, 120, 100},
      {3, 5, 3, 2, 7, 0.1f, 0.01f, 2.0f, 3, 200, 250},
      {2, 64, 2, 2, 33, 0.01f, 0.002f, 0.02f, 100, 128, 128},
      {4, 1, 1, 1, 1, 0.5f, 0.5f, 0.5f, 0, 0, 0},
  };
  for (const Case& k : cases)
    for (int threads : {1, 4}) {
      QNet net(threads);
      const int K = k.c * k.h * k.w;
      const std::vector<uint8_t> x = RandomU8(static_cast<size_t>(k.nb) * K);
      const std::vector<uint8_t> w = RandomU8(static_cast<size_t>(K) * k.N);
      _vtensor_* in = net.U8(k.nb, k.c, k.h, k.w, x, k.si, k.zi);
      _vtensor_* wt = net.U8(1, K, 1, k.N, w, k.sw, k.zw);
      _vtensor_* out = net.Out(k.nb, k.N, 1, 1, k.so, k.zo);
      ASSERT_EQ(qopt_ops_innerproduct_nhwc("fc", net.net(), in, out, wt, nullptr), 0);
      const std::vector<uint8_t> got = Bytes(out);
      const qopt_ip_stage st = qopt_ip_stage_of(k.si, k.sw, k.so, k.zo);
      EXPECT_EQ(got, Model(x, w, k.nb, K, k.N, k.zi, k.zw, st))
          << K << " x " << k.N << " t" << threads;
      if (K > 1) {
        EXPECT_TRUE(qopttest::NotAllSaturated(got));
      }
      EXPECT_EQ(out->scale, k.so);
      EXPECT_EQ(net->layer_groups.count("fc"), 1u);
    }
}

TEST(qopt_ops_innerproduct_nhwc, AccumulatorsBeyondTheStagesRangeSaturate) {
  // Every product 127 * 127 over 512 inputs: acc = 8258048, s = 0.04: the real output is far
  // above 255 (and below 0 for the negated weights), and (acc + offset) * M does not fit 32 bits.
  QNet net;
  const int K = 512, N = 2;
  std::vector<uint8_t> x(K, 255), w(static_cast<size_t>(K) * N);
  for (int k = 0; k < K; ++k) w[k * N] = 255, w[k * N + 1] = 1;
  _vtensor_* in = net.U8(1, K, 1, 1, x, 0.2f, 128);
  _vtensor_* wt = net.U8(1, K, 1, N, w, 0.2f, 128);
  _vtensor_* out = net.Out(1, N, 1, 1, 1.0f, 5);
  ASSERT_EQ(qopt_ops_innerproduct_nhwc("fc", net.net(), in, out, wt, nullptr), 0);
  EXPECT_EQ(Bytes(out), (std::vector<uint8_t>{255, 0}));
  const qopt_ip_stage st = qopt_ip_stage_of(0.2f, 0.2f, 1.0f, 5);
  EXPECT_GT(int64_t{8258048} * st.result_mult_int, int64_t{INT32_MAX});  // the case is real
}

TEST(qopt_ops_innerproduct_nhwc, BiasIsAddedInTheOutputQuantisation) {
  QNet net;
  // One input 1.0 against weights chosen so the bytes are 250 and 100 before the bias.
  _vtensor_* in = net.U8(1, 1, 1, 1, {1}, 1.0f, 0);
  _vtensor_* wt = net.U8(1, 1, 1, 2, {240, 90}, 1.0f, 0);
  _vtensor_* bias = net.U8(1, 2, 1, 1, {20, 5}, 1.0f, 0, ZNRT_LAYOUT_NCHW);
  _vtensor_* out = net.Out(1, 2, 1, 1, 1.0f, 10);
  ASSERT_EQ(qopt_ops_innerproduct_nhwc("fc", net.net(), in, out, wt, bias), 0);
  EXPECT_EQ(Bytes(out), (std::vector<uint8_t>{255, 95}));  // 250 + 20 - 10 clamps; 100 + 5 - 10
  _vtensor_* out1 = net.Out(1, 2, 1, 1, 1.0f, 10);
  ASSERT_EQ(qopt_ops_innerproduct_nchw("fc", net.net(), in, out1, wt, bias), 0);
  EXPECT_EQ(Bytes(out1), (std::vector<uint8_t>{255, 95}));
}

TEST(qopt_ops_innerproduct_nhwc, ShapesItCannotReadAreRefused) {
  QNet net;
  _vtensor_* in = net.U8(1, 4, 1, 1, {1, 2, 3, 4});
  EXPECT_EQ(qopt_ops_innerproduct_nhwc("fc", net.net(), in, net.Out(1, 3, 1, 1),
                                       net.U8(1, 4, 1, 2, RandomU8(8)), nullptr),
            ZNRT_E_INVALID_ARG);
  EXPECT_EQ(qopt_ops_innerproduct_nhwc("fc", net.net(), in, net.Out(1, 2, 1, 1),
                                       net.U8(1, 4, 1, 2, RandomU8(8)), net.U8(1, 1, 1, 1, {0})),
            ZNRT_E_INVALID_ARG);
}
