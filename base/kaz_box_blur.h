// kaz_box_blur.h: mean filter over a (2r+1) x (2r+1) square for grey planes, replicated borders,
// by destination row range.
#ifndef KAZ_BASE_BOX_BLUR_H
#define KAZ_BASE_BOX_BLUR_H

#include <stdint.h>

#include "kaz_luma_veil.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t kazBoxBlur(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t radius, int32_t row0, int32_t row1);
int32_t kazBoxBlurImage(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t radius);
int32_t kazBoxBlurPlane(const uint8_t* src, int32_t width, int32_t height, int32_t srcStride,
                        uint8_t* dst, int32_t dstStride, int32_t radius, int32_t row0, int32_t row1);

#ifdef __cplusplus
}
#endif

#endif
