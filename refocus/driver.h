// driver.h: the "BokehBack" driver behind the blur road of the back-camera entries: pool, tuning
// values, preparation of the images, the choice of pipeline and the way back into the caller's
// image. The pipelines themselves are in pipeline.h.
#ifndef KAZ_REFOCUS_DRIVER_H
#define KAZ_REFOCUS_DRIVER_H

#include <stdint.h>

#include "kaz_luma_veil.h"
#include "refocus/refocus_internal.h"

// Renders the background blur of in into out under depth and the faces (already normalised);
// options is read and its tuning fields rewritten. in and out must share format and sides
// (7, 17, 18 or 20). The pool is created after the checks that need none; when it cannot start,
// the stages run on the calling thread. 0; 3 for a null or mismatched record, a missing plane or
// rows shorter than the pixels; 4 for another format, odd sides of a 4:2:0 photo, or a photo
// whose four-byte-per-pixel size does not fit 32 bits; 5 without memory; otherwise the
// pipeline's or a conversion's status. The caller's out is written only by a successful run
// (or, when the prepared output is out itself, by the run as far as it got).
int32_t RunBokehBack(DepthOfFieldOptions* options, KAZ_IMAGE* out, KAZ_IMAGE* in,
                     KAZ_IMAGE* depth, int32_t orientation, int32_t faceCount,
                     const int32_t* rolls, const KAZ_RECT* rects, const uint8_t* extra,
                     bool refineDepth);

// The largest (right - left) x (bottom - top), at least 0 (0 for no face); saturated at INT32_MAX.
int32_t MaxFaceArea(int32_t faceCount, const KAZ_RECT* rects);

// Pool threads from the SoC's recommended count r and the configured CPUs c: min(r, 3) when
// 1 <= r <= c, else min(c, 3); at least 1.
int32_t BokehThreadCount(int32_t recommended, int32_t cpus);

// Mask tuning by the depth map's sides and options->faceAreaRatio (maskBoxRadius,
// maskSmoothRadius): 256 x 256: (2, 5) below 0.015, (4, 7) below 0.075, else (6, 10); width 256
// with another height: smooth 15; 512 x 512: smooth 5 below 0.075, else 7; any other size:
// smooth 15. Fields not named keep their values.
void ApplyDepthTuning(DepthOfFieldOptions* options, int32_t depthWidth, int32_t depthHeight);

#endif
