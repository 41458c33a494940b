// kaz_disc_sum.h: sums over a disc around every pixel, read from row running sums.
#ifndef KAZ_IMGPROC_DISC_SUM_H
#define KAZ_IMGPROC_DISC_SUM_H

#include <stdint.h>

#include "kaz_luma_veil.h"

#ifdef __cplusplus
extern "C" {
#endif

// src plane 0: uint32 elements, each row the inclusive running sum of an underlying plane I, with
// a border of b rows above and b columns on each side, and at least r rows below the inner area.
// dst plane 0 (uint32) receives, for each of its height rows y and each inner column c, the sum of
// I over the disc of radius r centred on (c, b + y): half-width round(sqrt(r^2 - dy^2)) on row dy,
// in wrapping 32-bit arithmetic. A negative r writes 0 to every output element.
// 0 after writing (or for a destination height of 0); 3 for a null record or plane, r above 63,
// b < r + 1, a source narrower than 2b or with fewer than b + dst height + r rows, a stride that
// is not a multiple of 4 or too short for the row, or a destination narrower than the inner area.
int32_t kazDiscSum(int32_t r, KAZ_IMAGE* dst, uint32_t b, const KAZ_IMAGE* src);

#ifdef __cplusplus
}
#endif

#endif
