// copt_conv_nhwc_dw.cpp: the float NHWC depthwise convolutions: the dispatcher
// copt_ops_depthwiseconv_nhwc, the generic kernel with clipped windows, and three 3x3 kernels for
// C_in a multiple of 8 with a bias that keep a row window of three zero-padded input rows:
// stride 1 on the calling thread (odd widths), stride 1 in tasks two pixels at a time (even
// widths), stride 2 in tasks. Weights in layout 6: tap (ky, kx) of channel c at
// w[(ky * KW + kx) * C + c]. A 3x3 value is bias + the nine products row by row, left to right.
// Window rows of output row y: y * stride - pad_top + ky, a row outside the input being zeros
// (the stride-1 forms do not assume one row of padding above and below). Every image of the
// batch is computed.
#include <string.h>

#include "impl_copt/copt_conv_nhwc_internal.h"
#include "impl_copt/copt_kernels.h"
#include "znrt/znrt_numeric.h"

using copt::act;
using copt::act4;
using copt::mul_add4;

namespace {

int64_t image_floats(const _vtensor_* t) { return static_cast<int64_t>(t->h) * t->w * t->c; }

// Padded input row `row` of the image into dst, or zeros outside the input.
void fill_row(float* dst, const float* img, int32_t row, int32_t in_h, int32_t in_w, int32_t ch,
              int32_t pad_left, int32_t pad_right) {
  if (row >= 0 && row < in_h) {
    pad_row(img + static_cast<int64_t>(row) * in_w * ch, dst, in_w, ch, pad_left, pad_right);
  } else {
    const int64_t n = static_cast<int64_t>(pad_left + in_w + pad_right) * ch;
    memset(dst, 0, static_cast<size_t>(n) * sizeof(float));
  }
}

// One output row of a 3x3 depthwise layer from its window rows; input columns advance by
// `stride` pixels per output pixel. With `pairs` (the stride-1 task form, even widths) two
// output pixels share each weight load; the values are the same either way.
inline void dw3x3_row(float* const win[3], float* out, int32_t out_w, int32_t out_c, int32_t ch,
                      int32_t stride, bool pairs, const float* w, const float* bias,
                      int32_t enabled, float bound) {
  const int32_t step = pairs ? 2 : 1;
  for (int32_t ox = 0; ox < out_w; ox += step) {
    for (int32_t c = 0; c < ch; c += 4) {
      const float32x4_t b4 = vld1q_f32(bias + c);
      float32x4_t acc[2] = {b4, b4};
      for (int32_t ky = 0; ky < 3; ++ky)
        for (int32_t kx = 0; kx < 3; ++kx) {
          const float32x4_t wv = vld1q_f32(w + (ky * 3 + kx) * ch + c);
          for (int32_t q = 0; q < step; ++q) {
            const int64_t col = (static_cast<int64_t>(ox + q) * stride + kx) * ch + c;
            acc[q] = mul_add4(acc[q], wv, vld1q_f32(win[ky] + col));
          }
        }
      for (int32_t q = 0; q < step; ++q)
        vst1q_f32(out + static_cast<int64_t>(ox + q) * out_c + c, act4(acc[q], enabled, bound));
    }
  }
}

// Rows [first, end) of one image with a window that rolls down `stride` rows per output row.
void dw3x3_rows(float* win_area, const float* img, float* out, int32_t first, int32_t end,
                int32_t stride, bool pairs, int32_t in_h, int32_t in_w, int32_t ch, int32_t out_w,
                int32_t out_c, int32_t pad_top, int32_t pad_left, int32_t pad_right, const float* w,
                const float* bias, int32_t enabled, float bound) {
  const int64_t row_floats = static_cast<int64_t>(pad_left + in_w + pad_right) * ch;
  float* win[3] = {win_area, win_area + row_floats, win_area + 2 * row_floats};
  for (int32_t oy = first; oy < end; ++oy) {
    const int32_t top = oy * stride - pad_top;
    if (oy == first) {
      for (int32_t i = 0; i < 3; ++i)
        fill_row(win[i], img, top + i, in_h, in_w, ch, pad_left, pad_right);
    } else if (stride == 1) {
      float* old_top = win[0];
      win[0] = win[1];
      win[1] = win[2];
      win[2] = old_top;
      fill_row(win[2], img, top + 2, in_h, in_w, ch, pad_left, pad_right);
    } else {
      // Stride 2: the old bottom row is the new top.
      float* old_top = win[0];
      float* old_mid = win[1];
      win[0] = win[2];
      win[1] = old_top;
      win[2] = old_mid;
      fill_row(win[1], img, top + 1, in_h, in_w, ch, pad_left, pad_right);
      fill_row(win[2], img, top + 2, in_h, in_w, ch, pad_left, pad_right);
    }
    dw3x3_row(win, out + static_cast<int64_t>(oy) * out_w * out_c, out_w, out_c, ch, stride, pairs,
              w, bias, enabled, bound);
  }
}

struct Dw3x3Task : public ZNRT::Task {
  float* out;
  const float* in;
  const float* w;
  const float* bias;
  float* window;
  int32_t in_c, out_c, out_h, out_w, in_w, in_h, pad_left, pad_right, pad_top;
  int32_t act_enabled;
  float bound;  // the upper clamp (hi for the stride-1 form, act_bound for stride 2)
  int32_t first_row, end_row;
  int32_t stride;

  void Run() override {
    dw3x3_rows(window, in, out, first_row, end_row, stride, stride == 1, in_h, in_w, in_c, out_w,
               out_c, pad_top, pad_left, pad_right, w, bias, act_enabled, bound);
  }
};

// The two task kernels: stride 1 (V2, 16-byte aligned slices, the open bound capped at 1e8,
// tasks when OH / T >= 4) and stride 2 (plain slices, the bound as it is, tasks when
// OH / T >= 8).
template <class Task>
int32_t dw3x3_tasks(znrt_net* net, _vtensor_* in, _vtensor_* out, _vtensor_* weights,
                    _vtensor_* bias, const conv_param* p, int32_t stride) {
  copt::ConvData d;
  int32_t st = copt::fetch_biased(net, in, out, weights, bias, ZNRT_LAYOUT_CHWN, &d);
  if (st != 0) return st;
  const int32_t threads = copt::thread_count(net), ch = in->c, oh = out->h;
  const int64_t pw = static_cast<int64_t>(p->pad_left) + in->w + p->pad_right;
  const int64_t slice = 3 * pw * ch + (stride == 1 ? 4 : 0);
  float* base = copt::alloc_floats(net, slice * threads);
  if (base == nullptr) return ZNRT_E_OUT_OF_MEMORY;
  const int32_t tasks = oh / threads >= (stride == 1 ? 4 : 8) ? threads : 1;
  const int32_t enabled = static_cast<int32_t>(out->fused);
  const float bound = stride == 1 ? copt::capped_bound(enabled, out->fuse_bound) : out->fuse_bound;
  for (int32_t b = 0; b < out->n && st == 0; ++b) {
    const float* src = d.in + b * image_floats(in);
    float* dst = d.out + b * image_floats(out);
    st = copt::run_split(net, oh, tasks, [&](int32_t i, int32_t r0, int32_t r1) {
      auto* t = new (std::nothrow) Task();
      if (t == nullptr) return static_cast<ZNRT::Task*>(nullptr);
      t->out = dst;
      t->in = src;
      t->w = d.w;
      t->bias = d.bias;
      t->window = stride == 1 ? copt::align16(base + i * slice) : base + i * slice;
      t->in_c = ch;
      t->out_c = out->c;
      t->out_h = oh;
      t->out_w = out->w;
      t->in_w = in->w;
      t->in_h = in->h;
      t->pad_left = p->pad_left;
      t->pad_right = p->pad_right;
      t->pad_top = p->pad_top;
      t->act_enabled = enabled;
      t->bound = bound;
      t->first_row = r0;
      t->end_row = r1;
      t->stride = stride;
      return static_cast<ZNRT::Task*>(t);
    });
  }
  mem_free(net, base);
  return st;
}

}  // namespace

class copt_ops_depthwiseconv_nhwc_3x3_s1x1_d8_V2_task : public Dw3x3Task {};
class copt_ops_depthwiseconv_nhwc_3x3_s2x2_d8_task : public Dw3x3Task {};

copt::ConvKernel copt::depthwise_route(const _vtensor_* in, const _vtensor_* out,
                                       const conv_param* p, bool has_bias) {
  if (in->c % 8 == 0 && p->kernel_w == 3 && p->kernel_h == 3 && has_bias) {
    if (p->stride_w == 1 && p->stride_h == 1)
      return out->w % 2 == 0 ? copt_ops_depthwiseconv_nhwc_3x3_s1x1_d8_V2
                             : copt_ops_depthwiseconv_nhwc_3x3_s1x1_d8;
    if (p->stride_w == 2 && p->stride_h == 2) return copt_ops_depthwiseconv_nhwc_3x3_s2x2_d8;
  }
  return copt_ops_depthwiseconv_nhwc_generic;
}

// Its kernels' statuses pass through (a working buffer can be refused).
int32_t copt_ops_depthwiseconv_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                    _vtensor_* weights, _vtensor_* bias, const conv_param* p) {
  return copt::depthwise_route(in, out, p, bias != nullptr)(name, net, in, out, weights, bias, p);
}

// Clipped windows (taps outside the input are skipped). Channels below C rounded down to 4 go
// in vector blocks (16, 8, then 4 lanes; the same per lane) that start at the bias; the rest
// start at 0 and add the bias last. Both orders are kept on purpose (they differ in the last bit).
int32_t copt_ops_depthwiseconv_nhwc_generic(const char*, znrt_net* net, _vtensor_* in,
                                            _vtensor_* out, _vtensor_* weights, _vtensor_* bias,
                                            const conv_param* p) {
  copt::ConvData d;
  int32_t st = copt::fetch_conv(net, in, out, weights, bias, ZNRT_LAYOUT_CHWN, &d);
  if (st != 0) return st;
  const int32_t ch = in->c, ih = in->h, iw = in->w, oh = out->h, ow = out->w, oc = out->c;
  const int32_t kh = weights->h, kw = weights->w, ch4 = ch & ~3;
  const int32_t enabled = static_cast<int32_t>(out->fused);
  const float bound = out->fuse_bound;
  for (int32_t b = 0; b < out->n; ++b) {
    const float* img = d.in + b * image_floats(in);
    float* dst = d.out + b * image_floats(out);
    for (int32_t oy = 0; oy < oh; ++oy)
      for (int32_t ox = 0; ox < ow; ++ox) {
        const int32_t iy0 = oy * p->stride_h - p->pad_top, ix0 = ox * p->stride_w - p->pad_left;
        const int32_t ky0 = iy0 < 0 ? -iy0 : 0, ky1 = iy0 + kh - 1 > ih - 1 ? ih - 1 - iy0 : kh - 1;
        const int32_t kx0 = ix0 < 0 ? -ix0 : 0, kx1 = ix0 + kw - 1 > iw - 1 ? iw - 1 - ix0 : kw - 1;
        float* po = dst + (static_cast<int64_t>(oy) * ow + ox) * oc;
        for (int32_t c = 0; c < ch4; c += 4) {
          float32x4_t acc = d.bias != nullptr ? vld1q_f32(d.bias + c) : vdupq_n_f32(0.0f);
          for (int32_t ky = ky0; ky <= ky1; ++ky)
            for (int32_t kx = kx0; kx <= kx1; ++kx)
              acc = mul_add4(
                  acc, vld1q_f32(img + ((static_cast<int64_t>(iy0 + ky) * iw + ix0 + kx) * ch + c)),
                  vld1q_f32(d.w + (ky * kw + kx) * ch + c));
          vst1q_f32(po + c, act4(acc, enabled, bound));
        }
        for (int32_t c = ch4; c < ch; ++c) {
          float v = 0.0f;
          for (int32_t ky = ky0; ky <= ky1; ++ky)
            for (int32_t kx = kx0; kx <= kx1; ++kx)
              v += img[(static_cast<int64_t>(iy0 + ky) * iw + ix0 + kx) * ch + c] *
                   d.w[(ky * kw + kx) * ch + c];
          if (d.bias != nullptr) v += d.bias[c];
          po[c] = act(v, enabled, bound);
        }
      }
  }
  return 0;
}

int32_t copt_ops_depthwiseconv_nhwc_3x3_s1x1_d8(const char*, znrt_net* net, _vtensor_* in,
                                                _vtensor_* out, _vtensor_* weights, _vtensor_* bias,
                                                const conv_param* p) {
  copt::ConvData d;
  int32_t st = copt::fetch_biased(net, in, out, weights, bias, ZNRT_LAYOUT_CHWN, &d);
  if (st != 0) return st;
  const int64_t pw = static_cast<int64_t>(p->pad_left) + in->w + p->pad_right;
  float* window = copt::alloc_floats(net, 3 * pw * in->c);
  if (window == nullptr) return ZNRT_E_OUT_OF_MEMORY;
  for (int32_t b = 0; b < out->n; ++b)
    dw3x3_rows(window, d.in + b * image_floats(in), d.out + b * image_floats(out), 0, out->h, 1,
               false, in->h, in->w, in->c, out->w, out->c, p->pad_top, p->pad_left, p->pad_right,
               d.w, d.bias, static_cast<int32_t>(out->fused), out->fuse_bound);
  mem_free(net, window);
  return 0;
}

int32_t copt_ops_depthwiseconv_nhwc_3x3_s1x1_d8_V2(const char*, znrt_net* net, _vtensor_* in,
                                                   _vtensor_* out, _vtensor_* weights,
                                                   _vtensor_* bias, const conv_param* p) {
  return dw3x3_tasks<copt_ops_depthwiseconv_nhwc_3x3_s1x1_d8_V2_task>(net, in, out, weights, bias,
                                                                      p, 1);
}

int32_t copt_ops_depthwiseconv_nhwc_3x3_s2x2_d8(const char*, znrt_net* net, _vtensor_* in,
                                                _vtensor_* out, _vtensor_* weights, _vtensor_* bias,
                                                const conv_param* p) {
  return dw3x3_tasks<copt_ops_depthwiseconv_nhwc_3x3_s2x2_d8_task>(net, in, out, weights, bias, p,
                                                                   2);
}
