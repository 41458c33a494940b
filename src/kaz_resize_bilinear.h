// kaz_resize_bilinear.h: the bilinear resize of grey, 4:2:0 and NV21 images (whole image, row
// range, four strips on a per-call pool), its row kernels and the exact 2x / 4x kernels.
#ifndef KAZ_SRC_RESIZE_BILINEAR_H
#define KAZ_SRC_RESIZE_BILINEAR_H

#include <stddef.h>
#include <stdint.h>

#include "kaz_luma_veil.h"

#ifdef __cplusplus
extern "C" {
#endif

// One destination row range [row0, row1) handed to a resize dispatcher (also the strip record of
// kazResize). Owned by the caller and alive until the strip has finished.
typedef struct kazResizeTask {
  const KAZ_IMAGE* src;
  KAZ_IMAGE* dst;
  int32_t mode;
  int32_t row0;
  int32_t row1;
} kazResizeTask;

// Entries. Mode 2 is the only resize mode; equal sizes copy rows whatever the mode.
// 0 success; 3 null record or plane, bad size or row range; 4 unsupported format, pair or mode;
// 5 no working memory. On SoC codes 128..131 kazResizeBilinear runs four strips on a pool (on the
// calling thread when no pool can be had) and answers the first failing strip's status.
int32_t kazResizeBilinear(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t mode);
int32_t kazResizeBilinearRows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t mode, int32_t row0,
                              int32_t row1);
// Same-size path (destination first). Both bounds are rounded up to even for every format.
int32_t kazResizeBilinearCopyRows(KAZ_IMAGE* dst, const KAZ_IMAGE* src, int32_t row0,
                                  int32_t row1);
int32_t kazResizeBilinearDispatch(kazResizeTask* task);

// Row kernels: destination rows [row0, row1) after the rounding of the exact paths.
// 0; 3 null plane, bad size, odd NV21 side or bad range; 5 no working memory.
int32_t kazBilinearGrayRows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1);
int32_t kazBilinearGrayRowsRound(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1);
int32_t kazBilinearNV21Rows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1);
int32_t kazBilinearNV21RowsRound(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0,
                                 int32_t row1);

// Vertical blends of two rows, w in 0..256:
// out = (a*(256-w) + b*w + 32768) >> 16 from 16-bit rows (inputs up to 255*256),
// out = (a*(256-w) + b*w + 128) >> 8 from 8-bit rows.
void kazBlendRows16To8(const uint16_t* a, const uint16_t* b, uint8_t* out, int32_t n, int32_t w);
void kazBlendRows8(const uint8_t* a, const uint8_t* b, uint8_t* out, int32_t n, int32_t w);

// Exact-ratio kernels on raw planes; pointers are at the first row of the range. The upscales write
// rows shifted against the range they are given (see kaz_resize_bilinear_exact.cpp), so that ranges
// cut at the same rounded rows tile the destination. Strides are in bytes.
void kazBilinearUp2Rows(uint8_t* dst, const uint8_t* src, int32_t w, int32_t n,
                        ptrdiff_t srcStride, ptrdiff_t dstStride, int32_t first, int32_t last);
void kazBilinearDown2Rows(uint8_t* dst, const uint8_t* src, int32_t w, int32_t m,
                          ptrdiff_t srcStride, ptrdiff_t dstStride);
void kazBilinearDown4Rows(uint8_t* dst, const uint8_t* src, int32_t w, int32_t m,
                          ptrdiff_t srcStride, ptrdiff_t dstStride);
void kazBilinearUp4Rows(const uint8_t* src, uint8_t* dst, int32_t w, int32_t n,
                        ptrdiff_t srcStride, ptrdiff_t dstStride, int32_t dstRows, int32_t first,
                        int32_t last);
void kazBilinearDown2UVRows(uint8_t* dst, const uint8_t* src, int32_t bytes, int32_t m,
                            ptrdiff_t srcStride, ptrdiff_t dstStride);
void kazBilinearDown4UVRows(uint8_t* dst, const uint8_t* src, int32_t bytes, int32_t m,
                            ptrdiff_t srcStride, ptrdiff_t dstStride);
// 0, or 5 when its working images or buffers cannot be had (nothing written then).
int32_t kazBilinearUp2UVRows(uint8_t* dst, const uint8_t* src, int32_t w, int32_t n,
                             ptrdiff_t srcStride, ptrdiff_t dstStride, int32_t first,
                             int32_t last);
// 0, or 5 when its working images cannot be had (logged, nothing written).
int32_t kazBilinearUp4UVRows(const uint8_t* src, uint8_t* dst, int32_t w, int32_t n,
                             ptrdiff_t srcStride, ptrdiff_t dstStride, int32_t first,
                             int32_t last);
// first[r][i] = src[r][2i+1], second[r][i] = src[r][2i] (NV21: U into first, V into second).
void kazSplitUVRows(uint8_t* first, uint8_t* second, const uint8_t* src, int32_t w, int32_t rows,
                    ptrdiff_t srcStride, ptrdiff_t planeStride);
// One band of a 2x upscale with 9:3:3:1 weights (output rows -1 and 0), or the H2 edge rows.
void kazBilinearUp2Band(uint8_t* out, const uint8_t* src, int32_t w, ptrdiff_t srcStride,
                        ptrdiff_t outStride, int32_t first, int32_t last);

#ifdef __cplusplus
}
#endif

#endif
