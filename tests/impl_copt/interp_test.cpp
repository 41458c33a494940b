// interp_test.cpp: float bilinear interpolation: the copy between equal sizes, the worked 2 x 2
// to 4 x 4 enlargement with its clamped lower row, a single output row, align-corners steps, the
// NHWC task form against its scalar reference over channel counts and thread counts, and the
// two layouts agreeing to within their different rounding.
#include <gtest/gtest.h>

#include "impl_copt/copt_kernels.h"
#include "impl_copt/copt_ops_internal.h"
#include "impl_copt/ref/copt_ops_ref.h"
#include "tests/impl_copt/ops_util.h"

namespace {

using opstest::kNchw;
using opstest::kNhwc;
using opstest::kSentinel;
using opstest::Net;
using opstest::Same;
using opstest::Values;

using Interp = int32_t (*)(const char*, znrt_net*, _vtensor_*, _vtensor_*, const interp_param*);

std::vector<float> Resize(Interp k, uint32_t layout, int c, int ih, int iw, int oh, int ow,
                          const std::vector<float>& x, bool align, int threads = 1, int n = 1) {
  Net net(threads);
  const interp_param p = {align ? 1 : 0};
  _vtensor_* in = net.Tensor(n, c, ih, iw, x, layout);
  _vtensor_* out = net.Output(n, c, oh, ow, layout);
  EXPECT_EQ(k("interp", net.get(), in, out, &p), 0);
  return Values(out, layout);
}

TEST(copt_ops_interp, EqualSizesCopyTheInput) {
  const std::vector<float> x = opstest::Random(2 * 16, 5);
  EXPECT_TRUE(Same(Resize(copt_ops_interp_nchw, kNchw, 2, 4, 4, 4, 4, x, false), x));
  EXPECT_TRUE(Same(Resize(copt_ops_interp_nhwc, kNhwc, 2, 4, 4, 4, 4, x, true), x));
}

// sy = sx = 0.5: output row (column) k samples 0.5 k; rows 2 and 3 sample y0 = 1 with the lower
// row clamped to row 1, so they are both row 1 interpolated across.
TEST(copt_ops_interp, TwoByTwoToFourByFourWithoutAlignCorners) {
  const std::vector<float> x = {1.0f, 3.0f, 5.0f, 9.0f};
  const std::vector<float> want = {1, 2, 3, 3, 3, 4.5f, 6, 6, 5, 7, 9, 9, 5, 7, 9, 9};
  EXPECT_TRUE(Same(Resize(copt_ops_interp_nchw, kNchw, 1, 2, 2, 4, 4, x, false), want));
  EXPECT_TRUE(Same(Resize(copt_ops_interp_nhwc, kNhwc, 1, 2, 2, 4, 4, x, false), want));
}

TEST(copt_ops_interp, OutputOfHeightOneSamplesRowZero) {
  const std::vector<float> x = {1.0f, 3.0f, 100.0f, 300.0f};
  for (bool align : {false, true}) {  // both give a column step of 1 here
    EXPECT_TRUE(Same(Resize(copt_ops_interp_nchw, kNchw, 1, 2, 2, 1, 2, x, align), {1.0f, 3.0f}));
    EXPECT_TRUE(Same(Resize(copt_ops_interp_nhwc, kNhwc, 1, 2, 2, 1, 2, x, align), {1.0f, 3.0f}));
  }
}

TEST(copt_ops_interp, AlignCornersKeepsTheCornerValues) {
  // 3 x 3 to 5 x 5: steps 0.5, corners and centre land on input pixels.
  const std::vector<float> x = opstest::Iota(9);
  for (auto [k, layout] : {std::pair<Interp, uint32_t>{copt_ops_interp_nchw, kNchw},
                           std::pair<Interp, uint32_t>{copt_ops_interp_nhwc, kNhwc}}) {
    const std::vector<float> v = Resize(k, layout, 1, 3, 3, 5, 5, x, true);
    EXPECT_EQ(v[0], 1.0f);
    EXPECT_EQ(v[4], 3.0f);
    EXPECT_EQ(v[12], 5.0f);
    EXPECT_EQ(v[20], 7.0f);
    EXPECT_EQ(v[24], 9.0f);
    EXPECT_EQ(v[6], 3.0f);  // (0.5, 0.5): the mean of 1, 2, 4, 5
  }
}

// Channel counts around the four-lane blocks, enlarging and reducing, both modes, two images;
// one thread and four must give the reference's values (each task rebuilds its own rows).
TEST(copt_ops_interp_nhwc, EqualsReferenceOnOneAndFourThreads) {
  struct Size {
    int ih, iw, oh, ow;
  };
  const Size sizes[] = {{5, 7, 11, 13}, {9, 9, 4, 5}, {3, 17, 19, 6}, {6, 4, 6, 9}};
  for (int c : {1, 3, 4, 5, 8, 9, 17})
    for (const Size& s : sizes)
      for (bool align : {false, true}) {
        SCOPED_TRACE(testing::Message() << c << "x" << s.ih << "x" << s.iw << " -> " << s.oh << "x"
                                        << s.ow << (align ? " align" : ""));
        const std::vector<float> x = opstest::Random(2 * c * s.ih * s.iw, kaztest::Seed() + c);
        const std::vector<float> want =
            Resize(ref::copt_ops_interp_nhwc, kNhwc, c, s.ih, s.iw, s.oh, s.ow, x, align, 1, 2);
        EXPECT_TRUE(Same(
            Resize(copt_ops_interp_nhwc, kNhwc, c, s.ih, s.iw, s.oh, s.ow, x, align, 1, 2), want));
        EXPECT_TRUE(Same(
            Resize(copt_ops_interp_nhwc, kNhwc, c, s.ih, s.iw, s.oh, s.ow, x, align, 4, 2), want));
      }
}

// The layouts round differently (accumulated column position, a + dx (b - a)), so they agree
// only to within a few units in the last place of values of magnitude up to 4.
TEST(copt_ops_interp, LayoutsAgreeWithinRounding) {
  const int c = 3, ih = 7, iw = 5, oh = 13, ow = 11;
  const std::vector<float> x = opstest::Random(c * ih * iw, kaztest::Seed());
  const std::vector<float> a = Resize(copt_ops_interp_nchw, kNchw, c, ih, iw, oh, ow, x, false);
  // The same values presented in NHWC order.
  std::vector<float> xh(x.size());
  for (int ch = 0; ch < c; ++ch)
    for (int p = 0; p < ih * iw; ++p) xh[p * c + ch] = x[ch * ih * iw + p];
  const std::vector<float> b = Resize(copt_ops_interp_nhwc, kNhwc, c, ih, iw, oh, ow, xh, false);
  for (int ch = 0; ch < c; ++ch)
    for (int p = 0; p < oh * ow; ++p)
      EXPECT_NEAR(a[ch * oh * ow + p], b[p * c + ch], 4e-6f) << "channel " << ch << " pixel " << p;
}

TEST(copt_ops_interp, RefusesOtherChannelCountsAndEmptyInputs) {
  Net net;
  const interp_param p = {0};
  _vtensor_* in = net.Tensor(1, 2, 2, 2, opstest::Iota(8), kNhwc);
  _vtensor_* wide = net.Output(1, 3, 4, 4, kNhwc);
  EXPECT_EQ(copt_ops_interp_nhwc("i", net.get(), in, wide, &p), ZNRT_E_INVALID_ARG);
  EXPECT_EQ(copt_ops_interp_nchw("i", net.get(), in, wide, &p), ZNRT_E_INVALID_ARG);
  _vtensor_* empty = net.Tensor(1, 2, 0, 2);
  _vtensor_* out = net.Output(1, 2, 4, 4, kNhwc);
  EXPECT_EQ(copt_ops_interp_nhwc("i", net.get(), empty, out, &p), ZNRT_E_INVALID_ARG);
  EXPECT_TRUE(Same(Values(out, kNhwc), std::vector<float>(32, kSentinel)));
}

}  // namespace
