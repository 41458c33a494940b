// conv_test_util.h: what the 8-bit convolution tests share: a layer shape (Case), a net with the
// 8-bit backend on a given thread count, a layer's tensors filled from a seed with scales that
// keep the outputs inside 0..255, and one call of a kernel on them.
#ifndef KAZ_TESTS_IMPL_QOPT_CONV_TEST_UTIL_H
#define KAZ_TESTS_IMPL_QOPT_CONV_TEST_UTIL_H

#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "impl_qopt/qopt_conv_internal.h"
#include "tests/znrt/znrt_test_util.h"

namespace convtest {

struct Case {
  int H, W, C, OC, KH, KW;
  int sh = 1, sw = 1, pt = 0, pl = 0, pb = 0, pr = 0;
  bool bias = true;
  bool depthwise = false;  // group = C (OC must equal C)
  int n = 1;
  int dh = 1, dw = 1;

  int OH() const { return (pt + H + pb - KH) / sh + 1; }
  int OW() const { return (pl + W + pr - KW) / sw + 1; }
  conv_param Param() const {
    conv_param p{OC, KH, KW, pt, pl, pb, pr, sh, sw, dh, dw, depthwise ? C : 1, {0, 0, 0}, -1.0f};
    return p;
  }
  std::string Label() const {
    char b[200];
    snprintf(b, sizeof b, "n%d %dx%dx%d -> %dx%dx%d k%dx%d s%dx%d pads %d %d %d %d%s%s", n, H, W, C,
             OH(), OW(), OC, KH, KW, sh, sw, pt, pl, pb, pr, bias ? "" : " no bias",
             depthwise ? " depthwise" : "");
    return b;
  }
};

// A ReLU recorded on the output, as the in-place ReLU leaves it: its input is the convolution's
// result (zero point and scale of the output), its output quantisation is (out_zp, out_scale).
struct Fuse {
  int out_zp;
  float scale_ratio;  // the ReLU's output scale over the convolution's
};

// A net with the 8-bit backend registered and `threads` threads.
class QoptNet {
 public:
  explicit QoptNet(int threads) {
    EXPECT_EQ(impl_init(net_.net(), znrttest::NoInit, znrttest::NoForward, znrttest::NoRelease,
                        "QOPT", threads, nullptr, 0),
              0);
  }
  znrt_net* net() { return net_.net(); }
  size_t workers() {
    ZNRT::WorkerPool* pool = qopt_group0(net());
    return pool != nullptr ? pool->workers.size() : 0;
  }

 private:
  znrttest::OwnedNet net_;
};

constexpr float kInScale = 0.05f, kWeightScale = 0.02f;
constexpr int kInZp = 120, kWeightZp = 128, kOutZp = 100;

// Output scale that spreads the sums of K products of random bytes over about +-40 levels.
inline float OutScale(const Case& c) {
  const int K = c.KH * c.KW * (c.depthwise ? 1 : c.C);
  const double spread = 74.0 * 74.0 * sqrt(static_cast<double>(K));
  return static_cast<float>(kInScale * kWeightScale * spread / 40.0);
}

// The tensors of one layer, owned by the net, filled from the seed.
class Layer {
 public:
  Layer(znrt_net* net, const Case& c, uint32_t seed, uint8_t out_fill = 0xA5) : c_(c) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    in = new _vtensor_(net, c.n, c.C, c.H, c.W);
    uint8_t* x = u8(in, 2, 1);
    for (uint32_t i = 0; i < element_count(in); ++i) x[i] = static_cast<uint8_t>(byte(rng));
    set_quant(in, kInZp, 0.0f, 0.0f, kInScale);
    // Weights in the order a network gives them (layout 1); the kernels convert them.
    w = new _vtensor_(net, c.OC, c.depthwise ? 1 : c.C, c.KH, c.KW);
    uint8_t* wd = u8(w, 1, 1);
    for (uint32_t i = 0; i < element_count(w); ++i) wd[i] = static_cast<uint8_t>(byte(rng));
    set_quant(w, kWeightZp, 0.0f, 0.0f, kWeightScale);
    if (c.bias) {
      b = new _vtensor_(net, 1, c.OC, 1, 1);
      int32_t* bd = i32(b, 1, 1);
      const int K = c.KH * c.KW * (c.depthwise ? 1 : c.C);
      std::uniform_int_distribution<int> bias(-5476 * static_cast<int>(sqrt(K)),
                                              5476 * static_cast<int>(sqrt(K)));
      for (int i = 0; i < c.OC; ++i) bd[i] = bias(rng);
    }
    out = new _vtensor_(net, c.n, c.OC, c.OH(), c.OW());
    if (element_count(out) > 0) {
      uint8_t* y = u8(out, 2, 1);
      std::fill(y, y + element_count(out), out_fill);  // unwritten bytes show
    }
    set_out_quant(out, kOutZp, 0.0f, 0.0f, OutScale(c));
    param = c.Param();
  }
  ~Layer() {
    delete in;
    delete out;
    delete w;
    delete b;
  }
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;

  // Records a ReLU on the output, as an in-place ReLU after this convolution would.
  void Fused(const Fuse& f) {
    out->fuse_hint = 2;
    out->fused = 1;
    out->fuse_in_zp = out->out_zero_point;
    out->fuse_in_scale = out->out_scale;
    out->fuse_out_zp = f.out_zp;
    out->fuse_out_scale = out->out_scale * f.scale_ratio;
  }
  std::vector<uint8_t> Bytes() {
    if (element_count(out) == 0) return {};
    const uint8_t* y = u8(out, 2, 0);
    return std::vector<uint8_t>(y, y + element_count(out));
  }

  _vtensor_* in = nullptr;
  _vtensor_* out = nullptr;
  _vtensor_* w = nullptr;
  _vtensor_* b = nullptr;
  conv_param param;

 private:
  Case c_;
};

struct Result {
  int32_t status = -1;
  std::vector<uint8_t> out;
  bool operator==(const Result& o) const { return status == o.status && out == o.out; }
};

// One call of fn on a fresh net and freshly filled tensors.
inline Result RunCase(const Case& c, qopt_conv_fn fn, int threads, uint32_t seed,
                      const Fuse* fuse = nullptr, uint8_t out_fill = 0xA5) {
  QoptNet net(threads);
  Layer layer(net.net(), c, seed, out_fill);
  if (fuse != nullptr) layer.Fused(*fuse);
  Result r;
  r.status = fn("conv", net.net(), layer.in, layer.out, layer.w, layer.b, &layer.param);
  r.out = layer.Bytes();
  return r;
}

// The outputs say something: many distinct values, few clamped at 255 and, unless a ReLU may
// have cut half of them, few at 0.
inline ::testing::AssertionResult Informative(const std::vector<uint8_t>& v, bool relu = false) {
  if (v.empty()) return ::testing::AssertionFailure() << "no output";
  const std::set<uint8_t> distinct(v.begin(), v.end());
  const size_t zeros = static_cast<size_t>(std::count(v.begin(), v.end(), 0));
  const size_t full = static_cast<size_t>(std::count(v.begin(), v.end(), 255));
  const size_t want = std::min<size_t>(16, (v.size() + 3) / 4);
  if (distinct.size() < want || (!relu && 4 * zeros > v.size()) || 4 * full > v.size())
    return ::testing::AssertionFailure() << distinct.size() << " distinct values, " << zeros
                                         << " zeros and " << full << " 255s of " << v.size();
  return ::testing::AssertionSuccess();
}

// Index and values of the first difference, for failure messages.
inline std::string FirstDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size())
    return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i])
      return "first difference at " + std::to_string(i) + ": " + std::to_string(a[i]) + " vs " +
             std::to_string(b[i]);
  return "equal";
}

// The fused step the output of case c carries under fuse (what the separate ReLU would do).
inline qopt_act ActOf(const Case& c, const Fuse& f) {
  qopt_act act;
  act.enabled = 1;
  act.in_zp = kOutZp;
  act.in_scale = OutScale(c);
  act.out_zp = f.out_zp;
  act.out_scale = act.in_scale * f.scale_ratio;
  if (act.in_zp != act.out_zp)
    act.map = qopt_affine_relu(act.in_scale, act.in_zp, act.out_scale, act.out_zp);
  return act;
}

// The kernel against its reference (filled with other bytes, so an unwritten byte shows),
// against itself on 4 threads, and against the generic kernel of its kind followed by the
// separate ReLU step. The depthwise stride-1 kernel rounds half away from zero where the
// generic one rounds half up, so there ties may differ by one.
inline void CheckKernel(qopt_conv_id id, const Case& c, uint32_t seed, const Fuse* fuse = nullptr) {
  const qopt_conv_entry& e = qopt_conv_entry_of(id);
  SCOPED_TRACE(std::string(e.name) + " " + c.Label() + " seed " + std::to_string(seed) +
               (fuse ? " fused to zero point " + std::to_string(fuse->out_zp) : ""));
  const Result want = RunCase(c, e.ref, 1, seed, fuse, 0xA5);
  ASSERT_EQ(want.status, 0);
  ASSERT_TRUE(Informative(want.out, fuse != nullptr));
  const Result one = RunCase(c, e.fn, 1, seed, fuse, 0x5A);
  EXPECT_EQ(one.status, 0);
  EXPECT_TRUE(one.out == want.out) << FirstDiff(one.out, want.out);
  const Result four = RunCase(c, e.fn, 4, seed, fuse, 0x5A);
  EXPECT_EQ(four.status, 0);
  EXPECT_TRUE(four.out == one.out) << "4 threads: " << FirstDiff(four.out, one.out);

  const qopt_conv_id generic = c.depthwise ? QOPT_CONV_ID_qopt_ops_depthwiseconv_nhwc_generic
                                           : QOPT_CONV_ID_qopt_ops_conv_nhwc_generic;
  Result g = RunCase(c, qopt_conv_entry_of(generic).fn, 1, seed);
  ASSERT_EQ(g.status, 0);
  if (fuse != nullptr && e.fused) {
    const qopt_act act = ActOf(c, *fuse);
    for (uint8_t& v : g.out) v = static_cast<uint8_t>(qopt_act_apply(act, v));
  }
  const bool ties_differ = id == QOPT_CONV_ID_qopt_ops_depthwiseconv_nhwc_3x3_s1x1_d8;
  ASSERT_EQ(g.out.size(), one.out.size());
  for (size_t i = 0; i < g.out.size(); ++i) {
    const int d = abs(static_cast<int>(g.out[i]) - static_cast<int>(one.out[i]));
    if (d > (ties_differ ? 1 : 0)) {
      ADD_FAILURE() << "against the generic kernel at " << i << ": " << int{one.out[i]} << " vs "
                    << int{g.out[i]};
      break;
    }
  }
}

}  // namespace convtest

#endif
