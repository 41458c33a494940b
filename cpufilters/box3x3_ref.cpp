// box3x3_ref.cpp: scalar reference form of the 3x3 box mean. Its two row rules differ on purpose
// (the filter's bytes follow both): the first and last rows truncate sum / 9 over a replicated
// window, the rows between round S x 3640 (Q15, slightly under 1/9) and take a missing side
// neighbour from the centre row in all three rows.
#include <algorithm>

#include "cpufilters/cpufilters_internal.h"

namespace ref {

namespace {

inline int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return std::min(std::max(v, lo), hi); }

void BorderRow(const uint8_t* src, int32_t width, int32_t height, int32_t srcStride, uint8_t* dst,
               int32_t y) {
  for (int32_t x = 0; x < width; ++x) {
    int32_t sum = 0;
    for (int32_t dy = -1; dy <= 1; ++dy) {
      const uint8_t* row = src + static_cast<ptrdiff_t>(Clamp(y + dy, 0, height - 1)) * srcStride;
      for (int32_t dx = -1; dx <= 1; ++dx) sum += row[Clamp(x + dx, 0, width - 1)];
    }
    dst[x] = static_cast<uint8_t>(sum / 9);
  }
}

}  // namespace

// Shared with the vector form, which keeps these rows scalar.
void BoxFilter3x3BorderRow(const uint8_t* src, int32_t width, int32_t height, int32_t srcStride,
                           uint8_t* dst, int32_t dstStride, int32_t y) {
  BorderRow(src, width, height, srcStride, dst + static_cast<ptrdiff_t>(y) * dstStride, y);
}

void BoxFilter3x3MiddleRow(const uint8_t* src, int32_t width, int32_t srcStride, uint8_t* dst,
                           int32_t y) {
  const uint8_t* r[3];
  for (int32_t k = 0; k < 3; ++k) r[k] = src + static_cast<ptrdiff_t>(y - 1 + k) * srcStride;
  const int32_t leftEdge = 3 * r[1][0];
  const int32_t rightEdge = 3 * r[1][width - 1];
  for (int32_t x = 0; x < width; ++x) {
    int32_t s = 0;
    for (int32_t k = 0; k < 3; ++k) s += r[k][x];
    s += x > 0 ? r[0][x - 1] + r[1][x - 1] + r[2][x - 1] : leftEdge;
    s += x + 1 < width ? r[0][x + 1] + r[1][x + 1] + r[2][x + 1] : rightEdge;
    dst[x] = static_cast<uint8_t>((s * 3640 + 16384) >> 15);
  }
}

int32_t BoxFilter3x3Rows(const uint8_t* src, int32_t width, int32_t height, int32_t srcStride,
                         uint8_t* dst, int32_t dstStride, int32_t row0, int32_t row1) {
  row0 = std::max(row0, 0);
  row1 = std::min(row1, height);
  if (!src || !dst || width < 1 || row0 >= row1) return 0;
  if (row0 == 0) BoxFilter3x3BorderRow(src, width, height, srcStride, dst, dstStride, 0);
  for (int32_t y = std::max(row0, 1); y < std::min(row1, height - 1); ++y) {
    BoxFilter3x3MiddleRow(src, width, srcStride, dst + static_cast<ptrdiff_t>(y) * dstStride, y);
  }
  if (row1 == height) {
    BoxFilter3x3BorderRow(src, width, height, srcStride, dst, dstStride, height - 1);
  }
  return 0;
}

}  // namespace ref
