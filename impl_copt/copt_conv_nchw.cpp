// copt_conv_nchw.cpp: the float NCHW convolution copt_ops_conv_nchw: a direct routine for
// ungrouped layers and a depthwise routine for every grouped one, both on the calling thread,
// undilated and without the fused activation; and the routines nothing calls (a direct routine
// that needs a bias, an im2col convolution, two NHWC convolutions with clipped windows, the
// 4-channel padded layout converters).
//
// Arithmetic (each form kept on purpose): every product is rounded before it is added. A clipped
// window sums from 0, rows outer, and adds the bias last; the depthwise vector columns start
// from the bias instead, and the 3x3 stride-1 band adds its taps column by column. So a value
// depends on whether its column falls in a vector block; ref::copt_ops_depthwiseconv_nchw
// reproduces that choice on purpose.
#include <string.h>

#include <algorithm>

#include "base/simd.h"
#include "impl_copt/copt_kernels.h"
#include "impl_copt/copt_ops_internal.h"

namespace {

constexpr uint32_t L1 = ZNRT_LAYOUT_NCHW;

// One channel plane's window sum over rows [ky0, ky1) and columns [kx0, kx1) of the kernel,
// rows outer, from 0.
inline float window_sum(const float* in, const float* w, int64_t iw, int64_t kw, int64_t iy0,
                        int64_t ix0, int64_t ky0, int64_t ky1, int64_t kx0, int64_t kx1) {
  float s = 0.0f;
  for (int64_t ky = ky0; ky < ky1; ++ky)
    for (int64_t kx = kx0; kx < kx1; ++kx) s += in[(iy0 + ky) * iw + ix0 + kx] * w[ky * kw + kx];
  return s;
}

// Kernel rows or columns [k0, k1) that fall inside an input extent, for a window starting at i0.
inline void clip(int64_t i0, int64_t k, int64_t extent, int64_t* k0, int64_t* k1) {
  *k0 = std::max<int64_t>(0, -i0);
  *k1 = std::min<int64_t>(k, extent - i0);
  if (*k1 < *k0) *k1 = *k0;
}

// Four consecutive outputs' input values at one tap: four adjacent inputs (stride 1) or every
// second one (stride 2), read without passing the last one.
inline float32x4_t taps4(const float* p, int64_t stride) {
  if (stride == 1) return vld1q_f32(p);
  const float v[4] = {p[0], p[2], p[4], p[6]};
  return vld1q_f32(v);
}

enum class Order { kRowsOuter, kColumnsOuter };

struct Plane {
  const float* in;
  const float* w;
  float* out;
  int64_t ih, iw, oh, ow, kh, kw;
  int64_t sh, sw, pt, pl, pr, pb;
  float bias;
};

// Four rows from oy0 whose windows lie inside the input vertically: the whole kernel height for
// every column; inner columns four at a time by a vector path where one applies.
void depthwise_band(const Plane& p, int64_t oy0) {
  const bool k3 = p.kh == 3 && p.kw == 3;
  bool vector = false;
  Order order = Order::kRowsOuter;
  int64_t vs = 0, ve = 0;
  const int64_t inner = p.ow - p.pl - p.pr;
  if (p.ow > 32 && inner >= 4 && p.pl >= 0) {
    if (p.sw == 1) {
      vector = true;
      if (k3 && p.sh == 1) order = Order::kColumnsOuter;
    } else if (p.sw == 2 && k3 && p.pl == 0) {
      vector = true;
    }
    vs = p.pl, ve = p.pl + 4 * (inner / 4);
    // Windows of the vector columns must lie inside the input horizontally.
    if (vs * p.sw - p.pl < 0 || (ve - 1) * p.sw - p.pl + p.kw > p.iw) vector = false;
  }
  if (!vector) vs = ve = 0;
  for (int64_t r = 0; r < 4; ++r) {
    const int64_t oy = oy0 + r, iy0 = oy * p.sh - p.pt;
    for (int64_t ox = 0; ox < p.ow; ++ox) {
      if (ox >= vs && ox < ve) continue;
      const int64_t ix0 = ox * p.sw - p.pl;
      int64_t kx0, kx1;
      clip(ix0, p.kw, p.iw, &kx0, &kx1);
      p.out[oy * p.ow + ox] =
          window_sum(p.in, p.w, p.iw, p.kw, iy0, ix0, 0, p.kh, kx0, kx1) + p.bias;
    }
  }
  for (int64_t ox = vs; ox < ve; ox += 4) {
    const int64_t ix0 = ox * p.sw - p.pl;
    float32x4_t acc[4];
    for (int r = 0; r < 4; ++r) acc[r] = vdupq_n_f32(p.bias);
    auto tap = [&](int64_t ky, int64_t kx) {
      const float wv = p.w[ky * p.kw + kx];
      for (int r = 0; r < 4; ++r) {
        const float* src = p.in + ((oy0 + r) * p.sh - p.pt + ky) * p.iw + ix0 + kx;
        acc[r] = vaddq_f32(acc[r], vmulq_n_f32(taps4(src, p.sw), wv));
      }
    };
    if (order == Order::kColumnsOuter) {
      for (int64_t kx = 0; kx < p.kw; ++kx)
        for (int64_t ky = 0; ky < p.kh; ++ky) tap(ky, kx);
    } else {
      for (int64_t ky = 0; ky < p.kh; ++ky)
        for (int64_t kx = 0; kx < p.kw; ++kx) tap(ky, kx);
    }
    for (int r = 0; r < 4; ++r) vst1q_f32(p.out + (oy0 + r) * p.ow + ox, acc[r]);
  }
}

void depthwise_plane(const Plane& p) {
  const int64_t top = std::min(std::max<int64_t>(p.pt, 0), p.oh);
  depthwise_rows_nchw(p.in, p.w, p.out, p.sw, p.sh, p.iw, p.ih, p.pl, p.pr, p.pt, p.ow, p.kw, p.kh,
                      0, top, p.bias);
  int64_t oy = top;
  const int64_t R = p.pt >= 0 && p.oh - p.pt - p.pb >= 4 ? 4 * ((p.oh - p.pt - p.pb) / 4) : 0;
  auto inside = [&](int64_t y0) {
    for (int64_t r = 0; r < 4; ++r) {
      const int64_t iy0 = (y0 + r) * p.sh - p.pt;
      if (iy0 < 0 || iy0 + p.kh > p.ih) return false;
    }
    return p.kh >= 1 && p.kw >= 1;
  };
  for (; R >= 4 && oy + 4 <= std::min(p.pt + R, p.oh); oy += 4) {
    if (inside(oy))
      depthwise_band(p, oy);
    else  // a band that would read past the input takes the clipped rows instead
      depthwise_rows_nchw(p.in, p.w, p.out, p.sw, p.sh, p.iw, p.ih, p.pl, p.pr, p.pt, p.ow, p.kw,
                          p.kh, oy, oy + 4, p.bias);
  }
  depthwise_rows_nchw(p.in, p.w, p.out, p.sw, p.sh, p.iw, p.ih, p.pl, p.pr, p.pt, p.ow, p.kw, p.kh,
                      oy, p.oh, p.bias);
}

struct ConvShape {
  int64_t n, cin, ih, iw, cout, oh, ow, kh, kw;
};

// The tensors a convolution routine reads, checked against each other; weights of `per_out`
// planes of kh x kw per output channel.
int32_t fetch_nchw(const char* func, znrt_net* net, _vtensor_* in, _vtensor_* out,
                   _vtensor_* weights, _vtensor_* bias, int64_t per_out, uint32_t layout,
                   ConvShape* s, const float** x, float** y, const float** w, const float** b) {
  const bool nhwc = layout == ZNRT_LAYOUT_NHWC;
  *s = {out->n, in->c, in->h, in->w, out->c, out->h, out->w, weights->h, weights->w};
  uint32_t icount = 0, ocount = 0;
  if (!copt::element_count_of(in, &icount) || !copt::element_count_of(out, &ocount) ||
      in->n < out->n || !copt::holds(weights, s->cout * per_out * s->kh * s->kw) ||
      (bias != nullptr && !copt::holds(bias, s->cout)))
    return copt::refuse(func, "weights, bias or output do not fit the input");
  *x = nullptr, *y = nullptr, *w = nullptr, *b = nullptr;
  if (ocount == 0) return 0;
  if (icount == 0) return copt::refuse(func, "empty input");
  *x = f32(in, layout, 0);
  *y = f32(out, layout, nhwc ? 1 : 0);
  *w = f32(weights, layout, 0);
  *b = bias != nullptr ? f32(bias, ZNRT_LAYOUT_NCHW, 0) : nullptr;
  if (*x == nullptr || *y == nullptr || *w == nullptr || (bias != nullptr && *b == nullptr))
    return copt::fetch_failure(net);
  return 0;
}

int32_t direct(const char* func, znrt_net* net, _vtensor_* in, _vtensor_* out, _vtensor_* weights,
               _vtensor_* bias, const conv_param* p) {
  ConvShape s;
  const float *x, *w, *b;
  float* y;
  if (int32_t st = fetch_nchw(func, net, in, out, weights, bias, in->c, L1, &s, &x, &y, &w, &b))
    return st;
  if (y == nullptr) return 0;
  const int64_t taps = s.kh * s.kw;
  for (int64_t n = 0; n < s.n; ++n)
    for (int64_t o = 0; o < s.cout; ++o) {
      const float bo = b != nullptr ? b[o] : 0.0f;
      float* dst = y + (n * s.cout + o) * s.oh * s.ow;
      for (int64_t oy = 0; oy < s.oh; ++oy) {
        const int64_t iy0 = oy * p->stride_h - p->pad_top;
        int64_t ky0, ky1;
        clip(iy0, s.kh, s.ih, &ky0, &ky1);
        for (int64_t ox = 0; ox < s.ow; ++ox) {
          const int64_t ix0 = ox * p->stride_w - p->pad_left;
          int64_t kx0, kx1;
          clip(ix0, s.kw, s.iw, &kx0, &kx1);
          float sum = 0.0f;
          for (int64_t ic = 0; ic < s.cin; ++ic) {
            const float* plane = x + (n * s.cin + ic) * s.ih * s.iw;
            const float* wp = w + (o * s.cin + ic) * taps;
            for (int64_t ky = ky0; ky < ky1; ++ky)
              for (int64_t kx = kx0; kx < kx1; ++kx)
                sum += plane[(iy0 + ky) * s.iw + ix0 + kx] * wp[ky * s.kw + kx];
          }
          dst[oy * s.ow + ox] = sum + bo;
        }
      }
    }
  return 0;
}

// Output pixel (b, oy, ox) of one output channel o for the NHWC routines: bias (or 0), then
// kernel rows, columns and input channels in order, windows clipped.
inline float nhwc_value(const float* img, const float* wo, const float* bias, int64_t o,
                        const ConvShape& s, int64_t k, int64_t iy0, int64_t ix0) {
  int64_t ky0, ky1, kx0, kx1;
  clip(iy0, s.kh, s.ih, &ky0, &ky1);
  clip(ix0, s.kw, s.iw, &kx0, &kx1);
  float acc = bias != nullptr ? bias[o] : 0.0f;
  for (int64_t ky = ky0; ky < ky1; ++ky)
    for (int64_t kx = kx0; kx < kx1; ++kx) {
      const float* xi = img + ((iy0 + ky) * s.iw + ix0 + kx) * s.cin;
      const float* wi = wo + (ky * s.kw + kx) * k;
      for (int64_t c = 0; c < k; ++c) acc += xi[c] * wi[c];
    }
  return acc;
}

int32_t clipped_nhwc(const char* func, znrt_net* net, _vtensor_* in, _vtensor_* out,
                     _vtensor_* weights, _vtensor_* bias, const conv_param* p, bool pixel_outer) {
  if (net == nullptr || in == nullptr || out == nullptr || weights == nullptr || p == nullptr)
    return ZNRT_E_NULL_ARG;
  if (weights->c != in->c) return copt::refuse(func, "weights do not match the input channels");
  ConvShape s;
  const float *x, *w, *b;
  float* y;
  if (int32_t st = fetch_nchw(func, net, in, out, weights, bias, in->c, ZNRT_LAYOUT_NHWC, &s, &x,
                              &y, &w, &b))
    return st;
  if (y == nullptr) return 0;
  const int64_t k = s.cin, per_out = s.kh * s.kw * k;
  auto value = [&](int64_t n, int64_t oy, int64_t ox, int64_t o) {
    const float* img = x + n * s.ih * s.iw * s.cin;
    y[((n * s.oh + oy) * s.ow + ox) * s.cout + o] =
        nhwc_value(img, w + o * per_out, b, o, s, k, oy * p->stride_h - p->pad_top,
                   ox * p->stride_w - p->pad_left);
  };
  for (int64_t n = 0; n < s.n; ++n) {
    if (pixel_outer) {
      for (int64_t oy = 0; oy < s.oh; ++oy)
        for (int64_t ox = 0; ox < s.ow; ++ox)
          for (int64_t o = 0; o < s.cout; ++o) value(n, oy, ox, o);
    } else {
      for (int64_t o0 = 0; o0 < s.cout; o0 += 4)
        for (int64_t oy = 0; oy < s.oh; ++oy)
          for (int64_t ox = 0; ox < s.ow; ++ox)
            for (int64_t o = o0; o < std::min(o0 + 4, s.cout); ++o) value(n, oy, ox, o);
    }
  }
  return 0;
}

}  // namespace

void depthwise_rows_nchw(const float* in, const float* w, float* out, int32_t stride_w,
                         int32_t stride_h, int32_t in_w, int32_t in_h, int32_t pad_left,
                         int32_t pad_right, int32_t pad_top, int32_t out_w, int32_t kernel_w,
                         int32_t kernel_h, int32_t first, int32_t end, float bias) {
  const int64_t iw = in_w, ow = out_w, kw = kernel_w, sw = stride_w;
  const int64_t inner = ow - pad_left - pad_right;
  int64_t vs = 0, ve = 0;
  if (ow >= 33 && sw == 1 && inner >= 4 && pad_left >= 0) {
    vs = pad_left, ve = pad_left + 4 * (inner / 4);
    if ((ve - 1) - pad_left + kw > iw) vs = ve = 0;  // the vector windows must fit the row
  }
  for (int64_t oy = first; oy < end; ++oy) {
    const int64_t iy0 = oy * stride_h - pad_top;
    int64_t ky0, ky1;
    clip(iy0, kernel_h, in_h, &ky0, &ky1);
    for (int64_t ox = 0; ox < ow; ++ox) {
      if (ox >= vs && ox < ve) continue;
      const int64_t ix0 = ox * sw - pad_left;
      int64_t kx0, kx1;
      clip(ix0, kw, iw, &kx0, &kx1);
      out[oy * ow + ox] = window_sum(in, w, iw, kw, iy0, ix0, ky0, ky1, kx0, kx1) + bias;
    }
    for (int64_t ox = vs; ox < ve; ox += 4) {
      const int64_t ix0 = ox - pad_left;
      float32x4_t acc = vdupq_n_f32(bias);
      for (int64_t ky = ky0; ky < ky1; ++ky)
        for (int64_t kx = 0; kx < kw; ++kx)
          acc = vaddq_f32(acc,
                          vmulq_n_f32(vld1q_f32(in + (iy0 + ky) * iw + ix0 + kx), w[ky * kw + kx]));
      vst1q_f32(out + oy * ow + ox, acc);
    }
  }
}

int32_t copt_ops_conv_nchw(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                           _vtensor_* weights, _vtensor_* bias, const conv_param* param) {
  if (net == nullptr || in == nullptr || out == nullptr || weights == nullptr || param == nullptr)
    return ZNRT_E_NULL_ARG;
  if (znrt_kernel_enter(net)) return 0;
  return param->group != 1 ? copt_ops_depthwiseconv_nchw(name, net, in, out, weights, bias, param)
                           : copt_ops_conv_nchw_direct(name, net, in, out, weights, bias, param);
}

int32_t copt_ops_conv_nchw_direct(const char*, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                  _vtensor_* weights, _vtensor_* bias, const conv_param* param) {
  return direct(__func__, net, in, out, weights, bias, param);
}

// Output channel o from input channel o with filter plane o, whatever the group count.
int32_t copt_ops_depthwiseconv_nchw(const char*, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                    _vtensor_* weights, _vtensor_* bias, const conv_param* p) {
  if (out->c > in->c) return copt::refuse(__func__, "more output than input channels");
  ConvShape s;
  const float *x, *w, *b;
  float* y;
  if (int32_t st = fetch_nchw(__func__, net, in, out, weights, bias, 1, L1, &s, &x, &y, &w, &b))
    return st;
  if (y == nullptr) return 0;
  for (int64_t n = 0; n < s.n; ++n)
    for (int64_t o = 0; o < s.cout; ++o) {
      const Plane plane{x + (n * s.cin + o) * s.ih * s.iw,
                        w + o * s.kh * s.kw,
                        y + (n * s.cout + o) * s.oh * s.ow,
                        s.ih,
                        s.iw,
                        s.oh,
                        s.ow,
                        s.kh,
                        s.kw,
                        p->stride_h,
                        p->stride_w,
                        p->pad_top,
                        p->pad_left,
                        p->pad_right,
                        p->pad_bottom,
                        b != nullptr ? b[o] : 0.0f};
      depthwise_plane(plane);
    }
  return 0;
}

// ---- Routines no backend reaches ----------------------------------------------------------------
// Run-pass routines like the two above: no layer count, no prepare test.

int32_t copt_ops_conv_nchw_direct_biased(const char*, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                         _vtensor_* weights, _vtensor_* bias,
                                         const conv_param* param) {
  if (net == nullptr || in == nullptr || out == nullptr || weights == nullptr || param == nullptr)
    return ZNRT_E_NULL_ARG;
  if (bias == nullptr) return copt::refuse(__func__, "needs a bias");
  return direct(__func__, net, in, out, weights, bias, param);
}

// Every image: a column matrix of (C_in * KH * KW) rows by (OH * OW) output pixels, then each
// output value the bias plus the dot product of its weight row with its column.
int32_t copt_ops_conv_nchw_im2col(const char*, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                  _vtensor_* weights, _vtensor_* bias, const conv_param* p) {
  if (net == nullptr || in == nullptr || out == nullptr || weights == nullptr || p == nullptr)
    return ZNRT_E_NULL_ARG;
  const int64_t kh = p->kernel_h, kw = p->kernel_w, dh = p->dilation_h, dw = p->dilation_w;
  const int64_t sh = p->stride_h, sw = p->stride_w;
  if (kh < 1 || kw < 1 || dh < 1 || dw < 1 || sh < 1 || sw < 1)
    return copt::refuse(__func__, "kernel, stride and dilation must be positive");
  const int64_t ih = in->h, iw = in->w, cin = in->c, cout = out->c;
  const int64_t oh = (ih + p->pad_top + p->pad_bottom - (dh * (kh - 1) + 1)) / sh + 1;
  const int64_t ow = (iw + p->pad_left + p->pad_right - (dw * (kw - 1) + 1)) / sw + 1;
  uint32_t icount = 0, ocount = 0;
  const int64_t rows = cin * kh * kw;
  if (oh != out->h || ow != out->w || !copt::element_count_of(in, &icount) ||
      !copt::element_count_of(out, &ocount) || out->n < in->n ||
      !copt::holds(weights, cout * rows) || (bias != nullptr && !copt::holds(bias, cout)))
    return copt::refuse(__func__, "tensors do not fit the layer");
  if (icount == 0 || ocount == 0) return 0;
  const float* x = f32(in, L1, 0);
  float* y = f32(out, L1, 0);
  const float* w = f32(weights, L1, 0);
  const float* b = bias != nullptr ? f32(bias, L1, 0) : nullptr;
  if (x == nullptr || y == nullptr || w == nullptr || (bias != nullptr && b == nullptr))
    return copt::fetch_failure(net);
  const int64_t cols = oh * ow;
  float* m = copt::alloc_floats(net, rows * cols);
  if (m == nullptr) return ZNRT_E_OUT_OF_MEMORY;
  for (int64_t n = 0; n < in->n; ++n) {
    const float* img = x + batch_offset_nchw(in, static_cast<int32_t>(n));
    for (int64_t ic = 0; ic < cin; ++ic)
      for (int64_t ky = 0; ky < kh; ++ky)
        for (int64_t kx = 0; kx < kw; ++kx) {
          float* row = m + ((ic * kh + ky) * kw + kx) * cols;
          for (int64_t oy = 0; oy < oh; ++oy) {
            const int64_t iy = oy * sh - p->pad_top + ky * dh;
            for (int64_t ox = 0; ox < ow; ++ox) {
              const int64_t ix = ox * sw - p->pad_left + kx * dw;
              row[oy * ow + ox] =
                  iy >= 0 && iy < ih && ix >= 0 && ix < iw ? img[(ic * ih + iy) * iw + ix] : 0.0f;
            }
          }
        }
    float* dst = y + n * cout * cols;
    for (int64_t o0 = 0; o0 < cout; o0 += 4)
      for (int64_t q = 0; q < cols; ++q)
        for (int64_t o = o0; o < std::min(o0 + 4, cout); ++o) {
          float acc = b != nullptr ? b[o] : 0.0f;
          for (int64_t r = 0; r < rows; ++r) acc += w[o * rows + r] * m[r * cols + q];
          dst[o * cols + q] = acc;
        }
  }
  mem_free(net, m);
  return 0;
}

int32_t copt_ops_conv_nhwc_clipped_pixel_outer(const char*, znrt_net* net, _vtensor_* in,
                                               _vtensor_* out, _vtensor_* weights, _vtensor_* bias,
                                               const conv_param* param) {
  return clipped_nhwc(__func__, net, in, out, weights, bias, param, true);
}

int32_t copt_ops_conv_nhwc_clipped_block_outer(const char*, znrt_net* net, _vtensor_* in,
                                               _vtensor_* out, _vtensor_* weights, _vtensor_* bias,
                                               const conv_param* param) {
  return clipped_nhwc(__func__, net, in, out, weights, bias, param, false);
}

void pack_nchw_c4_padded(const float* src, float* dst, int32_t channels, int32_t h, int32_t w,
                         int32_t top, int32_t left, int32_t bottom, int32_t right) {
  const int64_t ph = static_cast<int64_t>(h) + top + bottom,
                pw = static_cast<int64_t>(w) + left + right;
  for (int64_t cb = 0; cb < (channels + 3) / 4; ++cb)
    for (int64_t y = 0; y < ph; ++y)
      for (int64_t x = 0; x < pw; ++x)
        for (int64_t j = 0; j < 4; ++j) {
          const int64_t c = cb * 4 + j, sy = y - top, sx = x - left;
          dst[((cb * ph + y) * pw + x) * 4 + j] =
              c < channels && sy >= 0 && sy < h && sx >= 0 && sx < w ? src[(c * h + sy) * w + sx]
                                                                     : 0.0f;
        }
}

void unpack_c4_padded_nchw(const float* src, float* dst, int32_t channels, int32_t h, int32_t w,
                           int32_t top, int32_t left, int32_t bottom, int32_t right) {
  const int64_t ph = static_cast<int64_t>(h) + top + bottom,
                pw = static_cast<int64_t>(w) + left + right;
  for (int64_t c = 0; c < channels; ++c)
    for (int64_t y = 0; y < h; ++y)
      for (int64_t x = 0; x < w; ++x)
        dst[(c * h + y) * w + x] = src[(((c / 4) * ph + y + top) * pw + x + left) * 4 + c % 4];
}
