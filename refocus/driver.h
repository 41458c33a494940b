// driver.h: the "BokehBack" driver behind the blur road of the back-camera entries.
#ifndef KAZ_REFOCUS_DRIVER_H
#define KAZ_REFOCUS_DRIVER_H

#include <stdint.h>

#include "kaz_luma_veil.h"
#include "refocus/refocus_internal.h"

// Renders the background blur of in into out under depth and the faces (already normalised);
// options is read and its tuning fields rewritten. The status of the run.
int32_t RunBokehBack(DepthOfFieldOptions* options, KAZ_IMAGE* out, KAZ_IMAGE* in,
                     KAZ_IMAGE* depth, int32_t orientation, int32_t faceCount,
                     const int32_t* rolls, const KAZ_RECT* rects, const uint8_t* extra,
                     bool refineDepth);

#endif
