// disc_sum.cpp: disc sums over row running sums: the entry with its geometry checks, the
// half-width table, and the NEON row kernel (eight columns per step, the rest one by one).
#include <math.h>
#include <string.h>

#include "base/simd.h"
#include "src/imgproc/disc_sum_rows.h"
#include "src/imgproc/kaz_disc_sum.h"

void kazDiscHalfWidths(int32_t r, int32_t* half) {
  for (int32_t dy = -r; dy <= r; ++dy) {
    half[dy + r] = static_cast<int32_t>(roundf(sqrtf(static_cast<float>(r * r - dy * dy))));
  }
}

// Two four-lane accumulators take the 2r + 1 row differences of eight columns; wrapping adds and
// subtracts give the scalar sums exactly.
void kazDiscSumRow(const uint32_t* const* rows, const int32_t* half, int32_t r, uint32_t* out,
                   int32_t c0, int32_t c1) {
  int32_t c = c0;
  for (; c + 8 <= c1; c += 8) {
    uint32x4_t lo = vdupq_n_u32(0), hi = vdupq_n_u32(0);
    for (int32_t k = 0; k <= 2 * r; ++k) {
      const uint32_t* right = rows[k] + c + half[k];
      const uint32_t* left = rows[k] + c - half[k] - 1;
      lo = vaddq_u32(lo, vsubq_u32(vld1q_u32(right), vld1q_u32(left)));
      hi = vaddq_u32(hi, vsubq_u32(vld1q_u32(right + 4), vld1q_u32(left + 4)));
    }
    vst1q_u32(out + (c - c0), lo);
    vst1q_u32(out + (c - c0) + 4, hi);
  }
  ref::kazDiscSumRow(rows, half, r, out + (c - c0), c, c1);
}

int32_t kazDiscSum(int32_t r, KAZ_IMAGE* dst, uint32_t b, const KAZ_IMAGE* src) {
  if (!dst || !src || !dst->data[0] || !src->data[0]) return 3;
  // The half-width table holds 2r + 1 of its 128 entries.
  if (r > kazDiscSumMaxRadius) return 3;
  if (dst->height < 0) return 3;
  const int64_t bb = b;
  const int64_t inner = int64_t(src->width) - 2 * bb;
  if (inner < 0) return 3;
  if (dst->stride[0] % 4 != 0 || src->stride[0] % 4 != 0) return 3;
  if (dst->height > 0 && (dst->width < inner || dst->stride[0] / 4 < inner)) return 3;
  if (dst->height == 0) return 0;

  if (r < 0) {
    for (int64_t y = 0; y < dst->height; ++y) {
      memset(dst->data[0] + y * dst->stride[0], 0, static_cast<size_t>(inner) * 4);
    }
    return 0;
  }
  // The leftmost term reads column c - r - 1, the rightmost c + r; rows b + y - r .. b + y + r.
  if (bb < int64_t(r) + 1 || src->stride[0] / 4 < src->width) return 3;
  if (int64_t(src->height) < bb + dst->height + r) return 3;

  int32_t half[2 * kazDiscSumMaxRadius + 1];
  kazDiscHalfWidths(r, half);
  const uint32_t* rows[2 * kazDiscSumMaxRadius + 1];
  const int32_t c0 = int32_t(bb), c1 = int32_t(bb + inner);
  for (int64_t y = 0; y < dst->height; ++y) {
    for (int32_t k = 0; k <= 2 * r; ++k) {
      const int64_t sy = bb + y + k - r;
      rows[k] = reinterpret_cast<const uint32_t*>(src->data[0] + sy * src->stride[0]);
    }
    kazDiscSumRow(rows, half, r, reinterpret_cast<uint32_t*>(dst->data[0] + y * dst->stride[0]), c0,
                  c1);
  }
  return 0;
}
