// batchnorm_test.cpp: float batch normalisation, per-channel scale and softmax: worked values in
// both layouts, the NHWC normalisation's tasks against the scalar reference on one and four
// threads, and NHWC inputs that arrive in layout 1 (converted, not relabelled).
#include <gtest/gtest.h>

#include "impl_copt/copt_kernels.h"
#include "impl_copt/ref/copt_ops_ref.h"
#include "tests/impl_copt/ops_util.h"

namespace {

using opstest::kNchw;
using opstest::kNhwc;
using opstest::kSentinel;
using opstest::Net;
using opstest::Same;
using opstest::Values;

// The result is (x - mean) / div: (5 - 1) / 2 = 2 and (-3 - 1) / 2 = -2. Multiplying by the tensor
// would give 8, and dividing by its square root about 2.83, so it is neither a reciprocal nor a
// variance.
TEST(copt_ops_batchnorm, DivisorIsUsedAsGiven) {
  for (uint32_t layout : {kNchw, kNhwc}) {
    Net net;
    _vtensor_* in = net.Tensor(1, 1, 1, 2, {5.0f, -3.0f}, layout);
    _vtensor_* mean = net.Tensor(1, 1, 1, 1, {1.0f}, kNchw);
    _vtensor_* div = net.Tensor(1, 1, 1, 1, {2.0f}, kNchw);
    _vtensor_* out = net.Output(1, 1, 1, 2, layout);
    const int32_t st = layout == kNchw
                           ? copt_ops_batchnorm_nchw("bn", net.get(), in, out, mean, div)
                           : copt_ops_batchnorm_nhwc("bn", net.get(), in, out, mean, div);
    EXPECT_EQ(st, 0);
    EXPECT_TRUE(Same(Values(out, layout), {2.0f, -2.0f}));
  }
}

TEST(copt_ops_batchnorm_nhwc, TasksEqualReferenceOnOneAndFourThreads) {
  // Channel counts fall below, on and just above multiples of 4 and 8, so both full groups and
  // leftover channels are computed.
  for (int c : {1, 3, 4, 5, 8, 9, 17}) {
    SCOPED_TRACE(testing::Message() << c << " channels");
    const int h = 5, w = 7;
    const std::vector<float> x = opstest::Random(2 * c * h * w, kaztest::Seed() + c);
    const std::vector<float> m = opstest::Random(c, kaztest::Seed() + 50);
    // Divisors stay between 0.5 and 3, away from zero, so every quotient is finite.
    const std::vector<float> d = opstest::Random(c, kaztest::Seed() + 60, 0.5f, 3.0f);
    std::vector<float> results[3];
    // Run 0 is the scalar reference, run 1 the kernel on one thread and run 2 the kernel on four.
    // Each builds its own net from the same values, so no run sees tensors another has touched.
    for (int run = 0; run < 3; ++run) {
      Net net(run == 2 ? 4 : 1);
      _vtensor_* in = net.Tensor(2, c, h, w, x, kNhwc);  // two images: both normalised
      _vtensor_* mean = net.Tensor(1, c, 1, 1, m, kNchw);
      _vtensor_* div = net.Tensor(1, c, 1, 1, d, kNchw);
      _vtensor_* out = net.Output(2, c, h, w, kNhwc);
      const int32_t st = run == 0
                             ? ref::copt_ops_batchnorm_nhwc("bn", net.get(), in, out, mean, div)
                             : copt_ops_batchnorm_nhwc("bn", net.get(), in, out, mean, div);
      ASSERT_EQ(st, 0);
      results[run] = Values(out, kNhwc);
    }
    EXPECT_TRUE(Same(results[1], results[0]));
    EXPECT_TRUE(Same(results[2], results[0]));
  }
}

// A layer whose input was last written in layout 1 (the float power kernel leaves its output so).
TEST(copt_ops_batchnorm_nhwc, ConvertsAnInputHeldInLayoutOne) {
  Net net;
  _vtensor_* in = net.Tensor(1, 2, 1, 2, {1.0f, 2.0f, 10.0f, 20.0f}, kNchw);  // c0: 1 2, c1: 10 20
  _vtensor_* mean = net.Tensor(1, 2, 1, 1, {0.0f, 0.0f}, kNchw);
  _vtensor_* div = net.Tensor(1, 2, 1, 1, {1.0f, 10.0f}, kNchw);
  _vtensor_* out = net.Output(1, 2, 1, 2, kNhwc);
  EXPECT_EQ(copt_ops_batchnorm_nhwc("bn", net.get(), in, out, mean, div), 0);
  // Converted, the pixels are (1, 10) and (2, 20), which divide by (1, 10) to 1, 1, 2, 2. Merely
  // relabelling the data would read the pixels as (1, 2) and (10, 20) and give 1, 0.2, 10, 2.
  EXPECT_TRUE(Same(Values(out, kNhwc), {1.0f, 1.0f, 2.0f, 2.0f}));
}

TEST(copt_ops_batchnorm, PreparePassWritesNothing) {
  Net net;
  _vtensor_* in = net.Tensor(1, 1, 1, 2, {5.0f, -3.0f}, kNhwc);
  _vtensor_* mean = net.Tensor(1, 1, 1, 1, {1.0f}, kNchw);
  _vtensor_* div = net.Tensor(1, 1, 1, 1, {2.0f}, kNchw);
  _vtensor_* out = net.Output(1, 1, 1, 2, kNhwc);
  // In this mode both kernels report success without computing, so the output must keep its
  // sentinels after the two calls.
  net->prepare_mode = 1;
  EXPECT_EQ(copt_ops_batchnorm_nhwc("bn", net.get(), in, out, mean, div), 0);
  EXPECT_EQ(copt_ops_batchnorm_nchw("bn", net.get(), in, out, mean, div), 0);
  EXPECT_TRUE(Same(Values(out, kNhwc), {kSentinel, kSentinel}));
}

TEST(copt_ops_scale, WithoutBiasScalesAndLeavesASeparateInputAlone) {
  for (uint32_t layout : {kNchw, kNhwc}) {
    Net net;
    const std::vector<float> x = {1.0f, 2.0f, 3.0f, 4.0f};
    _vtensor_* in = net.Tensor(1, 2, 1, 2, x, layout);
    _vtensor_* s = net.Tensor(1, 2, 1, 1, {10.0f, -1.0f}, kNchw);
    // It starts with 81 elements and has to end with the input's 4.
    _vtensor_* out = net.Tensor(3, 3, 3, 3);  // takes the input's dimensions
    const int32_t st = layout == kNchw ? copt_ops_scale_nchw("sc", net.get(), in, out, s, nullptr)
                                       : copt_ops_scale_nhwc("sc", net.get(), in, out, s, nullptr);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(element_count(out), 4u);
    // The same four numbers mean different pixels in each layout. In NCHW the second channel is 3,
    // 4, giving -3, -4; in NHWC it is 2 and 4, giving -2, -4.
    const std::vector<float> want =
        layout == kNchw ? std::vector<float>{10, 20, -3, -4} : std::vector<float>{10, -2, 30, -4};
    EXPECT_TRUE(Same(Values(out, layout), want));
    // Scaling works on the output's copy, so a separate input must read back unchanged.
    EXPECT_TRUE(Same(Values(in, layout), x));
  }
}

TEST(copt_ops_scale, BiasIsAddedPerChannelInPlace) {
  Net net;
  _vtensor_* t = net.Tensor(1, 2, 1, 2, {1.0f, 2.0f, 3.0f, 4.0f}, kNhwc);
  _vtensor_* s = net.Tensor(1, 2, 1, 1, {2.0f, 3.0f}, kNchw);
  _vtensor_* b = net.Tensor(1, 2, 1, 1, {0.5f, -1.0f}, kNchw);
  EXPECT_EQ(copt_ops_scale_nhwc("sc", net.get(), t, t, s, b), 0);
  // Pixels are (1, 2) and (3, 4): 1 * 2 + 0.5 = 2.5, 2 * 3 - 1 = 5, 3 * 2 + 0.5 = 6.5 and 4 * 3 -
  // 1 = 11. The scale is applied before the bias.
  EXPECT_TRUE(Same(Values(t, kNhwc), {2.5f, 5.0f, 6.5f, 11.0f}));
  _vtensor_* u = net.Tensor(1, 2, 1, 2, {1.0f, 2.0f, 3.0f, 4.0f}, kNchw);
  EXPECT_EQ(copt_ops_scale_nchw("sc", net.get(), u, u, s, b), 0);
  // Here channel 0 is 1, 2 and channel 1 is 3, 4, so the middle values become 2 * 2 + 0.5 = 4.5
  // and 3 * 3 - 1 = 8.
  EXPECT_TRUE(Same(Values(u, kNchw), {2.5f, 4.5f, 8.0f, 11.0f}));
}

// The NHWC scale starts from a copy of an input held in layout 1: the copy is converted.
TEST(copt_ops_scale_nhwc, ConvertsAnInputHeldInLayoutOne) {
  Net net;
  _vtensor_* in = net.Tensor(1, 2, 1, 2, {1.0f, 2.0f, 3.0f, 4.0f}, kNchw);
  _vtensor_* s = net.Tensor(1, 2, 1, 1, {10.0f, 100.0f}, kNchw);
  _vtensor_* out = net.Tensor(1, 2, 1, 2);
  EXPECT_EQ(copt_ops_scale_nhwc("sc", net.get(), in, out, s, nullptr), 0);
  // Planes 1 2 and 3 4 become pixels (1, 3) and (2, 4), then scale by 10 and 100.
  EXPECT_TRUE(Same(Values(out, kNhwc), {10.0f, 300.0f, 20.0f, 400.0f}));
}

TEST(copt_ops_softmax, PixelOneTwoThree) {
  const std::vector<float> want = {0.0900306f, 0.2447285f, 0.6652410f};
  for (uint32_t layout : {kNchw, kNhwc}) {
    Net net;
    _vtensor_* in = net.Tensor(1, 3, 1, 1, {1.0f, 2.0f, 3.0f}, layout);
    // One channel only: the kernel has to give the output the input's three.
    _vtensor_* out = net.Tensor(1, 1, 1, 1);
    const int32_t st = layout == kNchw ? copt_ops_softmax_nchw("sm", net.get(), in, out)
                                       : copt_ops_softmax_nhwc("sm", net.get(), in, out);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(out->c, 3);
    EXPECT_TRUE(opstest::Near(Values(out, layout), want, 1e-6f));
  }
}

// Two pixels of three channels given in layout 1 to the NHWC kernel; in place on NCHW.
TEST(copt_ops_softmax, EveryPixelOnItsOwnInEitherLayout) {
  Net net;
  // Pixel 0 holds 1, 2, 3 and pixel 1 holds -50 three times. Equal scores give a third each
  // however low they are; a sum taken over both pixels would push pixel 1 to almost 0.
  const std::vector<float> planes = {1.0f, -50.0f, 2.0f, -50.0f, 3.0f, -50.0f};
  _vtensor_* in = net.Tensor(1, 3, 1, 2, planes, kNchw);
  _vtensor_* out = net.Tensor(1, 3, 1, 2);
  EXPECT_EQ(copt_ops_softmax_nhwc("sm", net.get(), in, out), 0);
  const std::vector<float> v = Values(out, kNhwc);
  EXPECT_TRUE(opstest::Near({v[0], v[1], v[2]}, {0.0900306f, 0.2447285f, 0.6652410f}, 1e-6f));
  EXPECT_TRUE(opstest::Near({v[3], v[4], v[5]}, {1.0f / 3, 1.0f / 3, 1.0f / 3}, 1e-6f));
  _vtensor_* t = net.Tensor(1, 3, 1, 2, planes, kNchw);
  EXPECT_EQ(copt_ops_softmax_nchw("sm", net.get(), t, t), 0);
  // Reading the NCHW result in pixel order makes it comparable with the NHWC one.
  EXPECT_TRUE(opstest::Near(Values(t, kNhwc), v, 1e-7f));
}

}  // namespace
