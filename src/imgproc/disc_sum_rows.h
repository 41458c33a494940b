// disc_sum_rows.h: the row kernel of the disc sums (vector form and scalar reference) and the
// disc's half-width table.
#ifndef KAZ_IMGPROC_DISC_SUM_ROWS_H
#define KAZ_IMGPROC_DISC_SUM_ROWS_H

#include <stdint.h>

// The largest radius whose table fits its 128 entries.
constexpr int32_t kazDiscSumMaxRadius = 63;

// half[k] = round(sqrt(r^2 - dy^2)) for dy = k - r, k = 0..2r: the difference formed in integers,
// square-rooted in single precision, halves rounded away from zero. 0 <= r <= 63.
void kazDiscHalfWidths(int32_t r, int32_t* half);

// out[c - c0] for c in [c0, c1): the sum over k = 0..2r of
// rows[k][c + half[k]] - rows[k][c - half[k] - 1], wrapping.
void kazDiscSumRow(const uint32_t* const* rows, const int32_t* half, int32_t r, uint32_t* out,
                   int32_t c0, int32_t c1);

namespace ref {
void kazDiscSumRow(const uint32_t* const* rows, const int32_t* half, int32_t r, uint32_t* out,
                   int32_t c0, int32_t c1);
}  // namespace ref

#endif
