// qopt_conv.cpp: the 8-bit convolution dispatcher qopt_ops_conv_nhwc (prepare pass: weight
// layouts and fusion marks; run pass: the choice among the kernels of qopt_conv_kernels.inc),
// the generic kernel that takes every shape the others refuse, and what all of them share:
// the layer check, the opened layer and per-call scratch.
#include "impl_qopt/qopt_conv_internal.h"

namespace {

const qopt_conv_entry kEntries[] = {
#define QOPT_CONV_KERNEL(name, fused) {#name, &name, &ref::name, fused},
#include "impl_qopt/qopt_conv_kernels.inc"
#undef QOPT_CONV_KERNEL
};
static_assert(sizeof(kEntries) / sizeof(kEntries[0]) == QOPT_CONV_ID_COUNT, "one row per id");

const char* Name(const char* layer) { return layer != nullptr ? layer : ""; }

int64_t Count(const _vtensor_* t) { return static_cast<int64_t>(t->n) * t->c * t->h * t->w; }

}  // namespace

const qopt_conv_entry& qopt_conv_entry_of(qopt_conv_id id) { return kEntries[id]; }

// ---- Choices ---------------------------------------------------------------------------------

bool qopt_is_pointwise(const conv_param* p) {
  return p->kernel_w == 1 && p->kernel_h == 1 && p->pad_top == 0 && p->pad_left == 0 &&
         p->pad_bottom == 0 && p->pad_right == 0;
}

qopt_conv_id qopt_conv_pick(const _vtensor_* in, const _vtensor_* out, const _vtensor_* bias,
                            const conv_param* p) {
  if (znrt_is_depthwise(p, in)) return QOPT_CONV_ID_qopt_ops_depthwiseconv_nhwc;
  if (qopt_is_pointwise(p)) return QOPT_CONV_ID_qopt_ops_conv_nhwc_1x1;
  const int32_t IC = in->c, OC = out->c, OH = out->h, OW = out->w;
  const int32_t KH = p->kernel_h, KW = p->kernel_w, SH = p->stride_h, SW = p->stride_w;
  const bool has_bias = bias != nullptr;
  if (p->dilation_h == 1 && p->dilation_w == 1 && has_bias && IC == 3) {
    if (KW == 3 && KH == 3 && SW == 1 && SH == 1 && OW % 8 == 0 && OC == 3)
      return QOPT_CONV_ID_qopt_ops_directconv_nhwc_3x3_s1x1_ch3_ch3;
    if (KW == 3 && KH == 3 && SW == 2 && SH == 2 && OW % 4 == 0 && OC % 4 == 0)
      return QOPT_CONV_ID_qopt_ops_directconv_nhwc_3x3_s2x2_ch3;
    if (KW == 1 && KH == 5 && SW == 1 && SH == 2 && OW % 4 == 0 && OC % 8 == 0)
      return QOPT_CONV_ID_qopt_ops_directconv_nhwc_1x5_s1x2_ch3;
    if (KW == 1 && KH == 3 && SW == 1 && SH == 2 && OW % 4 == 0 && OC % 8 == 0)
      return QOPT_CONV_ID_qopt_ops_directconv_nhwc_1x3_s1x2_ch3;
    if (KW == 5 && KH == 5 && SW == 2 && SH == 2 && OW % 4 == 0 && OC % 4 == 0)
      return QOPT_CONV_ID_qopt_ops_directconv_nhwc_5x5_s2x2_ch3;
  }
  if (IC % 4 != 0) return QOPT_CONV_ID_qopt_ops_conv_nhwc_generic;
  if (OC % 8 == 0) {
    if (OW % 4 == 0 && SH == 1 && SW == 1 && has_bias && KW == 3 && KH == 3)
      return QOPT_CONV_ID_qopt_ops_conv_nhwc_3x3_s1x1_packed_n8_c4_w4;
    if (!has_bias) return QOPT_CONV_ID_qopt_ops_conv_nhwc_generic;
    if (OH == 1 && OW == 1 && SH == 1 && SW == 1)
      return QOPT_CONV_ID_qopt_ops_conv_nhwc_packed_n8_c4_h1_w1;
    if (KH == 1) return QOPT_CONV_ID_qopt_ops_conv_nhwc_Xx1_packed_n8_c4;
    return QOPT_CONV_ID_qopt_ops_conv_nhwc_packed_n8_c4;
  }
  if (OC % 4 == 0 && has_bias && OW % 4 == 0)
    return QOPT_CONV_ID_qopt_ops_conv_nhwc_packed_n4_c4_w4;
  if (has_bias) return QOPT_CONV_ID_qopt_ops_conv_nhwc_packed_c4;
  return QOPT_CONV_ID_qopt_ops_conv_nhwc_generic;
}

qopt_conv_id qopt_depthwise_pick(const _vtensor_* in, const _vtensor_* bias, const conv_param* p) {
  const bool has_bias = bias != nullptr;
  if (in->c % 8 == 0 && p->kernel_w == 3) {
    if (p->kernel_h == 3 && p->stride_w == 1 && has_bias && p->stride_h == 1)
      return QOPT_CONV_ID_qopt_ops_depthwiseconv_nhwc_3x3_s1x1_d8;
    if (p->kernel_h == 3 && p->stride_w == 2 && has_bias && p->stride_h == 2)
      return QOPT_CONV_ID_qopt_ops_depthwiseconv_nhwc_3x3_s2x2_d8;
  }
  return QOPT_CONV_ID_qopt_ops_depthwiseconv_nhwc_generic;
}

qopt_conv_id qopt_conv_1x1_pick(const _vtensor_* in, const _vtensor_* out, const _vtensor_* bias,
                                const conv_param* p) {
  const int32_t IC = in->c, OC = out->c;
  const int64_t pixels = static_cast<int64_t>(out->h) * out->w;
  const bool has_bias = bias != nullptr;
  const bool s1 = p->stride_w == 1 && p->stride_h == 1;
  if (IC % 4 == 0 && OC % 8 == 0 && pixels % 4 == 0 && s1 && has_bias)
    return QOPT_CONV_ID_qopt_ops_conv_nhwc_1x1_s1x1_packed_n8_c4_w4_0;
  if (OC % 4 == 0) {
    if (s1 && has_bias) return QOPT_CONV_ID_qopt_ops_conv_nhwc_1x1_s1x1_packed_n4;
    if (IC == 3 && out->w % 4 == 0 && p->stride_w == 2 && has_bias && p->stride_h == 2)
      return QOPT_CONV_ID_qopt_ops_conv_nhwc_1x1_s2x2_packed_n4_w4_ch3;
  }
  return QOPT_CONV_ID_qopt_ops_conv_nhwc_1x1_s1x1_common;
}

qopt_conv_id qopt_conv_leaf_pick(const _vtensor_* in, const _vtensor_* out, const _vtensor_* bias,
                                 const conv_param* p) {
  const qopt_conv_id id = qopt_conv_pick(in, out, bias, p);
  if (id == QOPT_CONV_ID_qopt_ops_depthwiseconv_nhwc) return qopt_depthwise_pick(in, bias, p);
  if (id == QOPT_CONV_ID_qopt_ops_conv_nhwc_1x1) return qopt_conv_1x1_pick(in, out, bias, p);
  return id;
}

// ---- Layer check, opening, scratch -------------------------------------------------------------

int32_t qopt_conv_check(const char* layer, const _vtensor_* in, const _vtensor_* out,
                        const _vtensor_* w, const _vtensor_* b, const conv_param* p) {
  if (in == nullptr || out == nullptr || w == nullptr || p == nullptr) {
    ZNRT_LOGE("%s: convolution without input, output, weights or parameters", Name(layer));
    return ZNRT_E_INVALID_ARG;
  }
  const bool dw = znrt_is_depthwise(p, in);
  const int32_t KH = p->kernel_h, KW = p->kernel_w;
  bool ok = in->n >= 0 && in->c >= 1 && in->h >= 1 && in->w >= 1 && out->n >= 0 && out->c >= 0 &&
            out->h >= 0 && out->w >= 0 && out->n <= in->n && KH >= 1 && KW >= 1 &&
            p->stride_h >= 1 && p->stride_w >= 1 && p->pad_top >= 0 && p->pad_left >= 0 &&
            p->pad_bottom >= 0 && p->pad_right >= 0 && w->h == KH && w->w == KW;
  ok = ok &&
       (dw ? (w->n == in->c && w->c == 1 && out->c == in->c) : (w->n == out->c && w->c == in->c));
  ok = ok && (b == nullptr || Count(b) >= out->c);
  ok = ok && Count(in) <= INT32_MAX && Count(out) <= INT32_MAX && Count(w) <= INT32_MAX;
  if (ok && out->n > 0 && out->c > 0 && out->h > 0 && out->w > 0) {
    // Every window of every output pixel inside the padded input.
    const int64_t Hp = int64_t{p->pad_top} + in->h + p->pad_bottom;
    const int64_t Wp = int64_t{p->pad_left} + in->w + p->pad_right;
    ok = Hp >= KH && Wp >= KW && out->h <= (Hp - KH) / p->stride_h + 1 &&
         out->w <= (Wp - KW) / p->stride_w + 1 && Hp * Wp * in->c <= INT32_MAX;
  }
  if (!ok) {
    ZNRT_LOGE(
        "%s: convolution %dx%dx%d -> %dx%dx%d with weights %dx%dx%dx%d, kernel %dx%d, "
        "stride %dx%d, pads %d %d %d %d does not fit",
        Name(layer), in->h, in->w, in->c, out->h, out->w, out->c, w->n, w->c, w->h, w->w, KH, KW,
        p->stride_h, p->stride_w, p->pad_top, p->pad_left, p->pad_bottom, p->pad_right);
    return ZNRT_E_INVALID_ARG;
  }
  return 0;
}

int32_t qopt_conv_open(const char* layer, znrt_net* net, _vtensor_* in, _vtensor_* out,
                       _vtensor_* w, _vtensor_* b, const conv_param* p, qopt_conv_layer* L) {
  int32_t st = qopt_conv_check(layer, in, out, w, b, p);
  if (st != 0) return st;
  (void)net;
  L->n = out->n;
  L->H = in->h, L->W = in->w, L->C = in->c;
  L->OC = out->c, L->OH = out->h, L->OW = out->w;
  L->KH = w->h, L->KW = w->w, L->CW = w->c;
  L->pt = p->pad_top, L->pl = p->pad_left, L->pb = p->pad_bottom, L->pr = p->pad_right;
  L->sh = p->stride_h, L->sw = p->stride_w;
  L->Hp = L->pt + L->H + L->pb, L->Wp = L->pl + L->W + L->pr;
  L->zi = in->zero_point, L->zw = w->zero_point, L->zo = out->out_zero_point;
  L->empty = L->n == 0 || L->OC == 0 || L->OH == 0 || L->OW == 0;
  if (L->empty) return 0;
  const float M = (w->scale * in->scale) / out->out_scale;
  st = gemm_quantize_multiplier_smaller_than_one(&L->q, &L->s, M);
  if (st != 0) return st;
  L->in = u8(in, 2, 0);
  L->w = u8(w, znrt_is_depthwise(p, in) ? 6 : 2, 0);
  L->bias = b != nullptr ? i32(b, 1, 0) : nullptr;
  L->out = u8(out, 2, 1);
  if (L->in == nullptr || L->w == nullptr || L->out == nullptr || (b != nullptr && !L->bias)) {
    ZNRT_LOGE("%s: no buffer for the convolution's tensors", Name(layer));
    return ZNRT_E_OUT_OF_MEMORY;
  }
  L->act = qopt_act_of(out);
  return 0;
}

int32_t qopt_conv_refuse(const char* layer, const char* kernel) {
  ZNRT_LOGE("%s: %s cannot take this layer", Name(layer), kernel);
  return ZNRT_E_INVALID_ARG;
}

qopt_scratch::qopt_scratch(znrt_net* net, int64_t bytes) : net_(net) {
  if (net != nullptr && bytes > 0 && bytes <= INT32_MAX)
    ptr_ = mem_alloc(net, static_cast<int32_t>(bytes));
}

qopt_scratch::~qopt_scratch() {
  if (ptr_ != nullptr) mem_free(net_, ptr_);
}

// ---- Dispatcher --------------------------------------------------------------------------------

int32_t qopt_ops_conv_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                           _vtensor_* weights, _vtensor_* bias, const conv_param* param) {
  const bool prepare = znrt_kernel_enter(net);
  const int32_t st = qopt_conv_check(name, in, out, weights, bias, param);
  if (st != 0) return st;
  if (!prepare)
    return qopt_conv_entry_of(qopt_conv_pick(in, out, bias, param))
        .fn(name, net, in, out, weights, bias, param);
  // Prepare pass: the layouts every kernel reads, so the weights are converted once, here.
  const bool dw = znrt_is_depthwise(param, in);
  const bool out_empty = Count(out) == 0;
  if (u8(weights, dw ? 6 : 2, 0) == nullptr || (bias != nullptr && !i32(bias, 1, 0)) ||
      u8(in, 2, 0) == nullptr || (!out_empty && u8(out, 2, 1) == nullptr)) {
    ZNRT_LOGE("%s: no buffer for the convolution's tensors", Name(name));
    return ZNRT_E_OUT_OF_MEMORY;
  }
  // Depthwise outputs are never marked; otherwise exactly when the chosen kernel fuses.
  if (!dw && qopt_conv_entry_of(qopt_conv_leaf_pick(in, out, bias, param)).fused)
    znrt_mark_fusable(out);
  return 0;
}

// ---- Generic kernel
// ------------------------------------------------------------------------------

namespace {

// The weights in their own order, each byte - zero point.
void WidenWeights(const uint8_t* w, int16_t* dst, int32_t KW, int32_t KH, int32_t Cin, int32_t Cout,
                  int32_t zw) {
  qopt_widen_q(w, dst, Cout * KH * KW * Cin, zw);
}

// Wrapping sum of the four lanes of acc and of the scalar part.
int32_t Total(int32x4_t acc, uint32_t scalar) {
  return static_cast<int32_t>(static_cast<uint32_t>(vaddvq_s32(acc)) + scalar);
}

// acc[c] += run . w[c] over len values (lanes of 8, then 4), scalar[c] takes the rest.
void Dot4(const int16_t* x, const int16_t* const w[4], int32_t len, int32x4_t acc[4],
          uint32_t scalar[4]) {
  int32_t e = 0;
  for (; e + 8 <= len; e += 8) {
    const int16x8_t xv = vld1q_s16(x + e);
    for (int32_t c = 0; c < 4; ++c) {
      const int16x8_t wv = vld1q_s16(w[c] + e);
      acc[c] = qopt_dot8(acc[c], xv, wv);
    }
  }
  for (; e + 4 <= len; e += 4) {
    const int16x4_t xv = vld1_s16(x + e);
    for (int32_t c = 0; c < 4; ++c) acc[c] = vmlal_s16(acc[c], xv, vld1_s16(w[c] + e));
  }
  for (; e < len; ++e)
    for (int32_t c = 0; c < 4; ++c)
      scalar[c] += static_cast<uint32_t>(static_cast<int32_t>(x[e]) * w[c][e]);
}

}  // namespace

int32_t qopt_ops_conv_nhwc_generic(const char* layer, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                   _vtensor_* w, _vtensor_* b, const conv_param* p) {
  qopt_conv_layer L;
  int32_t st = qopt_conv_open(layer, net, in, out, w, b, p, &L);
  if (st != 0) return st;
  if (L.empty) return qopt_conv_done(out);
  const qopt_packed_scratch sc(net, L, static_cast<int64_t>(L.OC) * L.KH * L.KW * L.CW,
                               WidenWeights);
  if (!sc) return ZNRT_E_OUT_OF_MEMORY;
  int16_t* P = sc.padded();
  const int16_t* W16 = sc.job.w;
  const int32_t run = L.KW * L.CW;  // one filter row: KW pixels of CW values, contiguous
  const int32_t oc4 = L.OC / 4 * 4;
  for (int32_t img = 0; img < L.n; ++img) {
    // Each image from its own padded copy.
    pad_widen_image_q(L.in + img * L.in_image(), P, L.zi, L.W, L.H, L.C, L.pl, L.pr, L.pt, L.pb);
    uint8_t* dst = L.out + img * L.out_image();
    for (int32_t oy = 0; oy < L.OH; ++oy)
      for (int32_t ox = 0; ox < L.OW; ++ox, dst += L.OC) {
        const int16_t* win = P + (static_cast<int64_t>(oy) * L.sh * L.Wp + ox * L.sw) * L.C;
        for (int32_t oc = 0; oc < L.OC;) {
          const int32_t lanes = oc < oc4 ? 4 : 1;  // blocks of 4, then one by one
          int32x4_t acc[4] = {vdupq_n_s32(0), vdupq_n_s32(0), vdupq_n_s32(0), vdupq_n_s32(0)};
          uint32_t scalar[4] = {0, 0, 0, 0};
          for (int32_t ky = 0; ky < L.KH; ++ky) {
            const int16_t* wr[4];
            for (int32_t c = 0; c < 4; ++c)
              wr[c] = W16 + (static_cast<int64_t>(oc + (c < lanes ? c : 0)) * L.KH + ky) * run;
            Dot4(win + static_cast<int64_t>(ky) * L.Wp * L.C, wr, run, acc, scalar);
          }
          for (int32_t c = 0; c < lanes; ++c) {
            const uint32_t bias = L.bias != nullptr ? static_cast<uint32_t>(L.bias[oc + c]) : 0u;
            const int32_t total = Total(acc[c], scalar[c] + bias);
            dst[oc + c] = static_cast<uint8_t>(qopt_requantize_away(total, L.q, L.s, L.zo));
          }
          oc += lanes;
        }
      }
  }
  return qopt_conv_done(out);
}
