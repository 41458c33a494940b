// copt_conv_nhwc_ref.cpp: scalar references of the float NHWC convolution kernels (see
// copt_conv_nhwc_ref.h). Each spells out its kernel's summation order literally; padding
// positions read 0 and still add their (zero) product, as the kernels' padded rows do.
#include "impl_copt/ref/copt_conv_nhwc_ref.h"

#include "impl_copt/copt_conv_nhwc_internal.h"

namespace ref {

namespace {

// One call's tensors with the padded-coordinate reads of the references.
struct View {
  copt::ConvData d;
  const conv_param* p;
  int32_t n, ih, iw, ci, oh, ow, co, kh, kw, k;
  bool depthwise_weights;
  int32_t enabled;
  float bound;

  // Image b at row py, column px of the padded image (pad_top rows above, pad_left columns
  // left): 0 outside the input.
  float x(int32_t b, int64_t py, int64_t px, int32_t c) const {
    const int64_t y = py - p->pad_top, xx = px - p->pad_left;
    if (y < 0 || y >= ih || xx < 0 || xx >= iw) return 0.0f;
    return d.in[((static_cast<int64_t>(b) * ih + y) * iw + xx) * ci + c];
  }
  // Input image b at an unpadded position (inside the input).
  float at(int32_t b, int64_t y, int64_t xx, int32_t c) const {
    return d.in[((static_cast<int64_t>(b) * ih + y) * iw + xx) * ci + c];
  }
  float w(int32_t o, int32_t ky, int32_t kx, int32_t c) const {
    if (depthwise_weights) return d.w[(static_cast<int64_t>(ky) * kw + kx) * ci + o];
    return d.w[((static_cast<int64_t>(o) * kh + ky) * kw + kx) * k + c];
  }
  float bias(int32_t o) const { return d.bias != nullptr ? d.bias[o] : 0.0f; }
  float& y(int32_t b, int32_t oy, int32_t ox, int32_t o) const {
    return d.out[((static_cast<int64_t>(b) * oh + oy) * ow + ox) * co + o];
  }
};

int32_t open(znrt_net* net, _vtensor_* in, _vtensor_* out, _vtensor_* weights, _vtensor_* bias,
             const conv_param* p, bool depthwise, View* v) {
  const int32_t st = copt::fetch_conv(net, in, out, weights, bias,
                                      depthwise ? ZNRT_LAYOUT_CHWN : ZNRT_LAYOUT_NHWC, &v->d);
  v->p = p;
  v->n = out->n, v->ih = in->h, v->iw = in->w, v->ci = in->c;
  v->oh = out->h, v->ow = out->w, v->co = out->c;
  v->kh = weights->h, v->kw = weights->w, v->k = weights->c;
  v->depthwise_weights = depthwise;
  v->enabled = static_cast<int32_t>(out->fused);
  v->bound = out->fuse_bound;
  return st;
}

// Opens the tensors and sets every output value of every image to value(v, b, oy, ox, o).
template <class F>
int32_t each_output(znrt_net* net, _vtensor_* in, _vtensor_* out, _vtensor_* weights,
                    _vtensor_* bias, const conv_param* p, bool depthwise, F value) {
  View v;
  if (int32_t st = open(net, in, out, weights, bias, p, depthwise, &v)) return st;
  for (int32_t b = 0; b < v.n; ++b)
    for (int32_t oy = 0; oy < v.oh; ++oy)
      for (int32_t ox = 0; ox < v.ow; ++ox)
        for (int32_t o = 0; o < v.co; ++o) v.y(b, oy, ox, o) = value(v, b, oy, ox, o);
  return 0;
}

// bias + the products of the window at (oy * stride_h, ox * stride_w) of the padded image, in
// the order ky, kx, c (the three-channel, tap-major and 1x1 kernels).
float tap_major(const View& v, int32_t b, int32_t oy, int32_t ox, int32_t o) {
  float s = v.bias(o);
  for (int32_t ky = 0; ky < v.kh; ++ky)
    for (int32_t kx = 0; kx < v.kw; ++kx)
      for (int32_t c = 0; c < v.k; ++c)
        s += v.x(b, static_cast<int64_t>(oy) * v.p->stride_h + ky,
                 static_cast<int64_t>(ox) * v.p->stride_w + kx, c) *
             v.w(o, ky, kx, c);
  return s;
}

// Four lane sums (lane j takes channels c = j mod 4 below k4) and the tail sum of the
// channels from k4 on, over the taps ky, kx in order.
void lane_sums(const View& v, int32_t b, int32_t oy, int32_t ox, int32_t o, int32_t k4,
               float lanes[4], float* tail) {
  lanes[0] = lanes[1] = lanes[2] = lanes[3] = 0.0f;
  *tail = 0.0f;
  for (int32_t ky = 0; ky < v.kh; ++ky)
    for (int32_t kx = 0; kx < v.kw; ++kx)
      for (int32_t c = 0; c < v.k; ++c) {
        const float prod = v.x(b, static_cast<int64_t>(oy) * v.p->stride_h + ky,
                               static_cast<int64_t>(ox) * v.p->stride_w + kx, c) *
                           v.w(o, ky, kx, c);
        if (c < k4)
          lanes[c % 4] += prod;
        else
          *tail += prod;
      }
}

// The three-channel, tap-major and 1x1 kernels: tap_major, then the activation, with the open
// bound capped at 1e8 where the kernel caps it.
int32_t tap_major_ref(znrt_net* net, _vtensor_* in, _vtensor_* out, _vtensor_* weights,
                      _vtensor_* bias, const conv_param* p, bool capped) {
  return each_output(net, in, out, weights, bias, p, false,
                     [capped](const View& v, int32_t b, int32_t oy, int32_t ox, int32_t o) {
                       const float hi = capped ? copt::capped_bound(v.enabled, v.bound) : v.bound;
                       return copt::act(tap_major(v, b, oy, ox, o), v.enabled, hi);
                     });
}

// The 3x3 depthwise kernels: bias + the nine products row by row over the zero-padded window.
int32_t dw3x3_ref(znrt_net* net, _vtensor_* in, _vtensor_* out, _vtensor_* weights, _vtensor_* bias,
                  const conv_param* p, int32_t stride, bool capped) {
  return each_output(net, in, out, weights, bias, p, true,
                     [stride, capped](const View& v, int32_t b, int32_t oy, int32_t ox, int32_t c) {
                       float s = v.bias(c);
                       for (int32_t ky = 0; ky < 3; ++ky)
                         for (int32_t kx = 0; kx < 3; ++kx)
                           s += v.w(c, ky, kx, 0) * v.x(b, static_cast<int64_t>(oy) * stride + ky,
                                                        static_cast<int64_t>(ox) * stride + kx, c);
                       const float hi = capped ? copt::capped_bound(v.enabled, v.bound) : v.bound;
                       return copt::act(s, v.enabled, hi);
                     });
}

}  // namespace

#define COPT_REF(fn)                                                                        \
  int32_t fn(const char*, znrt_net* net, _vtensor_* in, _vtensor_* out, _vtensor_* weights, \
             _vtensor_* bias, const conv_param* p)

COPT_REF(copt_ops_conv_nhwc_generic) {
  return each_output(net, in, out, weights, bias, p, false,
                     [](const View& v, int32_t b, int32_t oy, int32_t ox, int32_t o) {
                       float l[4], tail;
                       lane_sums(v, b, oy, ox, o, v.k & ~3, l, &tail);
                       const float s = o < (v.co & ~3) ? tail + ((l[0] + l[1]) + (l[2] + l[3]))
                                                       : (tail + (l[0] + l[1])) + (l[2] + l[3]);
                       return v.d.bias != nullptr ? s + v.d.bias[o] : s;
                     });
}

COPT_REF(copt_ops_conv_nhwc_common_V4) {
  return each_output(net, in, out, weights, bias, p, false,
                     [](const View& v, int32_t b, int32_t oy, int32_t ox, int32_t o) {
                       float l[4], tail;  // K is a multiple of 4: no tail
                       lane_sums(v, b, oy, ox, o, v.k & ~3, l, &tail);
                       return copt::act(((l[0] + l[1]) + (l[2] + l[3])) + v.bias(o), v.enabled,
                                        v.bound);
                     });
}

COPT_REF(copt_ops_conv_nhwc_3x3_s2x2_ch3_packed_V4) {
  return tap_major_ref(net, in, out, weights, bias, p, true);
}
COPT_REF(copt_ops_conv_nhwc_5x5_s2x2_ch3_packed_V4) {
  return tap_major_ref(net, in, out, weights, bias, p, true);
}

COPT_REF(copt_ops_conv_nhwc_3x3_s1x1_packed_V8) {
  // Kernel row, channel group, kernel column, channel of the group.
  return each_output(net, in, out, weights, bias, p, false,
                     [p](const View& v, int32_t b, int32_t oy, int32_t ox, int32_t o) {
                       float s = v.bias(o);
                       for (int32_t ky = 0; ky < v.kh; ++ky)
                         for (int32_t g = 0; g < v.k / 4; ++g)
                           for (int32_t kx = 0; kx < v.kw; ++kx)
                             for (int32_t i = 0; i < 4; ++i)
                               s += v.x(b, static_cast<int64_t>(oy) * p->stride_h + ky,
                                        static_cast<int64_t>(ox) * p->stride_w + kx, 4 * g + i) *
                                    v.w(o, ky, kx, 4 * g + i);
                       return copt::act(s, v.enabled, v.bound);
                     });
}

COPT_REF(copt_ops_conv_nhwc_packed_V8) {
  return tap_major_ref(net, in, out, weights, bias, p, false);
}

// Channel ranges of the V2 tasks matter: its blocks of four start at a task's first channel.
COPT_REF(copt_ops_conv_nhwc_1x1_s1x1_V2) {
  const int32_t tasks = copt::thread_count(net);
  return each_output(net, in, out, weights, bias, p, false,
                     [tasks](const View& v, int32_t b, int32_t oy, int32_t ox, int32_t o) {
                       const int32_t k4 = v.k >= 4 ? v.k & ~3 : 0;
                       int32_t first = 0, end = 0;
                       for (int32_t t = 0; t < tasks && !(o >= first && o < end); ++t)
                         znrt_split(v.co, tasks, t, &first, &end);
                       float l[4] = {0.0f, 0.0f, 0.0f, 0.0f};
                       for (int32_t c = 0; c < k4; ++c)
                         l[c % 4] += v.at(b, oy, ox, c) * v.w(o, 0, 0, c);
                       float s;
                       if (o < first + ((end - first) & ~3)) {
                         s = k4 > 0 ? (l[0] + l[1]) + (l[2] + l[3]) : 0.0f;
                         s = s + v.bias(o);
                         for (int32_t c = k4; c < v.k; ++c)
                           s += v.at(b, oy, ox, c) * v.w(o, 0, 0, c);
                       } else {
                         s = k4 > 0 ? (l[2] + l[3]) + (l[0] + l[1]) : 0.0f;
                         for (int32_t c = k4; c < v.k; ++c)
                           s += v.at(b, oy, ox, c) * v.w(o, 0, 0, c);
                         if (v.d.bias != nullptr) s += v.d.bias[o];
                       }
                       return copt::act(s, v.enabled, v.bound);
                     });
}

COPT_REF(copt_ops_conv_nhwc_1x1_s1x1_packed) {
  return tap_major_ref(net, in, out, weights, bias, p, false);
}
COPT_REF(copt_ops_conv_nhwc_1x1_s1x1_packed_V8_0) {
  return tap_major_ref(net, in, out, weights, bias, p, false);
}
COPT_REF(copt_ops_conv_nhwc_1x1_s1x1_packed_V8_1) {
  return tap_major_ref(net, in, out, weights, bias, p, true);
}

COPT_REF(copt_ops_depthwiseconv_nhwc_generic) {
  // Taps outside the input are skipped; vector-block channels start at the bias.
  return each_output(
      net, in, out, weights, bias, p, true,
      [p](const View& v, int32_t b, int32_t oy, int32_t ox, int32_t c) {
        const bool block = c < (v.ci & ~3);
        float s = block ? v.bias(c) : 0.0f;
        for (int32_t ky = 0; ky < v.kh; ++ky)
          for (int32_t kx = 0; kx < v.kw; ++kx) {
            const int64_t iy = static_cast<int64_t>(oy) * p->stride_h - p->pad_top + ky;
            const int64_t ix = static_cast<int64_t>(ox) * p->stride_w - p->pad_left + kx;
            if (iy < 0 || iy >= v.ih || ix < 0 || ix >= v.iw) continue;
            s += v.at(b, iy, ix, c) * v.w(c, ky, kx, 0);
          }
        if (!block && v.d.bias != nullptr) s += v.d.bias[c];
        return copt::act(s, v.enabled, v.bound);
      });
}

COPT_REF(copt_ops_depthwiseconv_nhwc_3x3_s1x1_d8) {
  return dw3x3_ref(net, in, out, weights, bias, p, 1, false);
}
COPT_REF(copt_ops_depthwiseconv_nhwc_3x3_s1x1_d8_V2) {
  return dw3x3_ref(net, in, out, weights, bias, p, 1, true);
}
COPT_REF(copt_ops_depthwiseconv_nhwc_3x3_s2x2_d8) {
  return dw3x3_ref(net, in, out, weights, bias, p, 2, false);
}

#undef COPT_REF

}  // namespace ref
