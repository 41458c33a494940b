// disc_sum_ref.cpp: scalar row kernel of the disc sums, one column at a time.
#include "src/imgproc/disc_sum_rows.h"

namespace ref {

void kazDiscSumRow(const uint32_t* const* rows, const int32_t* half, int32_t r, uint32_t* out,
                   int32_t c0, int32_t c1) {
  for (int32_t c = c0; c < c1; ++c) {
    uint32_t sum = 0;
    for (int32_t k = 0; k <= 2 * r; ++k) sum += rows[k][c + half[k]] - rows[k][c - half[k] - 1];
    out[c - c0] = sum;
  }
}

}  // namespace ref
