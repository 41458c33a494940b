// kaz_box_means.h: (2r+1) x (2r+1) window means with mirrored edges for the 16-bit guided
// filter's statistics: float, 32-bit integer, unsigned 16-bit into 11-bit fixed point, and the
// product of two unsigned 16-bit images into floats. Rows and columns outside the image read:
// column -k -> k, column W-1+k -> W-1, row -k -> k, row H-1+k -> H-k. Running sums are kept in
// the element type (32-bit integers modulo 2^32, or single precision).
#ifndef KAZ_IMGPROC_BOX_MEANS_H
#define KAZ_IMGPROC_BOX_MEANS_H

#include <stdint.h>

#include "kaz_luma_veil.h"

#ifdef __cplusplus
extern "C" {
#endif

// Each writes destination rows [row0, row1) of plane 0 from the whole source(s); strides are in
// bytes, a row holds stride / element-size elements. Statuses, in this order: 3 null record or
// plane, or a negative radius; 4 formats or sizes that do not match (the float and int32 means
// do not look at the format codes); 4 r > W - 1 or r > H - 1 (the mirrors would leave the
// plane); 3 a stride below the row or not a multiple of the element size, or not
// 0 <= row0 <= row1 <= H; 5 no memory for the prefix
// row (nothing written); else 0. Calls on disjoint row ranges of one destination may run at once.

// Float elements: S * (1 / (2r+1)^2) in single precision.
int32_t kazBoxMeanFloat(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t radius, int32_t row0,
                        int32_t row1);
// Signed 32-bit elements: trunc(S * (1 / (2r+1)^2) + 0.5) in single precision.
int32_t kazBoxMeanInt32(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t radius, int32_t row0,
                        int32_t row1);
// Format 24 into format 23: ((2^22 / (2r+1)^2) * S * 2048 + 2^21) in single precision, converted
// to an unsigned integer and shifted right by 22 (about S * 2048 / (2r+1)^2).
int32_t kazBoxMean16To32(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t radius, int32_t row0,
                         int32_t row1);
// a, b format 24 into format 25: (1 / (2r+1)^2) * S * 128 with S the window sum of a * b.
int32_t kazBoxMeanProductFloat(const KAZ_IMAGE* a, const KAZ_IMAGE* b, KAZ_IMAGE* dst,
                               int32_t radius, int32_t row0, int32_t row1);

// Row sums: add the running sum of one padded row (r mirrored values, the W values, r copies of
// the last) to p[1 .. W + 2r]; p[0] is left as it is.
void kazBoxSumAddRow16(uint32_t* p, const uint16_t* row, int32_t width, int32_t radius);
void kazBoxSumAddProductRow(float* p, const uint16_t* a, const uint16_t* b, int32_t width,
                            int32_t radius);

#ifdef __cplusplus
}
#endif

#endif
