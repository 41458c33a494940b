/* kaz_refocus.h: the back-camera refocus entries that the exported bokeh interface calls. */
#ifndef KAZ_REFOCUS_KAZ_REFOCUS_H
#define KAZ_REFOCUS_KAZ_REFOCUS_H

#include <stdbool.h>
#include <stdint.h>

#include "kaz_luma_veil.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Background blur of one back-camera photo (formats 7, 17, 18, 20; depth format 9). The faces are
 * copied and normalised; a radius of -4..4, or no face left, copies in to out. extra is null or a
 * 60,000-byte texture tile (200 x 200 signed luma bytes, then 100 rows of 200 signed chroma bytes)
 * laid over the result. The calling thread is bound to the big cores for the call and to all
 * configured CPUs afterwards.
 * 0 success; 3 a null record or face array, an empty image, or a copy between images of different
 * format or size; 4 neither image of a supported format, a copy of an unsupported format or of a
 * 4:2:0 image with an odd side, or a blur between 4:2:0 images of different chroma orders; 5 out
 * of memory; otherwise the status of the blur. */
int32_t KAZ_BackCamera_ImageRefocus(KAZ_IMAGE* out, KAZ_IMAGE* in, KAZ_IMAGE* depth,
                                    int32_t radius, int32_t shineGain, int32_t orientation,
                                    int32_t faceCount, const int32_t* rolls, const KAZ_RECT* rects,
                                    bool captureEffectFirst, const uint8_t* extra,
                                    bool refineDepth);

/* "KAZ_BackCamera_ImageRefocus Version V1.2.54 Compiled at <date> <time>" in a static buffer that
 * every call writes again. */
const char* KAZ_BackCamera_ImageRefocus_GetVersion(void);

/* The blur without the plain-copy shortcut and without core binding, with a mask threshold of 60.
 * Statuses as KAZ_BackCamera_ImageRefocus. */
int32_t KAZ_BackCamera_ImageRefocusDirect(KAZ_IMAGE* out, KAZ_IMAGE* in, KAZ_IMAGE* depth,
                                          int32_t radius, int32_t shineGain, int32_t orientation,
                                          int32_t faceCount, const int32_t* rolls,
                                          const KAZ_RECT* rects, const uint8_t* extra,
                                          bool refineDepth);

#ifdef __cplusplus
}
#endif

#endif
