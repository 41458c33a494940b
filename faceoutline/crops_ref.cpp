// crops_ref.cpp: scalar twin of the Q14 group kernel, one destination pixel at a time, with the
// rounded multiply-high of the vector form written out: round(a * b / 32768).
#include "faceoutline/crops.h"

#include <stddef.h>

namespace {

inline int32_t RoundedMulHigh(int32_t a, int32_t b) { return (a * b + (1 << 14)) >> 15; }

// Index of the left (upper) tap: reflected at the far edge, then at the near one, then clamped
// to 0..n-2.
inline int32_t GroupIndex(int32_t pos, int32_t n) {
  int32_t i = pos >> 14;
  if (i > n - 1) i = 2 * (n - 1) - i;
  if (i < 0) i = -i - 1;
  if (i < 0) i = 0;
  if (i > n - 2) i = n - 2;
  return i;
}

}  // namespace

namespace ref {

void kazfoQ14GroupRow(const uint8_t* src, int32_t stride, int32_t w, int32_t h, int32_t x,
                      int32_t y, int32_t sx, int32_t sy, int32_t count, uint8_t* out) {
  for (int32_t k = 0; k < count; ++k) {
    const int32_t X = x + k * sx, Y = y + k * sy;
    const int32_t c = GroupIndex(X, w), r = GroupIndex(Y, h);
    const int32_t fx = X & 0x3FFF, fy = Y & 0x3FFF;
    const uint8_t* top = src + ptrdiff_t(r) * stride + c;
    const uint8_t* bottom = top + stride;
    const int32_t h0 = RoundedMulHigh(top[0] * 128, 16384 - fx) + RoundedMulHigh(top[1] * 128, fx);
    const int32_t h1 =
        RoundedMulHigh(bottom[0] * 128, 16384 - fx) + RoundedMulHigh(bottom[1] * 128, fx);
    const int32_t v = (RoundedMulHigh(h0, 16384 - fy) + RoundedMulHigh(h1, fy)) >> 5;
    out[k] = uint8_t(v > 255 ? 255 : v);
  }
}

}  // namespace ref
