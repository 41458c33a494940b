// qopt_rows.h: the per-element loops of the 8-bit kernels other than the convolutions, in two
// forms with the same names: the kernels' own (NEON blocks, then a scalar tail) and the plain
// scalar references in namespace ref (impl_qopt/ref/), which the tests hold them to byte for byte.
#ifndef KAZ_IMPL_QOPT_QOPT_ROWS_H
#define KAZ_IMPL_QOPT_QOPT_ROWS_H

#include <stdint.h>

#include "impl_qopt/qopt_requant.h"

// Geometry of one batch of max pooling (the fields of a pooling task).
struct qopt_maxpool_geom {
  int32_t in_c, out_c, out_w, in_w, in_h;
  int32_t pad_w, pad_h, stride_w, stride_h, kernel_w, kernel_h;
};

// The input window of output (oy, ox), clipped to the input: rows [h0, h1), columns [w0, w1).
inline void qopt_pool_window(const qopt_maxpool_geom& g, int32_t oy, int32_t ox, int32_t* h0,
                             int32_t* h1, int32_t* w0, int32_t* w1) {
  const int32_t y = oy * g.stride_h - g.pad_h, x = ox * g.stride_w - g.pad_w;
  *h1 = y + g.kernel_h < g.in_h ? y + g.kernel_h : g.in_h;
  *h0 = y > 0 ? y : 0;
  *w1 = x + g.kernel_w < g.in_w ? x + g.kernel_w : g.in_w;
  *w0 = x > 0 ? x : 0;
}

// Geometry and constants of one batch of interpolation.
struct qopt_interp_geom {
  int32_t in_zp, out_zp;
  qopt_affine map;  // all 0 when the zero points are equal (no rescaling)
  float sx, sy;
  int32_t nc, in_w, in_h, out_w;
};

// Source position of output index o at scale s over an axis of size: i0 = trunc(o * s) (kept
// inside the axis), weight wt = trunc(|o * s - trunc(o * s)| * 256), i1 = i0 + 1 unless i0 is
// the last index.
struct qopt_interp_pos {
  int32_t i0, i1, wt;
};
inline qopt_interp_pos qopt_interp_position(float s, int32_t o, int32_t size) {
  const float f = s * static_cast<float>(o);
  int32_t i0 = static_cast<int32_t>(f);
  float frac = f - static_cast<float>(i0);
  if (frac < 0.0f) frac = -frac;
  const int32_t wt = static_cast<int32_t>(frac * 256.0f);
  if (i0 > size - 1) i0 = size - 1;
  return {i0, i0 < size - 1 ? i0 + 1 : i0, wt};
}

// 32-bit two's-complement negation.
inline int32_t qopt_wrap_neg(int32_t v) {
  return static_cast<int32_t>(0u - static_cast<uint32_t>(v));
}

#define QOPT_ROW_FUNCTIONS                                                                         \
  /* Data layer, pixels [begin, end): out = clamp((B[c] + A[c] * q) >> k[c]); with out_c 3 and     \
     at least 8 pixels the de-interleaving path takes whole groups of 8 (reading at 3 * p). */     \
  void qopt_data_rows(const uint8_t* in, uint8_t* out, const int32_t* A, const int32_t* B,         \
                      const int32_t* k, int32_t in_c, int32_t out_c, int32_t begin, int32_t end);  \
  /* ReLU, elements [begin, end). */                                                               \
  void qopt_relu_rows(const uint8_t* in, uint8_t* out, int32_t zi, float si, int32_t zo, float so, \
                      int32_t begin, int32_t end);                                                 \
  /* PReLU, pixels [begin, end) of nc channels. */                                                 \
  void qopt_prelu_rows(const uint8_t* in, uint8_t* out, uint32_t zi, int32_t nc, const int32_t* A, \
                       const int32_t* S, const int32_t* B, const int32_t* SH, int32_t begin,       \
                       int32_t end);                                                               \
  /* PReLU of every byte per channel: table[c * 256 + q] is what qopt_prelu_rows gives for byte   \
     q in channel c. */                                                                            \
  void qopt_prelu_table(uint32_t zi, int32_t nc, const int32_t* A, const int32_t* S,               \
                        const int32_t* B, const int32_t* SH, uint8_t* table);                      \
  /* Sum of two inputs, elements [begin, end). */                                                  \
  void qopt_esum2_rows(const uint8_t* q0, const uint8_t* q1, uint8_t* out, int32_t A0, int32_t A1, \
                       int32_t B, int32_t Q, int32_t begin, int32_t end);                          \
  /* Sum of n inputs (n <= 8), count elements. */                                                  \
  void qopt_esumn_rows(const uint8_t* const* in, const int32_t* A, int32_t n, int32_t B,           \
                       int32_t Q, uint8_t* out, int32_t count);                                    \
  /* Product: out = clamp((K - a * Kb + (a * M - Ka) * b) >> Q). */                                \
  void qopt_emul_rows(const uint8_t* a, const uint8_t* b, uint8_t* out, int32_t M, int32_t Ka,     \
                      int32_t Kb, int32_t K, int32_t Q, int32_t count);                            \
  /* Max pooling, output rows [row0, row1) of one batch; index (nullable) gets the position of     \
     the first maximum of every non-empty window and -1 for an empty one. */                       \
  void qopt_maxpool_rows(const uint8_t* in, uint8_t* out, float* index,                            \
                         const qopt_maxpool_geom& g, int32_t row0, int32_t row1);                  \
  /* Interpolation, output rows [row0, row1) of one batch, with two row buffers of out_w * nc. */  \
  void qopt_interp_rows(const uint8_t* in, uint8_t* out, uint16_t* r0, uint16_t* r1,               \
                        const qopt_interp_geom& g, int32_t row0, int32_t row1);                    \
  /* Per-channel affine map over pixels: out[p * out_c + c] = clamp((B[c] + A[c] *                 \
     in[p * in_c + c]) >> Q[c]) for c < channels. */                                               \
  void qopt_channel_affine_rows(const uint8_t* in, uint8_t* out, const int32_t* A,                 \
                                const int32_t* B, const int32_t* Q, int32_t channels,              \
                                int32_t in_c, int32_t out_c, int32_t pixels);

QOPT_ROW_FUNCTIONS
// A byte table per channel, pixels [begin, end) of nc channels: out[p * nc + c] =
// table[c * 256 + in[p * nc + c]]. One form: a lookup has no vector step.
void qopt_lut_rows(const uint8_t* in, uint8_t* out, int32_t nc, const uint8_t* table,
                   int32_t begin, int32_t end);
namespace ref {
QOPT_ROW_FUNCTIONS
}  // namespace ref
#undef QOPT_ROW_FUNCTIONS

#endif
