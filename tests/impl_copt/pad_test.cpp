// pad_test.cpp: float zero padding: extra channels (kind 12) in both layouts, and padding by
// eight counts (kind 28) in both layouts, with counts that do not fit refused.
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

TEST(copt_ops_padding, ExtraChannelsAreZero) {
  Net net;
  _vtensor_* in = net.Tensor(2, 1, 1, 2, {1, 2, 3, 4}, kNchw);
  _vtensor_* out = net.Output(2, 2, 1, 2, kNchw);
  ASSERT_EQ(copt_ops_padding_nchw("pad", net.get(), in, out), 0);
  EXPECT_TRUE(Same(Values(out, kNchw), {1, 2, 0, 0, 3, 4, 0, 0}));
  _vtensor_* inh = net.Tensor(1, 2, 1, 2, {1, 2, 3, 4}, kNhwc);
  _vtensor_* outh = net.Output(1, 3, 1, 2, kNhwc);
  ASSERT_EQ(copt_ops_padding_nhwc("pad", net.get(), inh, outh), 0);
  EXPECT_TRUE(Same(Values(outh, kNhwc), {1, 2, 0, 3, 4, 0}));
}

TEST(copt_ops_padding, RefusesAnOutputSmallerThanItsInput) {
  Net net;
  _vtensor_* in = net.Tensor(1, 3, 1, 2, opstest::Iota(6), kNchw);
  _vtensor_* out = net.Output(1, 2, 1, 2, kNchw);
  EXPECT_EQ(copt_ops_padding_nchw("pad", net.get(), in, out), ZNRT_E_INVALID_ARG);
  EXPECT_EQ(copt_ops_padding_nhwc("pad", net.get(), in, out), ZNRT_E_INVALID_ARG);
  _vtensor_* none = net.Tensor(0, 3, 1, 2);  // no image to divide the output by
  EXPECT_EQ(copt_ops_padding_nchw("pad", net.get(), none, out), ZNRT_E_INVALID_ARG);
}

// One pixel of two channels (x0, x1) with one channel before and after: (0, x0, x1, 0).
TEST(copt_ops_pad, ChannelCountsAroundOnePixel) {
  const pad_param p = {0, 1, 0, 0, 0, 1, 0, 0};
  for (uint32_t layout : {kNchw, kNhwc}) {
    Net net;
    _vtensor_* in = net.Tensor(1, 2, 1, 1, {5.0f, 6.0f}, layout);
    _vtensor_* out = net.Output(1, 4, 1, 1, layout);
    const int32_t st = layout == kNchw ? copt_ops_pad_nchw("pad", net.get(), in, out, &p)
                                       : copt_ops_pad_nhwc("pad", net.get(), in, out, &p);
    EXPECT_EQ(st, 0);
    EXPECT_TRUE(Same(Values(out, layout), {0.0f, 5.0f, 6.0f, 0.0f}));
  }
}

// Every axis padded at once: both layouts give the same tensor.
TEST(copt_ops_pad, AllAxesAgreeBetweenLayouts) {
  const pad_param p = {1, 1, 2, 1, 0, 2, 1, 3};
  const std::vector<float> x = opstest::Iota(2 * 3 * 2 * 2);
  std::vector<float> want(3 * 6 * 5 * 6, 0.0f);
  for (int n = 0; n < 2; ++n)
    for (int c = 0; c < 3; ++c)
      for (int h = 0; h < 2; ++h)
        for (int w = 0; w < 2; ++w)
          want[(((n + 1) * 6 + c + 1) * 5 + h + 2) * 6 + w + 1] = x[((n * 3 + c) * 2 + h) * 2 + w];
  for (uint32_t layout : {kNchw, kNhwc}) {
    Net net;
    _vtensor_* in = net.Tensor(2, 3, 2, 2, x, kNchw);
    _vtensor_* out = net.Output(3, 6, 5, 6, layout);
    const int32_t st = layout == kNchw ? copt_ops_pad_nchw("pad", net.get(), in, out, &p)
                                       : copt_ops_pad_nhwc("pad", net.get(), in, out, &p);
    EXPECT_EQ(st, 0);
    EXPECT_TRUE(Same(Values(out, kNchw), want)) << "layout " << layout;
  }
}

TEST(copt_ops_pad, RefusesCountsThatDoNotFitTheOutput) {
  Net net;
  _vtensor_* in = net.Tensor(1, 2, 2, 2, opstest::Iota(8), kNhwc);
  _vtensor_* out = net.Output(1, 2, 3, 3, kNhwc);
  const pad_param wrong = {0, 0, 2, 2, 0, 0, 2, 2};
  const pad_param negative = {0, 0, -1, 0, 0, 0, 2, 1};
  EXPECT_EQ(copt_ops_pad_nhwc("pad", net.get(), in, out, &wrong), ZNRT_E_INVALID_ARG);
  EXPECT_EQ(copt_ops_pad_nchw("pad", net.get(), in, out, &wrong), ZNRT_E_INVALID_ARG);
  EXPECT_EQ(copt_ops_pad_nhwc("pad", net.get(), in, out, &negative), ZNRT_E_INVALID_ARG);
  EXPECT_TRUE(Same(Values(out, kNhwc), std::vector<float>(18, kSentinel)));
}

}  // namespace
