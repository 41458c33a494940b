/* kaz_refocus_effects.h: the back-camera mask entries that the exported bokeh interface calls:
 * mask refinement, feather and single-colour background. */
#ifndef KAZ_REFOCUS_KAZ_REFOCUS_EFFECTS_H
#define KAZ_REFOCUS_KAZ_REFOCUS_EFFECTS_H

#include <stdint.h>

#include "kaz_luma_veil.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Refines the subject mask (format 9, any size; 128 marks uncertain pixels) along the edges of
 * the photo (7, 17, 18 or 20) into out (format 9, any size). Uncertain pixels become subject with
 * two faces or more, background with one, and stay 128 without faces; low mask values are
 * compressed for fewer than two faces. The orientation is not used.
 * 0; -1 a photo format other than 7, 17, 18, 20; 3 a null or incomplete record or a missing face
 * array or a 4:2:0 photo of odd sides; 5 out of memory or a worker thread that cannot start;
 * otherwise the status of a resize or of the refinement. */
int32_t KAZ_BackCamera_ProcessDepth(KAZ_IMAGE* out, KAZ_IMAGE* image, KAZ_IMAGE* mask,
                                    int32_t orientation, int32_t faceCount, const int32_t* rolls,
                                    const KAZ_RECT* rects);
/* The same, keeping the low mask values on the quarter-size path. */
int32_t KAZ_BackCamera_ProcessDepthNoCompress(KAZ_IMAGE* out, KAZ_IMAGE* image, KAZ_IMAGE* mask,
                                              int32_t orientation, int32_t faceCount,
                                              const int32_t* rolls, const KAZ_RECT* rects);

/* Pulls the photo toward luma level & 255 (and neutral chroma) by the mask (format 9, any size)
 * softened by a box blur of radius 3 and one of radius strength. in and out: 7, 17, 18 or 20 of
 * the same sides (20 only with 20); NV12 and NV21 may be mixed. The faces play no part.
 * 0; 3 a null or incomplete record, sides that differ, a missing face array or a negative
 * strength; 4 odd sides, an unsupported format or pairing, a mask not of format 9, or an image
 * too small for the box blur; 5 out of memory; otherwise a conversion's or resize's status. */
int32_t KAZ_BackCamera_GetFeatherEffect(KAZ_IMAGE* out, KAZ_IMAGE* in, KAZ_IMAGE* mask,
                                        int32_t strength, int32_t reserved, int32_t level,
                                        int32_t faceCount, const int32_t* rolls,
                                        const KAZ_RECT* rects);

/* Turns the photo grey by the mask (format 9): a raw segmentation mask of 256, 384 or 512 square
 * is refined against the photo and the faces first, a mask of the chroma size is used as it is,
 * any other is resized. in and out: 7 with 7, 17 or 18 with 17 or 18, 20 with 20, same sides.
 * 0; 3 a null or incomplete record, sides that differ or a missing face array; 4 odd sides, an
 * unsupported format or pairing, a mask not of format 9, or an image too small for the box blur;
 * 5 out of memory; otherwise the status of a conversion, the refinement or a resize. */
int32_t KAZ_BackCamera_SingleColorBackground(KAZ_IMAGE* out, KAZ_IMAGE* in, KAZ_IMAGE* mask,
                                             int32_t reserved, int32_t faceCount,
                                             const int32_t* rolls, const KAZ_RECT* rects);

#ifdef __cplusplus
}
#endif

#endif
