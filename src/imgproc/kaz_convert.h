// kaz_convert.h: conversions between NV21 and RGBA or BGR, and the image library's version.
#ifndef KAZ_IMGPROC_CONVERT_H
#define KAZ_IMGPROC_CONVERT_H

#include <stdint.h>

#include "kaz_luma_veil.h"

#ifdef __cplusplus
extern "C" {
#endif

// 1, 0, 265, "kaz_misc_1.0.265", "Nov 22 2019"; each call also refills the library's own record.
KAZ_VERSION kazMiscVersion(void);

// NV21 (18) to BGR24 (1) over the destination's size, walked in 2x2 blocks: with an odd side the
// last column or row of dst keeps its contents. 0, or 3 for a null record or plane, a wrong format,
// a side below 2, or a source too small for the walked area. Nothing is written on failure.
int32_t kazNV21ToBGR(const KAZ_IMAGE* src, KAZ_IMAGE* dst);

// As kazNV21ToBGR into RGBA (7), writing alpha as the fourth byte of every pixel it touches.
int32_t kazNV21ToRGBA(const KAZ_IMAGE* src, KAZ_IMAGE* dst, uint8_t alpha);

// RGBA (7) to NV21 (18) over the source's size; chroma from the top-left pixel of each 2x2 block.
// 0, or 3 for a null record or plane, a wrong format, a side below 2, or a destination that cannot
// hold the source rounded up to even sides.
int32_t kazRGBAToNV21(const KAZ_IMAGE* src, KAZ_IMAGE* dst);

// YV12 (20) to NV21 (18) over the destination's size. 0; -1 for a null record or plane; -2 for a
// wrong format, a side below 2, or a source smaller than the destination.
int32_t kazYV12ToNV21(const KAZ_IMAGE* src, KAZ_IMAGE* dst);

#ifdef __cplusplus
}
#endif

#endif
