// conv_oracle_test.cpp: every 8-bit convolution entry against a model that shares nothing with
// the kernels or their references: the input, weight and bias bytes as the test wrote them
// (before any layout conversion), dequantised, convolved in double precision with zero padding,
// requantised to the output's quantisation and, where the kernel applies a recorded ReLU, put
// through the ReLU's two steps. The kernel's fixed-point multiplier, its rounding forms and the
// ReLU's affine map each round once, so a kernel byte may differ from the model's by one.
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/impl_qopt/conv_test_util.h"
#include "tests/util/test_data.h"

namespace {

using convtest::Case;

// The layer's data as the test wrote it, read before the kernel converts anything.
struct Written {
  std::vector<uint8_t> in, w;  // NHWC input; weights (OC, C or 1, KH, KW)
  std::vector<int32_t> bias;   // empty without a bias
  double si, sw, so;
  int zi, zw, zo;
};

Written Capture(convtest::Layer& L, const Case& c) {
  Written d;
  const uint8_t* x = u8(L.in, 2, 0);
  d.in.assign(x, x + element_count(L.in));
  const uint8_t* w = u8(L.w, 1, 0);
  d.w.assign(w, w + element_count(L.w));
  if (c.bias) {
    const int32_t* b = i32(L.b, 1, 0);
    d.bias.assign(b, b + c.OC);
  }
  d.si = L.in->scale, d.zi = L.in->zero_point;
  d.sw = L.w->scale, d.zw = L.w->zero_point;
  d.so = L.out->out_scale, d.zo = L.out->out_zero_point;
  return d;
}

// The output in the model: real sums of the convolution over the zero-padded input, then
// q = clamp(round(sum / so + zo)); with a recorded ReLU from (sA, zA) to (sB, zB):
// max(q, zA), then, when the zero points differ, (q - zA) * sA / sB + zB, rounded and clamped.
// The model keeps q unrounded until the end, so that only the kernel's roundings count.
std::vector<double> Model(const Written& d, const Case& c, const convtest::Fuse* fuse) {
  const int OH = c.OH(), OW = c.OW();
  std::vector<double> out(static_cast<size_t>(c.n) * OH * OW * c.OC);
  const int wc = c.depthwise ? 1 : c.C;
  for (int b = 0; b < c.n; ++b)
    for (int oy = 0; oy < OH; ++oy)
      for (int ox = 0; ox < OW; ++ox)
        for (int oc = 0; oc < c.OC; ++oc) {
          double sum = d.bias.empty() ? 0.0 : d.bias[oc] * d.si * d.sw;
          for (int ky = 0; ky < c.KH; ++ky)
            for (int kx = 0; kx < c.KW; ++kx) {
              const int iy = oy * c.sh - c.pt + ky, ix = ox * c.sw - c.pl + kx;
              if (iy < 0 || iy >= c.H || ix < 0 || ix >= c.W) continue;
              for (int k = 0; k < wc; ++k) {
                const int ic = c.depthwise ? oc : k;
                const double x =
                    (d.in[((static_cast<size_t>(b) * c.H + iy) * c.W + ix) * c.C + ic] - d.zi) *
                    d.si;
                const double w =
                    (d.w[((static_cast<size_t>(oc) * wc + k) * c.KH + ky) * c.KW + kx] - d.zw) *
                    d.sw;
                sum += x * w;
              }
            }
          double q = std::clamp(sum / d.so + d.zo, 0.0, 255.0);
          if (fuse != nullptr) {
            q = std::max(q, static_cast<double>(d.zo));
            if (fuse->out_zp != d.zo)
              q = std::clamp((q - d.zo) / fuse->scale_ratio + fuse->out_zp, 0.0, 255.0);
          }
          out[((static_cast<size_t>(b) * OH + oy) * OW + ox) * c.OC + oc] = q;
        }
  return out;
}

struct OracleCase {
  Case shape;
  const convtest::Fuse* fuse;
};

Case Conv(int H, int W, int C, int OC, int KH, int KW, int s, int pad) {
  Case c{H, W, C, OC, KH, KW};
  c.sh = c.sw = s;
  c.pt = c.pl = c.pb = c.pr = pad;
  return c;
}

Case Dw(int H, int W, int C, int K, int s, int pad) {
  Case c = Conv(H, W, C, C, K, K, s, pad);
  c.depthwise = true;
  return c;
}

Case With(Case c, void (*edit)(Case&)) {
  edit(c);
  return c;
}

// A ReLU on the output's own zero point (only the maximum), and one into another quantisation
// whose scale is coarser, so that the map does not widen the kernel's first rounding.
const convtest::Fuse kSameZero{convtest::kOutZp, 1.0f}, kOtherZero{0, 1.6f};

// Shapes that each entry takes (its dispatcher's conditions), with paddings, strides, odd sizes,
// a missing bias and batches where the entry allows them, and its recorded ReLUs where it
// applies them.
std::map<qopt_conv_id, std::vector<OracleCase>> Cases() {
  std::map<qopt_conv_id, std::vector<OracleCase>> m;
  const Case batch2 = With(Conv(6, 7, 4, 8, 3, 3, 1, 1), [](Case& c) { c.n = 2; });
  m[QOPT_CONV_ID_qopt_ops_conv_nhwc_generic] = {
      {Conv(7, 9, 5, 6, 3, 3, 1, 1), nullptr},
      {Conv(9, 8, 6, 3, 3, 2, 2, 0), nullptr},
      {With(Conv(6, 7, 3, 5, 3, 3, 1, 1), [](Case& c) { c.bias = false; }), nullptr},
      {With(Conv(5, 6, 7, 4, 2, 3, 1, 1), [](Case& c) { c.n = 2, c.pb = 0; }), nullptr}};
  m[QOPT_CONV_ID_qopt_ops_depthwiseconv_nhwc] = {{Dw(9, 7, 16, 3, 1, 1), nullptr},
                                                 {Dw(8, 6, 12, 3, 2, 1), nullptr}};
  m[QOPT_CONV_ID_qopt_ops_depthwiseconv_nhwc_generic] = {
      {Dw(7, 9, 20, 3, 2, 1), nullptr},
      {Dw(6, 5, 9, 5, 1, 2), nullptr},
      {With(Dw(9, 9, 12, 3, 1, 1), [](Case& c) { c.bias = false; }), nullptr},
      {With(Dw(5, 6, 20, 3, 1, 1), [](Case& c) { c.n = 2; }), nullptr}};
  m[QOPT_CONV_ID_qopt_ops_depthwiseconv_nhwc_3x3_s1x1_d8] = {
      {Dw(9, 7, 16, 3, 1, 1), nullptr},
      {Dw(9, 8, 8, 3, 1, 0), nullptr},
      {With(Dw(6, 5, 8, 3, 1, 1), [](Case& c) { c.n = 2, c.pb = 0; }), nullptr},
      {Dw(8, 6, 24, 3, 1, 1), &kSameZero},
      {Dw(8, 6, 8, 3, 1, 1), &kOtherZero}};
  m[QOPT_CONV_ID_qopt_ops_depthwiseconv_nhwc_3x3_s2x2_d8] = {
      {Dw(17, 9, 8, 3, 2, 1), nullptr},
      {With(Dw(16, 16, 8, 3, 2, 0), [](Case& c) { c.pb = c.pr = 1; }), nullptr},
      {Dw(9, 8, 16, 3, 2, 1), &kOtherZero}};
  m[QOPT_CONV_ID_qopt_ops_conv_nhwc_1x1] = {{Conv(6, 6, 8, 16, 1, 1, 1, 0), nullptr},
                                            {Conv(5, 7, 5, 6, 1, 1, 1, 0), nullptr}};
  m[QOPT_CONV_ID_qopt_ops_conv_nhwc_1x1_s1x1_common] = {
      {Conv(6, 5, 7, 9, 1, 1, 1, 0), nullptr},
      {Conv(8, 9, 5, 6, 1, 1, 2, 0), nullptr},
      {With(Conv(5, 5, 12, 20, 1, 1, 1, 0), [](Case& c) { c.bias = false, c.n = 2; }), nullptr}};
  m[QOPT_CONV_ID_qopt_ops_conv_nhwc_1x1_s1x1_packed_n8_c4_w4_0] = {
      {Conv(4, 6, 8, 16, 1, 1, 1, 0), nullptr},
      {Conv(3, 4, 12, 24, 1, 1, 1, 0), &kSameZero},
      {Conv(4, 5, 4, 8, 1, 1, 1, 0), &kOtherZero}};
  m[QOPT_CONV_ID_qopt_ops_conv_nhwc_1x1_s1x1_packed_n4] = {
      {Conv(5, 5, 6, 12, 1, 1, 1, 0), nullptr},
      {Conv(3, 7, 5, 4, 1, 1, 1, 0), &kOtherZero}};
  m[QOPT_CONV_ID_qopt_ops_conv_nhwc_1x1_s2x2_packed_n4_w4_ch3] = {
      {Conv(8, 16, 3, 8, 1, 1, 2, 0), nullptr}, {Conv(7, 8, 3, 12, 1, 1, 2, 0), nullptr}};
  m[QOPT_CONV_ID_qopt_ops_conv_nhwc_1x1_s1x1_packed_n8_c4_w4_1] = {
      {Conv(4, 4, 8, 16, 1, 1, 1, 0), nullptr}, {Conv(2, 6, 4, 24, 1, 1, 1, 0), nullptr}};
  m[QOPT_CONV_ID_qopt_ops_directconv_nhwc_3x3_s1x1_ch3_ch3] = {
      {Conv(9, 16, 3, 3, 3, 3, 1, 1), nullptr}, {Conv(7, 10, 3, 3, 3, 3, 1, 0), nullptr}};
  m[QOPT_CONV_ID_qopt_ops_directconv_nhwc_3x3_s2x2_ch3] = {
      {Conv(16, 16, 3, 16, 3, 3, 2, 1), nullptr}, {Conv(9, 9, 3, 8, 3, 3, 2, 0), nullptr}};
  m[QOPT_CONV_ID_qopt_ops_directconv_nhwc_5x5_s2x2_ch3] = {
      {Conv(8, 8, 3, 4, 5, 5, 2, 2), nullptr},
      {With(Conv(11, 15, 3, 4, 5, 5, 2, 2), [](Case& c) { c.pt = 1; }), nullptr},
      {With(Conv(11, 8, 3, 4, 5, 5, 2, 2), [](Case& c) { c.pb = 0; }), nullptr}};
  m[QOPT_CONV_ID_qopt_ops_directconv_nhwc_1x5_s1x2_ch3] = {
      {With(Conv(10, 4, 3, 8, 5, 1, 1, 0), [](Case& c) { c.sh = 2, c.pt = c.pb = 2; }), nullptr},
      {With(Conv(9, 8, 3, 16, 5, 1, 1, 0), [](Case& c) { c.sh = 2, c.pt = c.pb = 2; }),
       &kOtherZero}};
  m[QOPT_CONV_ID_qopt_ops_directconv_nhwc_1x3_s1x2_ch3] = {
      {With(Conv(10, 4, 3, 8, 3, 1, 1, 0), [](Case& c) { c.sh = 2, c.pt = c.pb = 1; }), nullptr},
      {With(Conv(12, 8, 3, 16, 3, 1, 1, 0), [](Case& c) { c.sh = 2, c.pt = 1, c.pb = 0; }),
       &kSameZero}};
  m[QOPT_CONV_ID_qopt_ops_conv_nhwc_packed_n8_c4] = {
      {Conv(7, 6, 4, 8, 3, 3, 1, 1), nullptr},
      {Conv(9, 9, 12, 16, 5, 5, 2, 2), nullptr},
      {batch2, nullptr},
      {Conv(6, 7, 8, 16, 3, 3, 1, 1), &kOtherZero}};
  m[QOPT_CONV_ID_qopt_ops_conv_nhwc_Xx1_packed_n8_c4] = {
      {With(Conv(6, 9, 8, 16, 1, 3, 1, 1), [](Case& c) { c.pt = c.pb = 0; }), nullptr},
      {Conv(5, 7, 4, 8, 1, 3, 1, 1), &kSameZero}};
  m[QOPT_CONV_ID_qopt_ops_conv_nhwc_packed_n8_c4_h1_w1] = {
      {Conv(4, 4, 4, 8, 4, 4, 1, 0), nullptr},
      {With(Conv(3, 3, 8, 16, 3, 3, 1, 0), [](Case& c) { c.n = 2; }), nullptr}};
  m[QOPT_CONV_ID_qopt_ops_conv_nhwc_3x3_s1x1_packed_n8_c4_w4] = {
      {Conv(6, 8, 8, 16, 3, 3, 1, 1), nullptr}, {Conv(7, 6, 4, 8, 3, 3, 1, 0), nullptr}};
  m[QOPT_CONV_ID_qopt_ops_conv_nhwc_packed_c4] = {{Conv(6, 6, 8, 6, 3, 3, 1, 1), nullptr},
                                                  {Conv(7, 5, 4, 3, 3, 3, 2, 1), nullptr}};
  m[QOPT_CONV_ID_qopt_ops_conv_nhwc_packed_n4_c4_w4] = {{Conv(6, 8, 8, 12, 3, 3, 1, 1), nullptr},
                                                        {Conv(5, 4, 4, 4, 3, 3, 1, 1), nullptr}};
  return m;
}

TEST(Qopt8BitConvolutions, EveryEntryWithinOneOfTheDoubleModel) {
  const auto cases = Cases();
  uint32_t seed = kaztest::Seed() + 7000;
  for (int id = 0; id < QOPT_CONV_ID_COUNT; ++id) {
    const qopt_conv_entry& e = qopt_conv_entry_of(static_cast<qopt_conv_id>(id));
    const auto it = cases.find(static_cast<qopt_conv_id>(id));
    ASSERT_TRUE(it != cases.end()) << e.name << " has no case against the model";
    for (const OracleCase& oc : it->second) {
      const Case& c = oc.shape;
      const std::string relu =
          oc.fuse ? " with a ReLU to zero point " + std::to_string(oc.fuse->out_zp) : "";
      SCOPED_TRACE(std::string(e.name) + " " + c.Label() + " seed " + std::to_string(seed + 1) +
                   relu);
      ASSERT_TRUE(oc.fuse == nullptr || e.fused) << "the entry applies no recorded ReLU";
      // One thread: the splits into tasks are checked against the single-task result elsewhere.
      convtest::QoptNet net(1);
      convtest::Layer layer(net.net(), c, ++seed);
      if (oc.fuse != nullptr) layer.Fused(*oc.fuse);
      const Written d = Capture(layer, c);
      ASSERT_EQ(e.fn("conv", net.net(), layer.in, layer.out, layer.w, layer.b, &layer.param), 0);
      const std::vector<uint8_t> got = layer.Bytes();
      const std::vector<double> want = Model(d, c, oc.fuse);
      ASSERT_EQ(got.size(), want.size());
      EXPECT_TRUE(convtest::Informative(got, oc.fuse != nullptr));
      for (size_t i = 0; i < got.size(); ++i) {
        const double model = floor(want[i] + 0.5);
        if (fabs(got[i] - model) > 1.0) {
          ADD_FAILURE() << "element " << i << ": kernel " << int{got[i]} << ", model " << want[i];
          break;
        }
      }
    }
  }
}

}  // namespace
