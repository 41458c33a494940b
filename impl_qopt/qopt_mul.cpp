// qopt_mul.cpp: the 8-bit broadcasting multiply of two inputs (NHWC and NCHW): equal shapes go
// to the element-wise product, a 1 x 1 input scales the other per channel, and any other pair
// repeats every dimension of size 1.
#include <algorithm>

#include "impl_qopt/qopt_internal.h"
#include "impl_qopt/qopt_kernels.h"
#include "impl_qopt/qopt_requant.h"
#include "impl_qopt/qopt_rows.h"

namespace {

// clamp((K - x * Kx + (x * M - Ky) * y) >> Q), 32-bit wrapping arithmetic.
inline uint8_t product(const qopt_product& k, int32_t Kx, int32_t Ky, int32_t x, int32_t y) {
  const int32_t t = qopt_wrap_madd(qopt_wrap_neg(Ky), x, k.M);
  const int32_t v = qopt_wrap_madd(qopt_wrap_madd(k.K, qopt_wrap_neg(Kx), x), t, y);
  return static_cast<uint8_t>(qopt_clamp_u8(v >> k.Q));
}

bool same_dims(const _vtensor_* a, const _vtensor_* b) {
  return a->n == b->n && a->c == b->c && a->h == b->h && a->w == b->w;
}
bool one_by_one(const _vtensor_* t) { return t->h == 1 && t->w == 1; }
// The full-size input of a per-channel product: the output's c, h and w, and its batches.
bool full_size(const _vtensor_* t, const _vtensor_* out) {
  return t->c == out->c && t->h == out->h && t->w == out->w && t->n >= out->n;
}

// Shapes the multiply can read without leaving its inputs; 0 or ZNRT_E_INVALID_ARG.
int32_t check_shapes(const _vtensor_* a, const _vtensor_* b, const _vtensor_* out) {
  if (a->n < 1 || a->c < 1 || a->h < 1 || a->w < 1 || b->n < 1 || b->c < 1 || b->h < 1 || b->w < 1)
    return ZNRT_E_INVALID_ARG;
  if (one_by_one(a)) return a->c >= out->c && full_size(b, out) ? 0 : ZNRT_E_INVALID_ARG;
  if (one_by_one(b)) return b->c >= out->c && full_size(a, out) ? 0 : ZNRT_E_INVALID_ARG;
  return 0;
}

// The multiply in either layout; equal shapes are the element-wise product of that layout.
int32_t mul(const char* name, znrt_net* net, tensor_list* inputs, _vtensor_* out, uint32_t layout,
            const char* func) {
  const bool nhwc = layout == ZNRT_LAYOUT_NHWC;
  if (inputs != nullptr && inputs->size() == 2 && same_dims((*inputs)[0], (*inputs)[1]))
    return nhwc ? qopt_ops_emul_nhwc(name, net, inputs, out)
                : qopt_ops_emul(name, net, inputs, out);
  if (znrt_kernel_enter(net)) return 0;
  if (inputs == nullptr || inputs->size() != 2) return ZNRT_E_INVALID_ARG;
  _vtensor_* a = (*inputs)[0];
  _vtensor_* b = (*inputs)[1];
  if (const int32_t st = check_shapes(a, b, out)) return st;
  const qopt_product k = qopt_product_coefficients(a, b, out, QOPT_PRODUCT_MUL, func);
  const uint8_t* qa = u8(a, layout, 0);
  const uint8_t* qb = qa ? u8(b, layout, 0) : nullptr;
  uint8_t* o = qb ? u8(out, layout, 1) : nullptr;
  if (o == nullptr) return ZNRT_E_OUT_OF_MEMORY;
  const int32_t plane = static_cast<int32_t>(plane_size(out)), oc = out->c;
  if (one_by_one(a) || one_by_one(b)) {
    // x comes from the full input, y from the 1 x 1 one.
    const bool a_small = one_by_one(a);
    const _vtensor_* small = a_small ? a : b;
    const _vtensor_* full = a_small ? b : a;
    const uint8_t* qs = a_small ? qa : qb;
    const uint8_t* qf = a_small ? qb : qa;
    const int32_t Kx = a_small ? k.Ka : k.Kb, Ky = a_small ? k.Kb : k.Ka;
    for (int32_t i = 0; i < out->n; ++i) {
      const int32_t si = std::min(i, small->n - 1);
      if (nhwc) {
        const uint8_t* y = qs + batch_offset_nhwc(small, si);
        const uint8_t* x = qf + batch_offset_nhwc(full, i);
        uint8_t* d = o + batch_offset_nhwc(out, i);
        for (int32_t p = 0; p < plane; ++p)
          for (int32_t ch = 0; ch < oc; ++ch)
            d[p * oc + ch] = product(k, Kx, Ky, x[p * oc + ch], y[ch]);
      } else {
        for (int32_t ch = 0; ch < oc; ++ch) {
          const int32_t y = qs[plane_offset_nchw(small, si, ch)];
          const uint8_t* x = qf + plane_offset_nchw(full, i, ch);
          uint8_t* d = o + plane_offset_nchw(out, i, ch);
          for (int32_t p = 0; p < plane; ++p) d[p] = product(k, Kx, Ky, x[p], y);
        }
      }
    }
  } else {
    // Every input read at its own index clamped dimension by dimension: sizes of 1 repeat.
    auto at = [&](const _vtensor_* t, int32_t i, int32_t ch, int32_t y, int32_t x) {
      const int32_t n = std::min(i, t->n - 1), c = std::min(ch, t->c - 1),
                    h = std::min(y, t->h - 1), w = std::min(x, t->w - 1);
      return nhwc ? offset_nhwc(t, n, h, w, c) : offset_nchw(t, n, c, h, w);
    };
    for (int32_t i = 0; i < out->n; ++i)
      for (int32_t ch = 0; ch < oc; ++ch)
        for (int32_t y = 0; y < out->h; ++y)
          for (int32_t x = 0; x < out->w; ++x)
            o[at(out, i, ch, y, x)] =
                product(k, k.Kb, k.Ka, qa[at(a, i, ch, y, x)], qb[at(b, i, ch, y, x)]);
  }
  commit_out_quant(out);
  return 0;
}

}  // namespace

int32_t qopt_ops_mul_nhwc(const char* name, znrt_net* net, tensor_list* inputs, _vtensor_* out) {
  return mul(name, net, inputs, out, ZNRT_LAYOUT_NHWC, "qopt_ops_mul_nhwc");
}

int32_t qopt_ops_mul(const char* name, znrt_net* net, tensor_list* inputs, _vtensor_* out) {
  return mul(name, net, inputs, out, ZNRT_LAYOUT_NCHW, "qopt_ops_mul");
}
