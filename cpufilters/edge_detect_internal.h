// edge_detect_internal.h: the per-sample arithmetic that the vector and the reference forms of
// the Q7 blur and the Canny smoothing share (border samples, the scalar interior formulas), and
// the Q7 tap quantisation of the two blur entries.
#ifndef KAZ_CPUFILTERS_EDGE_DETECT_INTERNAL_H
#define KAZ_CPUFILTERS_EDGE_DETECT_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include "base/simd.h"

namespace edge {

// Q7 sample at position pos of a line of len values step apart, centre tap r of 2r + 1.
// Border form: the taps inside the line, (S mod 2^16) / (W mod 2^8), 0 for a zero weight; the
// quotient keeps its low 8 bits.
inline uint8_t Q7Border(const uint8_t* line, ptrdiff_t step, int32_t pos, int32_t len,
                        const uint8_t* q, int32_t r) {
  uint32_t s = 0, w = 0;
  for (int32_t k = -r; k <= r; ++k) {
    const int32_t j = pos + k;
    if (j < 0 || j >= len) continue;
    s += uint32_t{q[r + k]} * line[j * step];
    w += q[r + k];
  }
  s &= 0xFFFFu;
  w &= 0xFFu;
  return static_cast<uint8_t>(w == 0 ? 0 : s / w);
}

// Interior form: ((S mod 2^16) >> 7) mod 2^8.
inline uint8_t Q7Inner(const uint8_t* line, ptrdiff_t step, int32_t pos, const uint8_t* q,
                       int32_t r) {
  uint32_t s = 0;
  for (int32_t k = -r; k <= r; ++k) s += uint32_t{q[r + k]} * line[(pos + k) * step];
  return static_cast<uint8_t>(((s & 0xFFFFu) >> 7) & 0xFFu);
}

inline bool Q7IsBorder(int32_t pos, int32_t len, int32_t r) { return pos < r || pos >= len - r; }

// Sum of the taps that fall inside a line (32-bit weighted sum, 16-bit weight) at pos.
inline void CannyBorderSums(const uint8_t* line, ptrdiff_t step, int32_t pos, int32_t len,
                            const uint16_t* taps, int32_t r, uint32_t* s, uint16_t* w) {
  uint32_t sum = 0;
  uint16_t weight = 0;
  for (int32_t k = -r; k <= r; ++k) {
    const int32_t j = pos + k;
    if (j < 0 || j >= len) continue;
    sum += uint32_t{taps[r + k]} * line[j * step];
    weight = static_cast<uint16_t>(weight + taps[r + k]);
  }
  *s = sum;
  *w = weight;
}

inline uint32_t CannyInnerSum(const uint8_t* line, ptrdiff_t step, int32_t pos,
                              const uint16_t* taps, int32_t r) {
  uint32_t sum = 0;
  for (int32_t k = -r; k <= r; ++k) sum += uint32_t{taps[r + k]} * line[(pos + k) * step];
  return sum;
}

// Horizontal Canny pass: border min(S / W, 255) (0 for W = 0), interior min(trunc(inv x S), 255).
inline uint8_t CannyHBorder(uint32_t s, uint16_t w) {
  if (w == 0) return 0;
  const uint32_t v = s / w;
  return static_cast<uint8_t>(v > 255 ? 255 : v);
}
inline uint8_t CannyHInner(uint32_t s, float inv) {
  const uint32_t v = kaz_fcvtzu_u32(inv * static_cast<float>(s));
  return static_cast<uint8_t>(v > 255 ? 255 : v);
}
// Vertical Canny pass, boost 90, low 16 bits kept: border (S x 90) / W, interior in the scalar
// order (S x 90) x inv; the vector order S x (inv x 90) is CannyVInnerVector.
inline uint16_t CannyVBorder(uint32_t s, uint16_t w) {
  return static_cast<uint16_t>(w == 0 ? 0 : (s * 90u) / w);
}
inline uint16_t CannyVInnerScalar(uint32_t s, float inv) {
  return static_cast<uint16_t>(kaz_fcvtzu_u32(static_cast<float>(s * 90u) * inv));
}
inline uint16_t CannyVInnerVector(uint32_t s, float inv90) {
  return static_cast<uint16_t>(kaz_fcvtzu_u32(static_cast<float>(s) * inv90));
}

// trunc(FRECPE(FRSQRTE(v)) + 0.5) saturated to 0..65535.
inline uint16_t CannyMagnitudeOf(int16_t dx, int16_t dy) {
  const uint32_t v = static_cast<uint32_t>(int32_t{dx} * dx) + static_cast<uint32_t>(int32_t{dy} * dy);
  const float e = kaz_frecpe_f32(kaz_frsqrte_f32(static_cast<float>(v)));
  const uint32_t m = kaz_fcvtzu_u32(e + 0.5f);
  return static_cast<uint16_t>(m > 65535u ? 65535u : m);
}

}  // namespace edge

#endif
