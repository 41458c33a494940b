// masked_blend.h: the light masked background blur of NV21 / NV12 images (two aligned forms and
// their size dispatch, a luma scaling form and a ramp form) and the back-camera masked-blend entry
// that drives it.
#ifndef KAZ_REFOCUS_MASKED_BLEND_H
#define KAZ_REFOCUS_MASKED_BLEND_H

#include <stdint.h>

#include "kaz_luma_veil.h"

// image and out: formats 17 or 18, one format, one size; mask: format 9 of any size. The luma of
// out is (B (255 - a) + Y a) >> 8 with B the luma box-blurred at a quarter of the size (radius
// trunc(strength + 0.1), two passes) and scaled back, a the radius-2 softened mask at the image's
// size; the chroma of out is the chroma blurred with half that radius at an eighth (16-aligned
// form) or a quarter (8-aligned form) of the size, scaled back. out may be image.
// 0; 3 for records outside this contract (also sides that are not multiples of 16 or 8 for the
// two forms, a negative or NaN strength, odd chroma strides) or a resize that refuses a working
// size; 4 when a plane is too small for its box blur; 5 without memory. out is written only on
// success.
int32_t MaskedBlendNV21Aligned16(const KAZ_IMAGE* image, KAZ_IMAGE* out, const KAZ_IMAGE* mask,
                                 float strength);
int32_t MaskedBlendNV21Aligned8(const KAZ_IMAGE* image, KAZ_IMAGE* out, const KAZ_IMAGE* mask,
                                float strength);
// The 16-aligned form when both sides are multiples of 16, else the 8-aligned form when both are
// multiples of 8, else a plain copy of image into out (CopyImage's status).
int32_t MaskedBlendNV21(const KAZ_IMAGE* image, KAZ_IMAGE* out, const KAZ_IMAGE* mask,
                        float strength);
// out luma = floor(Y A / 255) with A the softened mask at the image's size; chroma copied. Records
// as above with even sides; statuses as above.
int32_t MaskLumaNV21(const KAZ_IMAGE* image, KAZ_IMAGE* out, const KAZ_IMAGE* mask);
// Blur by scaling only (luma to a quarter and back, chroma to an eighth and back); mask values
// below 128 count as 0; luma: below 88 the image, 255 the blur, between a ramp over 167 steps;
// chroma: the scaled chroma. Records as above with sides that are multiples of 8.
int32_t MaskedRampBlendNV21(const KAZ_IMAGE* image, KAZ_IMAGE* out, const KAZ_IMAGE* mask);

#ifdef __cplusplus
extern "C" {
#endif

// Blurs in lightly where mask (format 9) is low: MaskedBlendNV21 of a copy of in under 255 - mask
// with strength / 20, copied into out. in and out: one of formats 17, 18 and 20, one format, one
// size. enable 0 or strength 0 copies in to out. The two words after mask are not read.
// 0; 3 for a null record or plane, or a copy between images of different size; 4 for other
// formats, a mask not of format 9, or a YV12 pair on the blend path; 5 without memory; else the
// blur's status (out untouched then).
int32_t KAZ_BackCamera_MaskedBlend(KAZ_IMAGE* out, KAZ_IMAGE* in, KAZ_IMAGE* mask,
                                   int32_t reserved0, int32_t reserved1, int32_t strength,
                                   int32_t enable);

#ifdef __cplusplus
}
#endif

#endif
