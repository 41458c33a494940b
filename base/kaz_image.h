// kaz_image.h: KAZ_IMAGE creation and release, and the base library's version.
#ifndef KAZ_BASE_IMAGE_H
#define KAZ_BASE_IMAGE_H

#include "kaz_luma_veil.h"

#ifdef __cplusplus
extern "C" {
#endif

// One guarded block holding every plane of the format's layout. An all-zero record when the format
// is unknown, a side is negative, the block or a stride does not fit int32, or memory is short;
// format, width and height kept but no planes when a format that needs even sides gets odd ones.
KAZ_IMAGE kazImageCreate(int32_t width, int32_t height, int32_t format);
// 3 for a null record or plane; else releases the block, clears data[0] and answers 0.
int32_t kazImageFree(KAZ_IMAGE* img);
// As kazImageFree, but data[0] keeps its value.
int32_t kazImageFreeBuffer(KAZ_IMAGE* img);

KAZ_VERSION kazBaseVersion(void);

#ifdef __cplusplus
}
#endif

#endif
