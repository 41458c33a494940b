// ref/qopt_conv.cpp: the scalar reference of the 8-bit convolutions: one plain loop over output
// pixels, channels and window taps, shaped per kernel by its rounding form, fused activation and
// pixel mapping; the references of the dispatcher and of the generic kernel.
#include "impl_qopt/qopt_conv_internal.h"

namespace ref {

int32_t qopt_ref_conv(const char* layer, znrt_net* net, _vtensor_* in, _vtensor_* out, _vtensor_* w,
                      _vtensor_* b, const conv_param* p, const qopt_ref_form& form) {
  qopt_conv_layer L;
  const int32_t st = qopt_conv_open(layer, net, in, out, w, b, p, &L);
  if (st != 0) return st;
  const bool dw = znrt_is_depthwise(p, in);
  const int32_t blocked = L.C / 8 * 8;  // depthwise channels computed in blocks of 8 or 16
  for (int32_t img = 0; img < L.n; ++img) {
    const uint8_t* x = L.in + img * L.in_image();
    uint8_t* y = L.out + img * L.out_image();
    for (int32_t oy = 0; oy < L.OH; ++oy)
      for (int32_t ox = 0; ox < L.OW; ++ox)
        for (int32_t oc = 0; oc < L.OC; ++oc) {
          uint32_t acc = L.bias != nullptr ? static_cast<uint32_t>(L.bias[oc]) : 0u;
          auto add = [&](int32_t xv, int32_t wv) {
            acc += static_cast<uint32_t>((xv - L.zi) * (wv - L.zw));
          };
          if (form.pixel_map) {
            const int64_t pix = static_cast<int64_t>(oy) * L.OW + ox;
            for (int32_t ic = 0; ic < L.CW; ++ic)
              add(x[pix * L.C + ic], L.w[static_cast<int64_t>(oc) * L.CW + ic]);
          } else {
            for (int32_t ky = 0; ky < L.KH; ++ky)
              for (int32_t kx = 0; kx < L.KW; ++kx) {
                const int32_t iy = oy * L.sh - L.pt + ky, ix = ox * L.sw - L.pl + kx;
                if (iy < 0 || iy >= L.H || ix < 0 || ix >= L.W) continue;
                const int64_t at = (static_cast<int64_t>(iy) * L.W + ix) * L.C;
                if (dw) {
                  add(x[at + oc], L.w[static_cast<int64_t>(ky * L.KW + kx) * L.C + oc]);
                } else {
                  for (int32_t ic = 0; ic < L.CW; ++ic)
                    add(x[at + ic],
                        L.w[((static_cast<int64_t>(oc) * L.KH + ky) * L.KW + kx) * L.CW + ic]);
                }
              }
          }
          const int32_t total = static_cast<int32_t>(acc);
          const bool up = form.round == qopt_ref_round::kUp ||
                          (form.round == qopt_ref_round::kDepthwiseBlocks && oc < blocked);
          int32_t v = up ? qopt_requantize_up(total, L.q, L.s, L.zo)
                         : qopt_requantize_away(total, L.q, L.s, L.zo);
          if (form.fused) v = qopt_act_finish(L.act, v);
          y[(static_cast<int64_t>(oy) * L.OW + ox) * L.OC + oc] = static_cast<uint8_t>(v);
        }
  }
  return qopt_conv_done(out);
}

int32_t qopt_ops_conv_nhwc(const char* layer, znrt_net* net, _vtensor_* in, _vtensor_* out,
                           _vtensor_* w, _vtensor_* b, const conv_param* p) {
  const int32_t st = qopt_conv_check(layer, in, out, w, b, p);
  if (st != 0) return st;
  return qopt_conv_entry_of(qopt_conv_leaf_pick(in, out, b, p)).ref(layer, net, in, out, w, b, p);
}

int32_t qopt_ops_conv_nhwc_generic(const char* layer, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                   _vtensor_* w, _vtensor_* b, const conv_param* p) {
  return qopt_ref_conv(layer, net, in, out, w, b, p, qopt_ref_form{});
}

}  // namespace ref
