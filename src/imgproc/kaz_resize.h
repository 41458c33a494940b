// kaz_resize.h: the general resize (nearest, bilinear, 12-bit bilinear, area) by mode and format
// pair, whole image or row range, its row kernels and the x-table that the bilinear kernels share.
#ifndef KAZ_IMGPROC_RESIZE_H
#define KAZ_IMGPROC_RESIZE_H

#include <stdint.h>

#include "kaz_luma_veil.h"
#include "src/kaz_resize_bilinear.h"

#ifdef __cplusplus
extern "C" {
#endif

// Resize modes: 0 and 1 act as 2 on grey pairs, 2 bilinear, 3 nearest, 4 12-bit bilinear, 5 area.
enum { KAZ_RESIZE_NEAREST = 3, KAZ_RESIZE_BILINEAR12 = 4, KAZ_RESIZE_AREA = 5 };

// Resizes all of src into all of dst (same size: kazImageCopy's status). threads is clamped to
// 1..8; with 2 or more the destination is cut into strips on a per-call pool (on the calling thread
// when no pool can be had). 0; 3 null record or plane, bad size or range; 4 unsupported pair or mode;
// 5 no working memory. A strip path answers the first failing strip's status.
int32_t kazResize(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t mode, int32_t threads);
// kazResize with 4 threads on SoC codes 128..131, else with 1.
int32_t kazResizeAuto(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t mode);
// Destination rows [row0, row1) only, on the calling thread; no same-size copy.
int32_t kazResizeRows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t mode, int32_t row0,
                      int32_t row1);
// Runs the row kernel of the task's format pair and mode; also the strip task function.
int32_t kazResizeDispatch(kazResizeTask* task);

// x-table for srcW -> dstW (W = dstW): one guarded block of 10*W uint16 entries: chroma starts at
// [0, ceil(W/2)), weights of the right column at [3W, 4W), left columns at [4W, 5W), right columns at
// [5W, 6W); [W, 3W) and [6W, 10W) are the caller's scratch. Null when the block cannot be had.
// Release with iacFree. Widths above 65535 do not fit the entries.
uint16_t* kazBuildXTable(int32_t srcW, int32_t dstW);

// Row-range kernels of plane 0 (data[0], stride[0]). 0 (also for row0 >= row1, nothing written);
// 3 null plane, bad size, a 16-bit plane not 2-byte aligned or row1 beyond the destination; 5 no
// working memory.
int32_t kazResizeNearestRows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, uint32_t row0, uint32_t row1);
int32_t kazResizeBilinear12Rows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, uint32_t row0,
                                uint32_t row1);
int32_t kazResizeBGRRows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, uint32_t row0, uint32_t row1);
int32_t kazResizeRGBAToBGRRows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, uint32_t row0,
                               uint32_t row1);
int32_t kazResizeU16Rows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, uint32_t row0, uint32_t row1);
int32_t kazResizeS16Rows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, uint32_t row0, uint32_t row1);

// Area resize of one grey plane (mode 5 of kazResize; called after its checks). 0; 3 bad plane or
// a working size that does not fit; 4 a pair other than grey to grey; 5 no working memory.
int32_t kazAreaResize(const KAZ_IMAGE* src, KAZ_IMAGE* dst);

// One entry of an area table: source index, destination index, weight.
typedef struct kazAreaTableEntry {
  int32_t si;
  int32_t di;
  float alpha;
} kazAreaTableEntry;

// Source cells covering each of the m destination cells of length scale (n source cells), indexes
// multiplied by mult; weights of one destination cell sum to 1. The table must hold 2*n entries.
// Answers the number of entries written.
int32_t kazAreaTable(int32_t n, int32_t m, int32_t mult, kazAreaTableEntry* table, double scale);

#ifdef __cplusplus
}
#endif

#endif
