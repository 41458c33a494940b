// copt_conv_nhwc.cpp: the float NHWC convolution dispatcher copt_ops_conv_nhwc (prepare-pass
// marks, the layer checks, the routing table), the generic direct kernel that takes every shape,
// the four-channel task kernel copt_ops_conv_nhwc_common_V4, and the helpers the family shares.
// Read copt_conv_nhwc_internal.h first.
#include <string.h>

#include "impl_copt/copt_conv_nhwc_internal.h"
#include "impl_copt/copt_kernels.h"
#include "znrt/znrt_internal.h"
#include "znrt/znrt_numeric.h"

namespace copt {

int32_t fetch_failure(const znrt_net* net) {
  return net->status < 0 ? net->status : ZNRT_E_OUT_OF_MEMORY;
}

int32_t fetch_conv(znrt_net* net, _vtensor_* in, _vtensor_* out, _vtensor_* weights,
                   _vtensor_* bias, uint32_t weight_layout, ConvData* d) {
  d->in = f32(in, ZNRT_LAYOUT_NHWC, 0);
  d->out = f32(out, ZNRT_LAYOUT_NHWC, 1);
  d->w = f32(weights, weight_layout, 0);
  d->bias = bias != nullptr ? f32(bias, ZNRT_LAYOUT_NCHW, 0) : nullptr;
  if (d->in == nullptr || d->out == nullptr || d->w == nullptr ||
      (bias != nullptr && d->bias == nullptr))
    return fetch_failure(net);
  return 0;
}

int32_t fetch_biased(znrt_net* net, _vtensor_* in, _vtensor_* out, _vtensor_* weights,
                     _vtensor_* bias, uint32_t weight_layout, ConvData* d) {
  if (bias == nullptr) return ZNRT_E_INVALID_ARG;
  return fetch_conv(net, in, out, weights, bias, weight_layout, d);
}

float* alloc_floats(znrt_net* net, int64_t count, int64_t slack_bytes) {
  const int64_t bytes = count * 4 + slack_bytes;
  if (count < 0 || bytes <= 0 || bytes > 0x7FFFFFFF) return nullptr;
  return static_cast<float*>(mem_alloc(net, static_cast<int32_t>(bytes)));
}

ReadImage::ReadImage(znrt_net* net, const _vtensor_* in, const conv_param* p)
    : net_(net), in_(in), p_(p) {
  width_ = p->pad_left + in->w + p->pad_right;
  height_ = p->pad_top + in->h + p->pad_bottom;
  padded_ = p->pad_top > 0 || p->pad_left > 0 || p->pad_bottom > 0 || p->pad_right > 0;
  if (!padded_) {
    width_ = in->w;
    height_ = in->h;
    return;
  }
  buffer_ = alloc_floats(net, static_cast<int64_t>(in->c) * width_ * height_);
  ok_ = buffer_ != nullptr;
}

ReadImage::~ReadImage() { mem_free(net_, buffer_); }

const float* ReadImage::image(const float* src, int32_t b) {
  const float* img = src + static_cast<int64_t>(b) * in_->h * in_->w * in_->c;
  if (!padded_) return img;
  // Every image is padded on its own: one buffer, refilled per image.
  pad_image(img, buffer_, in_->w, in_->h, in_->c, p_->pad_left, p_->pad_right, p_->pad_top,
            p_->pad_bottom);
  return buffer_;
}

int32_t open_padded(znrt_net* net, _vtensor_* in, _vtensor_* out, _vtensor_* weights,
                    _vtensor_* bias, const ReadImage& read, ConvData* d) {
  const int32_t st = fetch_biased(net, in, out, weights, bias, ZNRT_LAYOUT_NHWC, d);
  if (st != 0) return st;
  return read.ok() ? 0 : ZNRT_E_OUT_OF_MEMORY;
}

}  // namespace copt

using copt::act;
using copt::act4;
using copt::mul_add4;

namespace {

bool is_kernel(const conv_param* p, int32_t k) { return p->kernel_h == k && p->kernel_w == k; }
bool is_stride(const conv_param* p, int32_t s) { return p->stride_h == s && p->stride_w == s; }

// Raises the registry's largest weight count (every pass, so that the scratch the 1x1 kernels
// take in a run already covers every layer of the net).
void raise_weight_count(znrt_net* net, const _vtensor_* weights) {
  if (net->backend_state == nullptr || net->backend_state->thread_groups == nullptr) return;
  const int64_t count = static_cast<int64_t>(weights->n) * weights->c * weights->h * weights->w;
  ZNRT::thread_groups* g = net->backend_state->thread_groups;
  if (count <= 0x7FFFFFFF && count > g->largest_weight_count)
    g->largest_weight_count = static_cast<int32_t>(count);
}

// Layers whose run-time kernel applies the fused activation.
bool marks_output(const _vtensor_* in, const _vtensor_* out, const conv_param* p, bool has_bias,
                  bool depthwise) {
  if (depthwise) return p->dilation_h <= 1 && p->dilation_w <= 1;  // a refused layer stays open
  if (is_kernel(p, 1) && is_stride(p, 1)) return true;
  if (in->c == 3 && out->c % 4 == 0 && out->w % 4 == 0 && has_bias && is_stride(p, 2) &&
      (is_kernel(p, 3) || is_kernel(p, 5)))
    return true;
  return in->c % 4 == 0 && out->c % 4 == 0 && has_bias && out->w % 2 == 0;
}

int32_t refuse(const char* name, const char* why, const _vtensor_* in, const _vtensor_* out,
               int32_t status) {
  znrt_log(ZNRT_LOG_ERROR, 0, "impl_copt/copt_conv_nhwc", "copt_ops_conv_nhwc", __LINE__,
           "%s: %s: (%d, %d, %d, %d) -> (%d, %d, %d, %d)", name != nullptr ? name : "", why, in->n,
           in->c, in->h, in->w, out->n, out->c, out->h, out->w);
  return status;
}

// Shapes the kernels can compute without reading or writing outside a buffer; each refusal
// logs one line. Pinned behaviours stay: dilation of a plain layer is not read.
int32_t check_layer(const char* name, const _vtensor_* in, const _vtensor_* out, const _vtensor_* w,
                    const _vtensor_* bias, const conv_param* p, bool depthwise) {
  size_t count;
  if (!znrt_detail::element_count64(in->n, in->c, in->h, in->w, &count) ||
      !znrt_detail::element_count64(out->n, out->c, out->h, out->w, &count) ||
      !znrt_detail::element_count64(w->n, w->c, w->h, w->w, &count))
    return refuse(name, "bad dimensions", in, out, ZNRT_E_INVALID_ARG);
  if (p->stride_h < 1 || p->stride_w < 1 || p->pad_top < 0 || p->pad_left < 0 ||
      p->pad_bottom < 0 || p->pad_right < 0 || p->kernel_h != w->h || p->kernel_w != w->w ||
      w->h < 1 || w->w < 1)
    return refuse(name, "bad window, stride or padding", in, out, ZNRT_E_INVALID_ARG);
  if (in->n < out->n) return refuse(name, "fewer input images", in, out, ZNRT_E_INVALID_ARG);
  const bool weights_fit = depthwise ? (w->n == in->c && w->c == 1 && out->c == in->c)
                                     : (w->n == out->c && w->c == in->c);
  if (!weights_fit)
    return refuse(name,
                  depthwise ? "weights do not match a depthwise layer"
                            : "weights do not match the channels (grouped layers are "
                              "not provided for)",
                  in, out, ZNRT_E_INVALID_ARG);
  if (bias != nullptr) {
    size_t bias_count = 0;
    if (!znrt_detail::element_count64(bias->n, bias->c, bias->h, bias->w, &bias_count) ||
        bias_count < static_cast<size_t>(out->c))
      return refuse(name, "bias shorter than the output channels", in, out, ZNRT_E_INVALID_ARG);
  }
  const int64_t rows = static_cast<int64_t>(p->pad_top) + in->h + p->pad_bottom;
  const int64_t cols = static_cast<int64_t>(p->pad_left) + in->w + p->pad_right;
  if ((out->h > 0 && static_cast<int64_t>(out->h - 1) * p->stride_h + w->h > rows) ||
      (out->w > 0 && static_cast<int64_t>(out->w - 1) * p->stride_w + w->w > cols))
    return refuse(name, "output larger than the padded input allows", in, out, ZNRT_E_INVALID_ARG);
  const int64_t padded = static_cast<int64_t>(in->c) * rows * cols;
  if (padded * 4 > 0x7FFFFFFF)
    return refuse(name, "padded input too large", in, out, ZNRT_E_INVALID_ARG);
  return 0;
}

}  // namespace

// The routing table of the run pass: the first matching row wins.
copt::ConvKernel copt::conv_nhwc_route(const char* name, const _vtensor_* in, const _vtensor_* out,
                                       const conv_param* p, bool has_bias, bool depthwise,
                                       int32_t* refusal) {
  *refusal = 0;
  if (depthwise) {
    if (p->dilation_w > 1 || p->dilation_h > 1) {
      znrt_log(ZNRT_LOG_WARNING, 0, "impl_copt/copt_conv_nhwc", "copt_ops_conv_nhwc", 2993,
               "depthwiseconv dilw>1 || dilh > 1 is not implemented yet, please contact the "
               "engine maintainers!");
      // Reported, not passed off as a success with an unwritten output.
      *refusal = ZNRT_E_ARG_NOT_IMPLEMENTED;
      return nullptr;
    }
    return copt_ops_depthwiseconv_nhwc;
  }
  const int32_t ci = in->c, co = out->c, ow = out->w, oh = out->h;
  if (is_kernel(p, 1) && is_stride(p, 1)) {
    // The 1x1 kernels take output pixel p from input pixel p.
    if (in->h != oh || in->w != ow) {
      *refusal = refuse(name, "1x1 layer with padding", in, out, ZNRT_E_ARG_NOT_IMPLEMENTED);
      return nullptr;
    }
    if (ci % 4 == 0 && co % 8 == 0 && has_bias && (static_cast<int64_t>(oh) * ow) % 4 == 0)
      return ow >= 17 && oh >= 17 ? copt_ops_conv_nhwc_1x1_s1x1_packed_V8_0
                                  : copt_ops_conv_nhwc_1x1_s1x1_packed_V8_1;
    if (ci % 4 == 0 && co % 4 == 0 && has_bias && ow % 4 == 0)
      return copt_ops_conv_nhwc_1x1_s1x1_packed;
    return copt_ops_conv_nhwc_1x1_s1x1_V2;
  }
  if (ci == 3) {
    if (co % 4 == 0 && ow % 4 == 0 && is_stride(p, 2) && has_bias) {
      if (is_kernel(p, 3)) return copt_ops_conv_nhwc_3x3_s2x2_ch3_packed_V4;
      if (is_kernel(p, 5)) return copt_ops_conv_nhwc_5x5_s2x2_ch3_packed_V4;
    }
    return copt_ops_conv_nhwc_generic;
  }
  if (ci % 4 == 0 && co % 8 == 0 && ow % 4 == 0 && has_bias)
    return is_stride(p, 1) && is_kernel(p, 3) ? copt_ops_conv_nhwc_3x3_s1x1_packed_V8
                                              : copt_ops_conv_nhwc_packed_V8;
  if (ci % 4 == 0 && co % 4 == 0 && has_bias && ow % 2 == 0) return copt_ops_conv_nhwc_common_V4;
  return copt_ops_conv_nhwc_generic;
}

int32_t copt_ops_conv_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                           _vtensor_* weights, _vtensor_* bias, const conv_param* param) {
  if (net == nullptr) return ZNRT_E_NULL_ARG;
  const bool prepare = znrt_kernel_enter(net);
  if (in == nullptr || out == nullptr || weights == nullptr || param == nullptr)
    return znrt_detail::report_null_argument(__FILE__, __func__, __LINE__);
  raise_weight_count(net, weights);
  const bool depthwise = znrt_is_depthwise(param, in);
  if (!prepare) {
    const int32_t st = check_layer(name, in, out, weights, bias, param, depthwise);
    if (st != 0) return st;
    if (element_count(out) == 0) return 0;
  }
  copt::ConvData d;
  const int32_t st = copt::fetch_conv(net, in, out, weights, bias,
                                      depthwise ? ZNRT_LAYOUT_CHWN : ZNRT_LAYOUT_NHWC, &d);
  if (st != 0) return st;
  if (prepare) {
    if (marks_output(in, out, param, bias != nullptr, depthwise)) znrt_mark_fusable(out);
    return 0;
  }
  int32_t refusal = 0;
  copt::ConvKernel k =
      copt::conv_nhwc_route(name, in, out, param, bias != nullptr, depthwise, &refusal);
  if (k == nullptr) return refusal;
  return k(name, net, in, out, weights, bias, param);
}

// ---- Generic kernel ----------------------------------------------------------------------------
// Per output pixel and channel: a 4-lane partial sum (lane j takes channels k = j mod 4 below
// K rounded down to 4) and a tail sum of the channels from there to K, both over the taps in the
// order ky, kx, channel; blocks of four output channels finish as
// tail + ((l0 + l1) + (l2 + l3)), single channels as (tail + (l0 + l1)) + (l2 + l3); then the
// bias. Both orders are kept on purpose: the two forms differ in the last bit.

namespace {

struct GenericSums {
  float32x4_t lanes;
  float tail;
};

inline GenericSums generic_sums(const float* px0, const float* w0, int32_t row_step, int32_t kh,
                                int32_t kw, int32_t k) {
  const int32_t k4 = k & ~3;
  float32x4_t acc = vdupq_n_f32(0.0f);
  float tail = 0.0f;
  for (int32_t ky = 0; ky < kh; ++ky)
    for (int32_t kx = 0; kx < kw; ++kx) {
      const float* x = px0 + ky * row_step + kx * k;
      const float* w = w0 + (ky * kw + kx) * k;
      for (int32_t c = 0; c < k4; c += 4) acc = mul_add4(acc, vld1q_f32(x + c), vld1q_f32(w + c));
      for (int32_t c = k4; c < k; ++c) tail += x[c] * w[c];
    }
  return {acc, tail};
}

// generic_sums of N filters over the same window at once: each sum takes its products in the
// order generic_sums does (the same bytes); the window is read once for all N, and the N
// independent sums keep the adds from waiting on each other.
template <int N>
inline void generic_sums_n(const float* px0, const float* w0, int64_t filter, int32_t row_step,
                           int32_t kh, int32_t kw, int32_t k, GenericSums s[N]) {
  const int32_t k4 = k & ~3;
  float32x4_t a[N];
  float t[N];
  const float* f[N];
  // The loops over the N filters are unrolled so that the sums stay in registers.
#pragma GCC unroll 8
  for (int32_t n = 0; n < N; ++n) a[n] = vdupq_n_f32(0.0f), t[n] = 0.0f, f[n] = w0 + n * filter;
  for (int32_t ky = 0; ky < kh; ++ky)
    for (int32_t kx = 0; kx < kw; ++kx) {
      const float* x = px0 + ky * row_step + kx * k;
      const int32_t at = (ky * kw + kx) * k;
      for (int32_t c = 0; c < k4; c += 4) {
        const float32x4_t xv = vld1q_f32(x + c);
#pragma GCC unroll 8
        for (int32_t n = 0; n < N; ++n) a[n] = mul_add4(a[n], xv, vld1q_f32(f[n] + at + c));
      }
      for (int32_t c = k4; c < k; ++c)
#pragma GCC unroll 8
        for (int32_t n = 0; n < N; ++n) t[n] += x[c] * f[n][at + c];
    }
#pragma GCC unroll 8
  for (int32_t n = 0; n < N; ++n) s[n] = {a[n], t[n]};
}

// One block of four output channels from its sums: tail + ((l0 + l1) + (l2 + l3)), then the bias.
inline void generic_store4(const GenericSums s[4], const float* bias, float* dst) {
  const float tails[4] = {s[0].tail, s[1].tail, s[2].tail, s[3].tail};
  float32x4_t v =
      vaddq_f32(vld1q_f32(tails), copt::reduce4x4(s[0].lanes, s[1].lanes, s[2].lanes, s[3].lanes));
  if (bias != nullptr) v = vaddq_f32(v, vld1q_f32(bias));
  vst1q_f32(dst, v);
}

}  // namespace

int32_t copt_ops_conv_nhwc_generic(const char*, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                   _vtensor_* weights, _vtensor_* bias, const conv_param* p) {
  copt::ConvData d;
  int32_t st = copt::fetch_conv(net, in, out, weights, bias, ZNRT_LAYOUT_NHWC, &d);
  if (st != 0) return st;
  copt::ReadImage read(net, in, p);
  if (!read.ok()) return ZNRT_E_OUT_OF_MEMORY;
  const int32_t ci = in->c, k = weights->c, co = out->c, oh = out->h, ow = out->w;
  const int32_t kh = weights->h, kw = weights->w, co4 = co & ~3;
  const int32_t row_step = read.width() * ci;
  const int64_t filter = static_cast<int64_t>(kh) * kw * k;
  for (int32_t b = 0; b < out->n; ++b) {
    const float* img = read.image(d.in, b);
    float* dst = d.out + static_cast<int64_t>(b) * oh * ow * co;
    for (int32_t y = 0; y < oh; ++y)
      for (int32_t x = 0; x < ow; ++x, dst += co) {
        const float* px0 = img + (static_cast<int64_t>(y) * p->stride_h * read.width() +
                                  static_cast<int64_t>(x) * p->stride_w) *
                                     ci;
        int32_t o = 0;
        for (; o + 8 <= co4; o += 8) {
          GenericSums s[8];
          generic_sums_n<8>(px0, d.w + o * filter, filter, row_step, kh, kw, k, s);
          generic_store4(s, d.bias != nullptr ? d.bias + o : nullptr, dst + o);
          generic_store4(s + 4, d.bias != nullptr ? d.bias + o + 4 : nullptr, dst + o + 4);
        }
        for (; o < co4; o += 4) {
          GenericSums s[4];
          generic_sums_n<4>(px0, d.w + o * filter, filter, row_step, kh, kw, k, s);
          generic_store4(s, d.bias != nullptr ? d.bias + o : nullptr, dst + o);
        }
        for (int32_t o = co4; o < co; ++o) {
          GenericSums s = generic_sums(px0, d.w + o * filter, row_step, kh, kw, k);
          float v = (s.tail + (vgetq_lane_f32(s.lanes, 0) + vgetq_lane_f32(s.lanes, 1))) +
                    (vgetq_lane_f32(s.lanes, 2) + vgetq_lane_f32(s.lanes, 3));
          dst[o] = d.bias != nullptr ? v + d.bias[o] : v;
        }
      }
  }
  return 0;
}

// ---- Four-channel kernel -----------------------------------------------------------------------
// Two output pixels by four output channels per step (eight 4-lane accumulators from zero, taps
// ky, kx, channel groups of four); each accumulator ends as (l0 + l1) + (l2 + l3), then the bias
// vector and the fused activation. Needs K, C_in and C_out multiples of 4 and an even width.

class copt_ops_conv_nhwc_common_V4_task : public ZNRT::Task, public copt::RowTaskFields {
 public:
  void Run() override {
    const int32_t co4 = out_c & ~3;
    const int64_t filter = static_cast<int64_t>(kernel_h) * kernel_w * k;
    for (int32_t y = first_row; y < end_row; ++y)
      for (int32_t x = 0; x < out_w; x += 2) {
        const float* px[2];
        for (int32_t p = 0; p < 2; ++p)
          px[p] = in + (static_cast<int64_t>(y) * stride_h * row_width +
                        static_cast<int64_t>(x + p) * stride_w) *
                           in_c;
        for (int32_t o = 0; o < co4; o += 4) {
          // Pixel p, output channel o + j: a<p><j> (named: see Tile8x4).
          float32x4_t a00 = vdupq_n_f32(0.0f), a01 = a00, a02 = a00, a03 = a00;
          float32x4_t a10 = a00, a11 = a00, a12 = a00, a13 = a00;
          const float* wo = w + o * filter;
          for (int32_t ky = 0; ky < kernel_h; ++ky)
            for (int32_t kx = 0; kx < kernel_w; ++kx) {
              const int64_t tap = (static_cast<int64_t>(ky) * row_width + kx) * in_c;
              const float* wt = wo + (ky * kernel_w + kx) * k;
              for (int32_t c = 0; c + 4 <= k; c += 4) {
                const float32x4_t x0 = vld1q_f32(px[0] + tap + c);
                const float32x4_t x1 = vld1q_f32(px[1] + tap + c);
                const float32x4_t w0 = vld1q_f32(wt + c), w1 = vld1q_f32(wt + filter + c);
                const float32x4_t w2 = vld1q_f32(wt + 2 * filter + c);
                const float32x4_t w3 = vld1q_f32(wt + 3 * filter + c);
                a00 = mul_add4(a00, x0, w0);
                a01 = mul_add4(a01, x0, w1);
                a02 = mul_add4(a02, x0, w2);
                a03 = mul_add4(a03, x0, w3);
                a10 = mul_add4(a10, x1, w0);
                a11 = mul_add4(a11, x1, w1);
                a12 = mul_add4(a12, x1, w2);
                a13 = mul_add4(a13, x1, w3);
              }
            }
          const float32x4_t b4 = vld1q_f32(bias + o);
          const float32x4_t v0 = copt::reduce4x4(a00, a01, a02, a03);
          const float32x4_t v1 = copt::reduce4x4(a10, a11, a12, a13);
          float* dst = out + (static_cast<int64_t>(y) * out_w + x) * out_c + o;
          vst1q_f32(dst, act4(vaddq_f32(v0, b4), act_enabled, act_bound));
          vst1q_f32(dst + out_c, act4(vaddq_f32(v1, b4), act_enabled, act_bound));
        }
      }
  }
};

int32_t copt_ops_conv_nhwc_common_V4(const char*, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                     _vtensor_* weights, _vtensor_* bias, const conv_param* p) {
  copt::ConvData d;
  copt::ReadImage read(net, in, p);
  const int32_t st = copt::open_padded(net, in, out, weights, bias, read, &d);
  if (st != 0) return st;
  return copt::run_row_tasks<copt_ops_conv_nhwc_common_V4_task>(net, in, out, weights, p, d, read,
                                                                d.w);
}
