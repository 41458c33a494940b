// kaz_window_counts.h: per-pixel counts of one grey value in the (2r+1) x (2r+1) window around
// each pixel of an 8-bit image (edge rows and columns replicated), the box dilation built on them,
// and a streaming context that moves the window down one row per call.
#ifndef KAZ_IMGPROC_WINDOW_COUNTS_H
#define KAZ_IMGPROC_WINDOW_COUNTS_H

#include <stdint.h>

#include "kaz_luma_veil.h"

#ifdef __cplusplus
extern "C" {
#endif

// Count prefix row P (W + 2r + 1 used entries of W + 2r + 101): P[0] = 0, P[i] the number of
// samples equal to value among the first i of each edge-padded window row; the count of column x
// is P[x + 2r + 1] - P[x]. Only bytes equal to value count: values outside 0..255 never match.
// Adds one padded row's running count.
void kazBoxCountAddRow(uint32_t* p, const uint8_t* row, int32_t width, int32_t radius,
                       int32_t value);
// Adds the running (entering - leaving) count: the window moves down one row.
void kazBoxCountSlide(uint32_t* p, const uint8_t* entering, const uint8_t* leaving, int32_t width,
                      int32_t radius, int32_t value);
// Clears W + 2r + 101 entries and adds rows row0 - r .. row0 + r, clamped to 0 .. height - 1;
// first is row max(row0 - r, 0) of a plane of height rows, stride bytes apart.
void kazBoxCountInit(uint32_t* p, int32_t width, int32_t height, int32_t stride, int32_t radius,
                     int32_t row0, const uint8_t* first, int32_t value);

// Image entries on format-9 records of one size. Statuses: 3 null record or plane, formats or
// sizes that differ, a stride below the width, a negative radius or one whose prefix row would
// not fit, or not 0 <= row0 <= row1 <= height; 5 no memory (nothing written); else 0.
// dst = min(N, 255).
int32_t kazBoxCountRows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t radius, int32_t value,
                        int32_t row0, int32_t row1);
int32_t kazBoxCount(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t radius, int32_t value);
// dst = value where N > 0, else background (the low byte of each).
int32_t kazBoxDilateRows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t radius, int32_t value,
                         int32_t background, int32_t row0, int32_t row1);
int32_t kazBoxDilate(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t radius, int32_t value,
                     int32_t background);
int32_t kazBoxDilateZeroRows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t radius, int32_t value,
                             int32_t row0, int32_t row1);
int32_t kazBoxDilateZero(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t radius, int32_t value);
// The dilation kernel on raw planes, with the statuses above.
int32_t kazBoxDilatePlane(const uint8_t* src, int32_t width, int32_t height, int32_t srcStride,
                          uint8_t* dst, int32_t dstStride, int32_t radius, int32_t value,
                          int32_t background, int32_t row0, int32_t row1);

// Streaming context: belongs to one thread; owns its prefix row, which holds the window of the
// last row stepped to (first the row before row0).
typedef struct kazBoxCountCtx {
  const KAZ_IMAGE* src;
  int32_t radius;
  int32_t value;
  int32_t row0;
  int32_t row1;
  uint32_t* prefix;
} kazBoxCountCtx;

// Null for a record that is not a usable format-9 image, a negative radius, a row range outside
// the image, or when memory is short.
kazBoxCountCtx* kazBoxCountCreate(const KAZ_IMAGE* img, int32_t radius, int32_t value,
                                  int32_t row0, int32_t row1);
// Step and update move the window to row y and must be called for y = row0, row0 + 1, ... in
// order. Step also writes min(N, 255) for the W columns of out; 3 for a null context or out.
int32_t kazBoxCountStep(kazBoxCountCtx* ctx, uint8_t* out, int32_t y);
// The move alone; answers the prefix row (null for a null context).
const uint32_t* kazBoxCountUpdate(kazBoxCountCtx* ctx, int32_t y);
// The same result; skips the per-column work of 8-column groups where neither row holds value.
const uint32_t* kazBoxCountUpdateSparse(kazBoxCountCtx* ctx, int32_t y);
// Writes the counts of the current window; 3 for a null context or out.
int32_t kazBoxCountWriteRow(kazBoxCountCtx* ctx, uint8_t* out);
// Steps rows row0 .. row1 - 1 into the same rows of dst (format 9, the source's size); 3 for a
// null context or an unusable dst.
int32_t kazBoxCountRun(kazBoxCountCtx* ctx, KAZ_IMAGE* dst);
// Releases the prefix row and the context; 3 for a null context.
int32_t kazBoxCountDestroy(kazBoxCountCtx* ctx);

#ifdef __cplusplus
}
#endif

#endif
