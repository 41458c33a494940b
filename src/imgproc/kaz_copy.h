// kaz_copy.h: copying images of one format and size, whole or by row range, and the plane,
// channel and element sizes of a format.
#ifndef KAZ_IMGPROC_COPY_H
#define KAZ_IMGPROC_COPY_H

#include <stdint.h>

#include "kaz_luma_veil.h"

#ifdef __cplusplus
extern "C" {
#endif

// Sets all three outputs to 1, then fills them for the formats the copy accepts (1, 2, 9, 18, 19,
// 21-26, 33, 35, 41) and answers 0; 4 for any other format (outputs left at 1); 3 for a null
// argument.
int32_t kazImageFormatInfo(const KAZ_IMAGE* image, int32_t* planes, int32_t* channels,
                           int32_t* bytesPerChannel);

// Copies rows [row0, row1) of every plane from src to dst (same format and size; strides may
// differ). For 4:2:0 codes both bounds are rounded up to even, so strips [a,b) and [b,c) tile
// exactly even for odd b. 0 success; 3 null record or plane, negative bound, row1 beyond src's
// height, or a size or format mismatch; 4 unsupported format (logged). Nothing is copied on
// failure.
int32_t kazImageCopyRows(KAZ_IMAGE* dst, const KAZ_IMAGE* src, int32_t row0, int32_t row1);

// kazImageCopyRows(dst, src, 0, dst->height).
int32_t kazImageCopy(KAZ_IMAGE* dst, const KAZ_IMAGE* src);

#ifdef __cplusplus
}
#endif

#endif
