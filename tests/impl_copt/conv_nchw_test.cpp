// conv_nchw_test.cpp: the float NCHW convolution: clipped borders against an explicit zero-padded
// convolution, grouped layers computed as depthwise, the depthwise bands, rows and vector columns
// against the scalar reference (and the forms pinned by hand at the vector edge), the fused
// activation ignored, batches, refusals, and the routines no backend reaches.
#include <gtest/gtest.h>
#include <math.h>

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

struct Geo {
  int n = 1, ci = 1, ih = 5, iw = 5, co = 1, kh = 3, kw = 3, sh = 1, sw = 1;
  int pt = 1, pl = 1, pb = 1, pr = 1;
  int group = 1;
  bool bias = true;
  int oh() const { return (ih + pt + pb - kh) / sh + 1; }
  int ow() const { return (iw + pl + pr - kw) / sw + 1; }
  conv_param param() const {
    return {co, kh, kw, pt, pl, pb, pr, sh, sw, 1, 1, group, {0, 0, 0}, -1.0f};
  }
};

// A convolution layer's tensors in layout 1 with seeded values.
struct ConvLayer {
  explicit ConvLayer(const Geo& g, Net& net, uint32_t seed = kaztest::Seed()) : g(g), p(g.param()) {
    const int per = g.group == 1 ? g.ci : 1;
    x = opstest::Random(static_cast<size_t>(g.n) * g.ci * g.ih * g.iw, seed, -1, 1);
    w = opstest::Random(static_cast<size_t>(g.co) * per * g.kh * g.kw, seed + 1, -1, 1);
    b = opstest::Random(g.co, seed + 2, -1, 1);
    in = net.Tensor(g.n, g.ci, g.ih, g.iw, x, kNchw);
    weights = net.Tensor(g.co, per, g.kh, g.kw, w, kNchw);
    bias = g.bias ? net.Tensor(1, g.co, 1, 1, b, kNchw) : nullptr;
    out = net.Output(g.n, g.co, g.oh(), g.ow(), kNchw);
  }
  // The same layer in float over an explicitly zero-padded input: rows, then columns, then input
  // channels outermost, from 0, the bias last (the order of the clipped direct routine).
  std::vector<float> Padded() const {
    const int oh = g.oh(), ow = g.ow(), ph = g.ih + g.pt + g.pb, pw = g.iw + g.pl + g.pr;
    std::vector<float> pad(static_cast<size_t>(g.n) * g.ci * ph * pw, 0.0f);
    for (int q = 0; q < g.n * g.ci; ++q)
      for (int y = 0; y < g.ih; ++y)
        for (int xx = 0; xx < g.iw; ++xx)
          pad[(q * ph + y + g.pt) * pw + xx + g.pl] = x[(q * g.ih + y) * g.iw + xx];
    std::vector<float> r;
    for (int n = 0; n < g.n; ++n)
      for (int o = 0; o < g.co; ++o)
        for (int oy = 0; oy < oh; ++oy)
          for (int ox = 0; ox < ow; ++ox) {
            float s = 0.0f;
            for (int ic = 0; ic < g.ci; ++ic)
              for (int ky = 0; ky < g.kh; ++ky)
                for (int kx = 0; kx < g.kw; ++kx)
                  s += pad[((n * g.ci + ic) * ph + oy * g.sh + ky) * pw + ox * g.sw + kx] *
                       w[((o * g.ci + ic) * g.kh + ky) * g.kw + kx];
            r.push_back(s + (g.bias ? b[o] : 0.0f));
          }
    return r;
  }
  Geo g;
  conv_param p;
  std::vector<float> x, w, b;
  _vtensor_ *in, *weights, *bias, *out;
};

TEST(copt_ops_conv_nchw, BordersEqualAnExplicitlyPaddedConvolution) {
  Geo g;  // 3x3, pad 1, stride 1, one channel in and out
  for (int ci : {1, 3}) {
    g.ci = ci, g.co = 2, g.n = 2;
    Net net;
    ConvLayer l(g, net);
    ASSERT_EQ(copt_ops_conv_nchw("conv", net.get(), l.in, l.out, l.weights, l.bias, &l.p), 0);
    EXPECT_TRUE(Same(Values(l.out, kNchw), l.Padded())) << ci << " input channels";
  }
}

TEST(copt_ops_conv_nchw, StridesAndOddWindowsWithoutBias) {
  Geo g;
  g.ci = 4, g.co = 3, g.ih = 9, g.iw = 8, g.kh = 5, g.kw = 3, g.sh = 2, g.sw = 3;
  g.pt = 2, g.pl = 0, g.pb = 1, g.pr = 2, g.bias = false;
  Net net;
  ConvLayer l(g, net);
  ASSERT_EQ(copt_ops_conv_nchw("conv", net.get(), l.in, l.out, l.weights, nullptr, &l.p), 0);
  EXPECT_TRUE(Same(Values(l.out, kNchw), l.Padded()));
}

TEST(copt_ops_conv_nchw, FusedActivationHasNoEffect) {
  Geo g;
  Net net;
  ConvLayer l(g, net);
  l.out->fused = 1;
  l.out->fuse_bound = 0.0f;
  ASSERT_EQ(copt_ops_conv_nchw("conv", net.get(), l.in, l.out, l.weights, l.bias, &l.p), 0);
  const std::vector<float> v = Values(l.out, kNchw);
  EXPECT_TRUE(Same(v, l.Padded()));
  EXPECT_TRUE(std::any_of(v.begin(), v.end(), [](float f) { return f < 0.0f; }));
}

// Group 2 over 8 channels: output channel o from input channel o alone.
TEST(copt_ops_conv_nchw, GroupedLayerIsComputedAsDepthwise) {
  Geo g;
  g.ci = 8, g.co = 8, g.group = 2;
  Net net;
  ConvLayer l(g, net);
  ASSERT_EQ(copt_ops_conv_nchw("conv", net.get(), l.in, l.out, l.weights, l.bias, &l.p), 0);
  const std::vector<float> got = Values(l.out, kNchw);
  for (int o = 0; o < 8; ++o) {  // each channel as its own one-channel layer
    Net one;
    Geo s;
    ConvLayer c(s, one);
    Net::Fill(c.in, std::vector<float>(l.x.begin() + o * 25, l.x.begin() + (o + 1) * 25), kNchw);
    Net::Fill(c.weights, std::vector<float>(l.w.begin() + o * 9, l.w.begin() + (o + 1) * 9), kNchw);
    Net::Fill(c.bias, {l.b[o]}, kNchw);
    ASSERT_EQ(copt_ops_conv_nchw("conv", one.get(), c.in, c.out, c.weights, c.bias, &c.p), 0);
    EXPECT_TRUE(Same(std::vector<float>(got.begin() + o * 25, got.begin() + (o + 1) * 25),
                     Values(c.out, kNchw)))
        << "channel " << o;
  }
}

// Depthwise shapes around the band (four rows) and vector (output wider than 32) thresholds.
TEST(copt_ops_depthwiseconv_nchw, EqualsReferenceAcrossBandsAndVectorColumns) {
  struct Case {
    int ih, iw, kh, kw, sh, sw, pt, pl, pb, pr;
  };
  const Case cases[] = {
      {5, 33, 3, 3, 1, 1, 1, 1, 1, 1},   // OH - pads = 3: no band, every row clipped
      {12, 32, 3, 3, 1, 1, 1, 1, 1, 1},  // OW 32: no vector columns
      {12, 33, 3, 3, 1, 1, 1, 1, 1, 1},  // OW 33: columns 1 .. 28 in vector steps
      {13, 40, 3, 3, 2, 1, 1, 1, 1, 1},  // 3x3, row stride 2
      {11, 45, 5, 5, 1, 1, 2, 2, 2, 2},  // other window, stride 1
      {10, 37, 2, 4, 1, 1, 0, 1, 1, 2},  // uneven window and pads
      {17, 70, 3, 3, 2, 2, 1, 0, 1, 1},  // stride 2 with pad_left 0
      {17, 70, 3, 3, 2, 2, 1, 1, 1, 1},  // stride 2 with pad_left 1: no vector path
      {9, 36, 3, 3, 1, 1, 0, 0, 0, 0},   // no padding
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.ih << "x" << c.iw << " k" << c.kh << "x" << c.kw << " s" << c.sh << "x"
                 << c.sw << " pad " << c.pt << "," << c.pl << "," << c.pb << "," << c.pr);
    Geo g;
    g.n = 2, g.ci = 3, g.co = 3, g.group = 3, g.ih = c.ih, g.iw = c.iw, g.kh = c.kh, g.kw = c.kw;
    g.sh = c.sh, g.sw = c.sw, g.pt = c.pt, g.pl = c.pl, g.pb = c.pb, g.pr = c.pr;
    std::vector<float> got, want;
    for (int pass = 0; pass < 2; ++pass) {
      Net net;
      ConvLayer l(g, net);
      const int32_t st =
          pass == 0 ? copt_ops_conv_nchw("dw", net.get(), l.in, l.out, l.weights, l.bias, &l.p)
                    : ref::copt_ops_depthwiseconv_nchw("dw", net.get(), l.in, l.out, l.weights,
                                                       l.bias, &l.p);
      ASSERT_EQ(st, 0);
      (pass == 0 ? got : want) = Values(l.out, kNchw);
    }
    EXPECT_TRUE(Same(got, want));
  }
}

// OW 33, 3x3, stride 1, pad 1: in a band row, column 28 (vector) starts from the bias and adds
// the taps column by column; column 29 (clipped) sums rows first from 0 and adds the bias last.
TEST(copt_ops_depthwiseconv_nchw, VectorAndClippedColumnsTakeTheirPinnedForms) {
  Geo g;
  g.ci = g.co = g.group = 2, g.ih = 12, g.iw = 33;
  Net net;
  ConvLayer l(g, net, 7);
  ASSERT_EQ(copt_ops_conv_nchw("dw", net.get(), l.in, l.out, l.weights, l.bias, &l.p), 0);
  const std::vector<float> v = Values(l.out, kNchw);
  const int oy = 2, o = 1;
  const float* x = l.x.data() + o * 12 * 33;
  const float* w = l.w.data() + o * 9;
  auto in = [&](int ky, int ox, int kx) { return x[(oy - 1 + ky) * 33 + ox - 1 + kx]; };
  float vec = l.b[o];
  for (int kx = 0; kx < 3; ++kx)
    for (int ky = 0; ky < 3; ++ky) vec = vec + in(ky, 28, kx) * w[ky * 3 + kx];
  float clipped = 0.0f;
  for (int ky = 0; ky < 3; ++ky)
    for (int kx = 0; kx < 3; ++kx) clipped = clipped + in(ky, 29, kx) * w[ky * 3 + kx];
  clipped = clipped + l.b[o];
  EXPECT_EQ(v[(o * 12 + oy) * 33 + 28], vec);
  EXPECT_EQ(v[(o * 12 + oy) * 33 + 29], clipped);
}

// An output taller than the geometry gives: bands whose windows would pass the last input row
// are computed clipped (the reference says how), never read outside the input.
TEST(copt_ops_depthwiseconv_nchw, BandsReachingPastTheInputAreClipped) {
  Geo g;
  g.ci = g.co = g.group = 2, g.ih = 6, g.iw = 40;
  Net net;
  ConvLayer l(g, net);
  _vtensor_* tall = net.Output(1, 2, 10, 40, kNchw);
  _vtensor_* want = net.Output(1, 2, 10, 40, kNchw);
  ASSERT_EQ(copt_ops_conv_nchw("dw", net.get(), l.in, tall, l.weights, l.bias, &l.p), 0);
  ASSERT_EQ(ref::copt_ops_depthwiseconv_nchw("dw", net.get(), l.in, want, l.weights, l.bias, &l.p),
            0);
  EXPECT_TRUE(Same(Values(tall, kNchw), Values(want, kNchw)));
}

TEST(copt_ops_conv_nchw, RefusesTensorsThatDoNotFit) {
  Geo g;
  g.ci = 2, g.co = 3;
  Net net;
  ConvLayer l(g, net);
  _vtensor_* few = net.Tensor(3, 1, 3, 3, opstest::Iota(27), kNchw);  // needs 3 x 2 planes
  EXPECT_EQ(copt_ops_conv_nchw("c", net.get(), l.in, l.out, few, l.bias, &l.p), ZNRT_E_INVALID_ARG);
  conv_param dw = l.p;
  dw.group = 2;  // depthwise with more output than input channels
  EXPECT_EQ(copt_ops_conv_nchw("c", net.get(), l.in, l.out, l.weights, l.bias, &dw),
            ZNRT_E_INVALID_ARG);
  _vtensor_* short_bias = net.Tensor(1, 1, 1, 1, {1.0f}, kNchw);
  EXPECT_EQ(copt_ops_conv_nchw("c", net.get(), l.in, l.out, l.weights, short_bias, &l.p),
            ZNRT_E_INVALID_ARG);
  EXPECT_TRUE(Same(Values(l.out, kNchw), std::vector<float>(3 * 25, kSentinel)));
  net->prepare_mode = 1;
  EXPECT_EQ(copt_ops_conv_nchw("c", net.get(), l.in, l.out, l.weights, l.bias, &l.p), 0);
  EXPECT_TRUE(Same(Values(l.out, kNchw), std::vector<float>(3 * 25, kSentinel)));
}

// The routines nothing calls: im2col and the direct routine sum in different orders; the two
// clipped NHWC routines loop differently over the same per-value order.
TEST(copt_conv_nchw, RoutinesNoBackendReaches) {
  Geo g;
  g.n = 2, g.ci = 5, g.co = 6, g.ih = 7, g.iw = 6, g.sh = 2, g.pt = 1, g.pl = 0, g.pb = 1, g.pr = 2;
  Net net;
  ConvLayer l(g, net);
  const std::vector<float> padded = l.Padded();
  ASSERT_EQ(copt_ops_conv_nchw_direct_biased("c", net.get(), l.in, l.out, l.weights, l.bias, &l.p),
            0);
  EXPECT_TRUE(Same(Values(l.out, kNchw), padded));
  EXPECT_EQ(copt_ops_conv_nchw_direct_biased("c", net.get(), l.in, l.out, l.weights, nullptr, &l.p),
            ZNRT_E_INVALID_ARG);
  _vtensor_* col = net.Output(g.n, g.co, g.oh(), g.ow(), kNchw);
  ASSERT_EQ(copt_ops_conv_nchw_im2col("c", net.get(), l.in, col, l.weights, l.bias, &l.p), 0);
  EXPECT_TRUE(opstest::Near(Values(col, kNchw), padded, 1e-5f));
  conv_param bad = l.p;
  bad.stride_h = 0;
  EXPECT_EQ(copt_ops_conv_nchw_im2col("c", net.get(), l.in, col, l.weights, l.bias, &bad),
            ZNRT_E_INVALID_ARG);

  // NHWC copies of the layer: weights [o][ky][kx][k].
  std::vector<float> wh(l.w.size());
  for (int o = 0; o < g.co; ++o)
    for (int k = 0; k < g.ci; ++k)
      for (int t = 0; t < 9; ++t) wh[(o * 9 + t) * g.ci + k] = l.w[(o * g.ci + k) * 9 + t];
  _vtensor_* inh = net.Tensor(g.n, g.ci, g.ih, g.iw);
  copy_to(l.in, inh);
  _vtensor_* whh = net.Tensor(g.co, g.ci, 3, 3, wh, kNhwc);
  _vtensor_* a = net.Output(g.n, g.co, g.oh(), g.ow(), kNhwc);
  _vtensor_* b = net.Output(g.n, g.co, g.oh(), g.ow(), kNhwc);
  ASSERT_EQ(copt_ops_conv_nhwc_clipped_pixel_outer("c", net.get(), inh, a, whh, l.bias, &l.p), 0);
  ASSERT_EQ(copt_ops_conv_nhwc_clipped_block_outer("c", net.get(), inh, b, whh, l.bias, &l.p), 0);
  EXPECT_TRUE(Same(Values(a, kNhwc), Values(b, kNhwc)));
  EXPECT_TRUE(opstest::Near(Values(a, kNchw), padded, 1e-5f));
}

TEST(copt_conv_nchw, FourChannelPaddedLayoutRoundTrip) {
  const int c = 6, h = 3, w = 4, top = 1, left = 2, bottom = 2, right = 1;
  const std::vector<float> x = opstest::Random(c * h * w, kaztest::Seed());
  const int ph = h + top + bottom, pw = w + left + right;
  std::vector<float> packed(2 * ph * pw * 4, kSentinel), back(x.size(), kSentinel);
  pack_nchw_c4_padded(x.data(), packed.data(), c, h, w, top, left, bottom, right);
  EXPECT_EQ(packed[((1 * ph + 1) * pw + 3) * 4 + 1], x[(5 * h + 0) * w + 1]);  // channel 5
  EXPECT_EQ(packed[((1 * ph + 1) * pw + 3) * 4 + 2], 0.0f);                    // no channel 6
  EXPECT_EQ(packed[((0 * ph + 0) * pw + 3) * 4 + 0], 0.0f);                    // padding row
  unpack_c4_padded_nchw(packed.data(), back.data(), c, h, w, top, left, bottom, right);
  EXPECT_TRUE(Same(back, x));
}

}  // namespace
