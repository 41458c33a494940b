// box3x3.cpp: the 3x3 box mean with its middle rows in NEON: 8 outputs per step from 16-bit
// column sums of three rows, times 3640 by the saturating rounding doubling multiply-high (which
// is (S x 3640 + 16384) >> 15 for these sums and never saturates), then an unsigned saturating
// narrow. Blocks run from column 0 in steps of 8 and the row ends with the last 8 columns again;
// the first block's left and the last block's right column sum are three times the centre row's
// edge pixel. Rows narrower than 8 and the two border rows use the scalar forms.
#include "cpufilters/box3x3.h"

#include <algorithm>

#include "base/simd.h"
#include "cpufilters/cpufilters_internal.h"

namespace {

inline uint16x8_t ColumnSums(const uint8_t* const* r, int32_t x) {
  return kaz_vaddw_u8(kaz_vaddl_u8(vld1_u8(r[0] + x), vld1_u8(r[1] + x)), vld1_u8(r[2] + x));
}

void MiddleRow(const uint8_t* src, int32_t width, int32_t srcStride, uint8_t* dst, int32_t y) {
  if (width < 8) {
    ref::BoxFilter3x3MiddleRow(src, width, srcStride, dst, y);
    return;
  }
  const uint8_t* r[3];
  for (int32_t k = 0; k < 3; ++k) r[k] = src + static_cast<ptrdiff_t>(y - 1 + k) * srcStride;
  const uint16x8_t leftEdge = vdupq_n_u16(static_cast<uint16_t>(3 * r[1][0]));
  const uint16x8_t rightEdge = vdupq_n_u16(static_cast<uint16_t>(3 * r[1][width - 1]));
  auto block = [&](int32_t x) {
    const uint16x8_t c = ColumnSums(r, x);
    const uint16x8_t l = x > 0 ? ColumnSums(r, x - 1) : vextq_u16(leftEdge, c, 7);
    const uint16x8_t rr = x + 8 < width ? ColumnSums(r, x + 1) : vextq_u16(c, rightEdge, 1);
    const int16x8_t s = vreinterpretq_s16_u16(vaddq_u16(vaddq_u16(l, c), rr));
    vst1_u8(dst + x, kaz_vqmovun_s16(kaz_vqrdmulhq_n_s16(s, 3640)));
  };
  OverlappedBlocks8(width, block);
}

}  // namespace

int32_t BoxFilter3x3Rows(const uint8_t* src, int32_t width, int32_t height, int32_t srcStride,
                         uint8_t* dst, int32_t dstStride, int32_t row0, int32_t row1) {
  row0 = std::max(row0, 0);
  row1 = std::min(row1, height);
  if (!src || !dst || width < 1 || row0 >= row1) return 0;
  if (row0 == 0) ref::BoxFilter3x3BorderRow(src, width, height, srcStride, dst, dstStride, 0);
  for (int32_t y = std::max(row0, 1); y < std::min(row1, height - 1); ++y) {
    MiddleRow(src, width, srcStride, dst + static_cast<ptrdiff_t>(y) * dstStride, y);
  }
  if (row1 == height) {
    ref::BoxFilter3x3BorderRow(src, width, height, srcStride, dst, dstStride, height - 1);
  }
  return 0;
}

int32_t BoxFilter3x3(const uint8_t* src, int32_t width, int32_t height, int32_t srcStride,
                     uint8_t* dst, int32_t dstStride) {
  return BoxFilter3x3Rows(src, width, height, srcStride, dst, dstStride, 0, height);
}
