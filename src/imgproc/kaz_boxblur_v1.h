// kaz_boxblur_v1.h: the second box blur: (2r+1) x (2r+1) window means of signed and unsigned
// 16-bit planes by row range (grey planes go to kazBoxBlur), grey images in strips on a per-call
// task pool, and the 3 x 3 mean of 8-bit rows. Borders replicate the edge rows and columns.
#ifndef KAZ_IMGPROC_BOXBLUR_V1_H
#define KAZ_IMGPROC_BOXBLUR_V1_H

#include <stdint.h>

#include "kaz_luma_veil.h"

#ifdef __cplusplus
extern "C" {
#endif

// Strip record of kazBoxBlurV1.
typedef struct kazBoxBlurTask {
  const KAZ_IMAGE* src;
  KAZ_IMAGE* dst;
  int32_t radius;
  int32_t row0;
  int32_t row1;
} kazBoxBlurTask;

// Writes destination rows [row0, row1) with the window mean of the whole source. Format 24
// (unsigned 16-bit, r <= 90) and 22 (signed 16-bit, r <= 127) are done here: mean =
// (S * m + 2^30) >> 31 with m = floor(2^31 / (2r+1)^2), for format 22 on |S| with the sign put
// back. Format 9 returns kazBoxBlur(src, dst, r, row0, row1). Statuses, in this order: 3 null
// record or negative radius; 4 width < 2r + 1 or height <= 2r + 1; 3 destination of another
// format or size, or any source format but 9, 22, 24; 4 radius beyond the 16-bit limit; 3 null
// plane, an odd stride or one below the row, or not 0 <= row0 <= row1 <= height; 5 no memory for
// the prefix row (logged, nothing written); else 0.
// Calls on disjoint row ranges of one destination may run at once.
int32_t kazBoxBlurV1Rows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t radius, int32_t row0,
                         int32_t row1);

// Grey (format 9) images only, whole image, on up to 8 strips of H / n rows when n >= 2 and
// H / n > 2r + 1; the strips run on a task pool bound to the big cores, else the calling thread
// does all rows (also when the pool cannot be made). 3 for records that are not format 9 of one
// size, 4 for a window that does not fit, else the strip statuses OR-ed together.
int32_t kazBoxBlurV1(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t radius, int32_t threads);

// Task function of the strips: kazBoxBlurV1Rows on a kazBoxBlurTask; 3 for a null record.
int32_t kazBoxBlurV1Task(void* task);

// 3 x 3 mean of an 8-bit plane for rows [row0, row1): out = min((S * 3640 + 16384) >> 15, 255)
// with edge samples repeated on all sides (a one-row plane is its own neighbour). Answers 0;
// 3 for null planes, sides below 1, strides below the width or a row range outside the plane.
int32_t kazBoxBlur3x3Rows(const uint8_t* src, int32_t width, int32_t height, int32_t srcStride,
                          uint8_t* dst, int32_t dstStride, int32_t row0, int32_t row1);
// One row of it: the upper neighbour row is src - srcStride unless firstRow, the lower one
// src + srcStride unless lastRow (then the row itself).
void kazBoxBlur3x3Row(const uint8_t* src, int32_t width, int32_t srcStride, uint8_t* dst,
                      int32_t firstRow, int32_t lastRow);

#ifdef __cplusplus
}
#endif

#endif
