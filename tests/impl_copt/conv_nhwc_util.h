// conv_nhwc_util.h: what the float NHWC convolution tests share: a layer shape, a net with the
// float backends on a chosen thread count holding that layer's tensors with seeded values, a run
// of any kernel on them, a double-precision plain convolution with its rounding bound, and the
// comparisons (exact, and within the bound).
#ifndef KAZ_TESTS_IMPL_COPT_CONV_NHWC_UTIL_H
#define KAZ_TESTS_IMPL_COPT_CONV_NHWC_UTIL_H

#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/util/test_data.h"
#include "tests/znrt/znrt_test_util.h"
#include "znrt/libznrt.h"
#include "znrt/znrt_ops.h"

namespace convtest {

using Kernel = int32_t (*)(const char*, znrt_net*, _vtensor_*, _vtensor_*, _vtensor_*, _vtensor_*,
                           const conv_param*);

struct Shape {
  int n = 1, ci = 4, ih = 6, iw = 6, co = 8, kh = 3, kw = 3, sh = 1, sw = 1;
  int pt = 0, pl = 0, pb = 0, pr = 0;
  bool bias = true;
  bool depthwise = false;
  int dilation = 1;

  int oh() const { return (pt + ih + pb - kh) / sh + 1; }
  int ow() const { return (pl + iw + pr - kw) / sw + 1; }
  int k() const { return depthwise ? 1 : ci; }
  int wn() const { return depthwise ? ci : co; }
  conv_param param() const {
    return {co,        kh,   kw, pt, pl, pb, pr, sh, sw, dilation, dilation, depthwise ? ci : 1,
            {0, 0, 0}, -1.0f};
  }
  Shape& pad(int p) {
    pt = pl = pb = pr = p;
    return *this;
  }
  std::string str() const {
    std::ostringstream s;
    s << "n" << n << " " << ci << "x" << ih << "x" << iw << " -> " << co << "x" << oh() << "x"
      << ow() << " k" << kh << "x" << kw << " s" << sh << "x" << sw << " pad " << pt << "," << pl
      << "," << pb << "," << pr << (bias ? "" : " nobias") << (depthwise ? " dw" : "");
    return s.str();
  }
};

inline Shape Conv(int ci, int ih, int iw, int co, int kh, int kw, int sh, int sw, int pad,
                  bool bias = true, int n = 1) {
  Shape s;
  s.ci = ci, s.ih = ih, s.iw = iw, s.co = co, s.kh = kh, s.kw = kw, s.sh = sh, s.sw = sw;
  s.pad(pad);
  s.bias = bias;
  s.n = n;
  return s;
}
inline Shape Depthwise(int c, int ih, int iw, int k, int stride, int pad, bool bias = true,
                       int n = 1) {
  Shape s = Conv(c, ih, iw, c, k, k, stride, stride, pad, bias, n);
  s.depthwise = true;
  return s;
}

// Values drawn from [-1, 1): enough spread for summation orders to show in the last bits.
inline std::vector<float> RandomFloats(size_t count, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  std::vector<float> v(count);
  for (float& f : v) f = d(rng);
  return v;
}

struct Plain {
  std::vector<double> value;
  std::vector<double> bound;  // rounding bound of a float evaluation in any order
};

// A net with the float NHWC backend on `threads` threads and one convolution layer's tensors.
class Layer {
 public:
  Layer(const Shape& s, int threads, uint32_t seed = kaztest::Seed()) : s_(s), p_(s.param()) {
    EXPECT_EQ(impl_init(net_.net(), znrttest::NoInit, znrttest::NoForward, znrttest::NoRelease,
                        "COPT", threads, nullptr, 0),
              0);
    in_.reset(new _vtensor_(net_.net(), s.n, s.ci, s.ih, s.iw));
    out_.reset(new _vtensor_(net_.net(), s.n, s.depthwise ? s.ci : s.co, s.oh(), s.ow()));
    w_.reset(new _vtensor_(net_.net(), s.wn(), s.k(), s.kh, s.kw));
    x_ = RandomFloats(static_cast<size_t>(s.n) * s.ci * s.ih * s.iw, seed);
    wv_ = RandomFloats(static_cast<size_t>(s.wn()) * s.k() * s.kh * s.kw, seed + 1);
    Fill(in_.get(), x_);
    Fill(w_.get(), wv_);  // [o][ky][kx][k]; depthwise [c][ky][kx]
    if (s.bias) {
      b_.reset(new _vtensor_(net_.net(), 1, out_->c, 1, 1));
      bv_ = RandomFloats(static_cast<size_t>(out_->c), seed + 2);
      Fill(b_.get(), bv_);
    }
  }

  znrt_net* net() { return net_.net(); }
  _vtensor_* in() { return in_.get(); }
  _vtensor_* out() { return out_.get(); }
  _vtensor_* weights() { return w_.get(); }
  _vtensor_* bias() { return b_.get(); }
  const conv_param* param() const { return &p_; }
  conv_param* mutable_param() { return &p_; }
  const Shape& shape() const { return s_; }

  // Runs a kernel with the given fused activation on the output and returns the output (every
  // value first set to a sentinel, so an unwritten one shows).
  std::vector<float> Run(Kernel k, int act_enabled = 0, float act_bound = -1.0f,
                         int32_t* status = nullptr) {
    out_->fused = static_cast<uint32_t>(act_enabled);
    out_->fuse_bound = act_bound;
    float* o = f32(out_.get(), 2, 1);
    EXPECT_NE(o, nullptr);
    const uint32_t count = element_count(out_.get());
    for (uint32_t i = 0; i < count; ++i) o[i] = kSentinel;
    const int32_t st = k("layer", net_.net(), in_.get(), out_.get(), w_.get(), b_.get(), &p_);
    if (status != nullptr)
      *status = st;
    else
      EXPECT_EQ(st, 0) << s_.str();
    const float* r = f32(out_.get(), 2, 0);
    return std::vector<float>(r, r + count);
  }

  // The convolution in double with zero padding, then the activation; bound[i] is
  // (terms + 1) * 2^-23 * (sum of |terms|): twice the worst float error of one summation order.
  Plain Reference(int act_enabled = 0, float act_bound = -1.0f) const {
    Plain r;
    const int oh = s_.oh(), ow = s_.ow(), co = s_.depthwise ? s_.ci : s_.co;
    for (int b = 0; b < s_.n; ++b)
      for (int y = 0; y < oh; ++y)
        for (int x = 0; x < ow; ++x)
          for (int o = 0; o < co; ++o) {
            double sum = s_.bias ? bv_[o] : 0.0, mag = fabs(sum);
            int terms = 1;
            for (int ky = 0; ky < s_.kh; ++ky)
              for (int kx = 0; kx < s_.kw; ++kx) {
                const int iy = y * s_.sh - s_.pt + ky, ix = x * s_.sw - s_.pl + kx;
                if (iy < 0 || iy >= s_.ih || ix < 0 || ix >= s_.iw) continue;
                for (int c = 0; c < s_.k(); ++c) {
                  const int ch = s_.depthwise ? o : c;
                  const double xv =
                      x_[((static_cast<size_t>(b) * s_.ih + iy) * s_.iw + ix) * s_.ci + ch];
                  const double wv =
                      wv_[((static_cast<size_t>(o) * s_.kh + ky) * s_.kw + kx) * s_.k() + c];
                  sum += xv * wv;
                  mag += fabs(xv * wv);
                  ++terms;
                }
              }
            if (act_enabled) {
              sum = std::max(sum, 0.0);
              if (act_bound >= 0.0f) sum = std::min(sum, static_cast<double>(act_bound));
            }
            r.value.push_back(sum);
            r.bound.push_back((terms + 1) * ldexp(1.0, -23) * mag);
          }
    return r;
  }

  static constexpr float kSentinel = 12345.5f;

 private:
  static void Fill(_vtensor_* t, const std::vector<float>& v) {
    float* p = f32(t, 2, 1);
    ASSERT_NE(p, nullptr);
    std::copy(v.begin(), v.end(), p);
  }

  Shape s_;
  conv_param p_;
  znrttest::OwnedNet net_;
  std::unique_ptr<_vtensor_> in_, out_, w_, b_;
  std::vector<float> x_, wv_, bv_;
};

// Exact equality (a NaN never equals); names the first differing output.
inline ::testing::AssertionResult Same(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return ::testing::AssertionFailure() << "sizes differ";
  for (size_t i = 0; i < a.size(); ++i)
    if (!(a[i] == b[i]))
      return ::testing::AssertionFailure()
             << "output " << i << ": " << a[i] << " vs " << b[i] << " (diff " << a[i] - b[i] << ")";
  return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult Near(const std::vector<float>& a, const Plain& r,
                                       double scale = 1.0) {
  if (a.size() != r.value.size()) return ::testing::AssertionFailure() << "sizes differ";
  for (size_t i = 0; i < a.size(); ++i)
    if (!(fabs(a[i] - r.value[i]) <= scale * r.bound[i]))
      return ::testing::AssertionFailure() << "output " << i << ": " << a[i] << " vs " << r.value[i]
                                           << " (bound " << scale * r.bound[i] << ")";
  return ::testing::AssertionSuccess();
}

}  // namespace convtest

#endif
