// kaz_box_blur.h: mean filter over a (2r+1) x (2r+1) square for grey planes, replicated borders,
// by destination row range.
#ifndef KAZ_BASE_BOX_BLUR_H
#define KAZ_BASE_BOX_BLUR_H

#include <stdint.h>

#include "kaz_luma_veil.h"

#ifdef __cplusplus
extern "C" {
#endif

// Blurs destination rows row0 .. row1 - 1 of a format-9 image; the destination must not share
// memory with the source. Refusals, in this order: 3 for a null record or a negative radius;
// 4 when width < 2r + 1, height < 24, or width < 32 with height <= 2r + 1; 3 when src is not
// format 9, dst is not format 9 or has another width, dst has another height, a plane is null or
// a stride is below the width, or not 0 <= row0 <= row1 <= height. 5 when the working buffer
// cannot be had (nothing written); else 0.
int32_t kazBoxBlur(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t radius, int32_t row0,
                   int32_t row1);
// kazBoxBlur over all rows.
int32_t kazBoxBlurImage(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t radius);
// The row routine on raw planes without the size policy of kazBoxBlur: 3 for null planes, sides
// below 1, a negative radius, strides below the width or a bad row range; 5 without memory; else 0.
int32_t kazBoxBlurPlane(const uint8_t* src, int32_t width, int32_t height, int32_t srcStride,
                        uint8_t* dst, int32_t dstStride, int32_t radius, int32_t row0,
                        int32_t row1);

// The row routine behind the three entries, on checked arguments; 0, or 5 when its buffer cannot
// be had.
int32_t kazBoxBlurRows(const uint8_t* src, int32_t width, int32_t height, int32_t srcStride,
                       uint8_t* dst, int32_t dstStride, int32_t row0, int32_t row1, int32_t radius);

// Its steps over the window buffer of kazBoxBlurBufferEntries(width, radius) uint32 entries; entry
// j holds the sum over the window's rows of the replicated row's prefix sum P(j), modulo 2^32.
int64_t kazBoxBlurBufferEntries(int32_t width, int32_t radius);
// Clears the buffer and adds source rows row0 - r .. row0 + r, each clamped to 0 .. height - 1.
void kazBoxBlurInit(uint32_t* buf, const uint8_t* src, int32_t width, int32_t height,
                    int32_t srcStride, int32_t row0, int32_t radius);
// Adds one row's prefix sums.
void kazBoxBlurAddRow(uint32_t* buf, const uint8_t* row, int32_t width, int32_t radius);
// Adds addRow's prefix sums and subtracts subRow's, in one pass.
void kazBoxBlurSlide(uint32_t* buf, const uint8_t* addRow, const uint8_t* subRow, int32_t width,
                     int32_t radius);
// Set-up variant: clears the buffer, adds the row at row max(1, r + 1 - row0) times, then the
// row0 + r - max(row0 - r, 0) rows that start at row. rows is how many rows the plane holds from
// row on; rows past it repeat its last row. For row0 <= r this is the window of row0 - 1, so one
// kazBoxBlurSlide gives the window of row0.
void kazBoxBlurInitPrev(uint32_t* buf, const uint8_t* row, int32_t width, int32_t rows,
                        int32_t stride, int32_t row0, int32_t radius);

#ifdef __cplusplus
}
#endif

#endif
