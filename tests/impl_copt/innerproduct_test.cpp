// innerproduct_test.cpp: the float inner product: a worked case in both weight orientations, the
// summation order (from the bias, k by k), the NHWC transpose built once in the prepare pass and
// reused, batches, a missing bias, and weights that do not fit refused.
#include <gtest/gtest.h>

#include "impl_copt/copt_kernels.h"
#include "tests/impl_copt/ops_util.h"

namespace {

using opstest::kNchw;
using opstest::kNhwc;
using opstest::kSentinel;
using opstest::Net;
using opstest::Same;
using opstest::Values;

// K = 3 inputs, O = 2 outputs: [1, 2, 3] . [1, 0, -1] + 10 = 8, [1, 2, 3] . [0.5, 0.5, 0.5] - 1
// = 2.
TEST(copt_ops_innerproduct, WorkedCaseInBothWeightOrientations) {
  {
    Net net;
    _vtensor_* in = net.Tensor(1, 3, 1, 1, {1, 2, 3}, kNchw);
    _vtensor_* w = net.Tensor(2, 3, 1, 1, {1, 0, -1, 0.5f, 0.5f, 0.5f}, kNchw);  // O rows of K
    _vtensor_* b = net.Tensor(1, 2, 1, 1, {10, -1}, kNchw);
    _vtensor_* out = net.Output(1, 2, 1, 1, kNchw);
    ASSERT_EQ(copt_ops_innerproduct_nchw("fc", net.get(), in, out, w, b), 0);
    EXPECT_TRUE(Same(Values(out, kNchw), {8, 2}));
  }
  {
    Net net;
    _vtensor_* in = net.Tensor(1, 3, 1, 1, {1, 2, 3}, kNhwc);
    _vtensor_* w = net.Tensor(1, 1, 3, 2, {1, 0.5f, 0, 0.5f, -1, 0.5f}, kNhwc);  // K rows of O
    _vtensor_* b = net.Tensor(1, 2, 1, 1, {10, -1}, kNhwc);
    _vtensor_* out = net.Output(1, 2, 1, 1, kNhwc);
    ASSERT_EQ(copt_ops_innerproduct_nhwc("fc", net.get(), in, out, w, b), 0);
    EXPECT_TRUE(Same(Values(out, kNhwc), {8, 2}));
  }
}

// out = ((bias + x0 w0) + x1 w1) + ..., every product and sum rounded, for two images.
TEST(copt_ops_innerproduct, SumsFromTheBiasInOrderOfK) {
  const int K = 37, O = 5, N = 2;
  const std::vector<float> x = opstest::Random(N * K, kaztest::Seed());
  const std::vector<float> w = opstest::Random(O * K, kaztest::Seed() + 1);  // O rows of K
  const std::vector<float> bias = opstest::Random(O, kaztest::Seed() + 2);
  std::vector<float> want(N * O);
  for (int n = 0; n < N; ++n)
    for (int o = 0; o < O; ++o) {
      float acc = bias[o];
      for (int k = 0; k < K; ++k) acc = acc + x[n * K + k] * w[o * K + k];
      want[n * O + o] = acc;
    }
  std::vector<float> wt(K * O);  // K rows of O
  for (int o = 0; o < O; ++o)
    for (int k = 0; k < K; ++k) wt[k * O + o] = w[o * K + k];
  Net net;
  _vtensor_* in = net.Tensor(N, K, 1, 1, x, kNchw);
  _vtensor_* b = net.Tensor(1, O, 1, 1, bias, kNchw);
  _vtensor_* out = net.Output(N, O, 1, 1, kNchw);
  ASSERT_EQ(
      copt_ops_innerproduct_nchw("fc", net.get(), in, out, net.Tensor(O, K, 1, 1, w, kNchw), b), 0);
  EXPECT_TRUE(Same(Values(out, kNchw), want));
  _vtensor_* inh = net.Tensor(N, K, 1, 1, x, kNhwc);
  _vtensor_* outh = net.Output(N, O, 1, 1, kNhwc);
  ASSERT_EQ(
      copt_ops_innerproduct_nhwc("fc", net.get(), inh, outh, net.Tensor(1, 1, K, O, wt, kNhwc), b),
      0);
  EXPECT_TRUE(Same(Values(outh, kNhwc), want));
  // Without a bias the sum starts from 0.
  _vtensor_* nob = net.Output(N, O, 1, 1, kNchw);
  ASSERT_EQ(copt_ops_innerproduct_nchw("fc", net.get(), in, nob, net.Tensor(O, K, 1, 1, w, kNchw),
                                       nullptr),
            0);
  float acc = 0.0f;
  for (int k = 0; k < K; ++k) acc = acc + x[k] * w[k];
  EXPECT_EQ(Values(nob, kNchw)[0], acc);
}

TEST(copt_ops_innerproduct_nhwc, TransposeIsBuiltInThePreparePassAndKept) {
  Net net;
  _vtensor_* in = net.Tensor(1, 2, 1, 1, {1, 1}, kNhwc);
  _vtensor_* w = net.Tensor(1, 1, 2, 2, {1, 2, 3, 4}, kNhwc);
  _vtensor_* out = net.Output(1, 2, 1, 1, kNhwc);
  net->prepare_mode = 1;
  ASSERT_EQ(copt_ops_innerproduct_nhwc("fc", net.get(), in, out, w, nullptr), 0);
  ASSERT_NE(w->aux, nullptr);
  EXPECT_TRUE(Same(Values(out, kNhwc), {kSentinel, kSentinel}));
  const float* aux = static_cast<const float*>(w->aux);
  EXPECT_TRUE(Same({aux[0], aux[1], aux[2], aux[3]}, {1, 3, 2, 4}));
  net->prepare_mode = 0;
  ASSERT_EQ(copt_ops_innerproduct_nhwc("fc", net.get(), in, out, w, nullptr), 0);
  EXPECT_TRUE(Same(Values(out, kNhwc), {4, 6}));
  // Changed weights are not seen: the cached transpose is used.
  f32(w, kNhwc, 0)[0] = 100.0f;
  ASSERT_EQ(copt_ops_innerproduct_nhwc("fc", net.get(), in, out, w, nullptr), 0);
  EXPECT_EQ(w->aux, static_cast<const void*>(aux));
  EXPECT_TRUE(Same(Values(out, kNhwc), {4, 6}));
}

TEST(copt_ops_innerproduct, RefusesWeightsThatDoNotFit) {
  Net net;
  _vtensor_* in = net.Tensor(1, 3, 1, 1, {1, 2, 3}, kNchw);
  _vtensor_* out = net.Output(1, 2, 1, 1, kNchw);
  EXPECT_EQ(copt_ops_innerproduct_nchw("fc", net.get(), in, out,
                                       net.Tensor(1, 3, 1, 1, {1, 2, 3}, kNchw), nullptr),
            ZNRT_E_INVALID_ARG);
  // NHWC weights of O rows of K (h = 2, w = 3) instead of K rows of O.
  EXPECT_EQ(copt_ops_innerproduct_nhwc("fc", net.get(), in, out,
                                       net.Tensor(1, 1, 2, 3, opstest::Iota(6), kNhwc), nullptr),
            ZNRT_E_INVALID_ARG);
  _vtensor_* short_bias = net.Tensor(1, 1, 1, 1, {1}, kNchw);
  EXPECT_EQ(copt_ops_innerproduct_nchw("fc", net.get(), in, out,
                                       net.Tensor(2, 3, 1, 1, opstest::Iota(6), kNchw), short_bias),
            ZNRT_E_INVALID_ARG);
  EXPECT_TRUE(Same(Values(out, kNchw), {kSentinel, kSentinel}));
}

}  // namespace
