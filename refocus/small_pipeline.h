// small_pipeline.h: the refocus pipeline for photos whose shorter side is at most 1023, whose
// entry applyRefocusFilterSmall is declared in refocus/pipeline.h: the run values it derives on
// the calling thread, the set-up of the RefocusFilter planes at half and quarter size, a test seam
// that makes one of its four threads fail, and its debug switch.
#ifndef KAZ_REFOCUS_SMALL_PIPELINE_H
#define KAZ_REFOCUS_SMALL_PIPELINE_H

#include <stdint.h>

#include "refocus/pipeline.h"

// The blur level rescaled by the photo's size (level = trunc(sqrt(W x H / 1.2e7) x blurLevel + 0.5),
// then level - 1, at least 1) and the mask radii by its shorter side m: (5, 10) from 1536, (4, 5)
// from 869, (2, 4) from 581, else (1, 3).
struct SmallPipelineLevels {
  int32_t blurLevel;
  int32_t maskBoxRadius;
  int32_t maskSmoothRadius;
};
SmallPipelineLevels SmallPipelineLevelsFor(int32_t width, int32_t height, int32_t blurLevel);

// trunc(min(v x 1.2, 255)) in double precision: the depth copy's values.
uint8_t ScaleSmallPipelineDepth(uint8_t v);

// Padded half size over W2 x H2 for level L: e = (-(W2 + 2L + 2)) mod 32, border = (2L + 2 + e) / 2.
PaddedLayout SmallPipelineLayout(int32_t w2, int32_t h2, int32_t level);

// rf's planes: luma integrals, highlight planes and the highlight plane at the padded half size,
// chroma integrals at the padded quarter size (pad border / 2), their borders cleared. 0, or 5 when
// one cannot be had (every member released again).
int32_t SetupPaddedPlanes(RefocusFilter* rf, int32_t w2, int32_t h2, int32_t level);

// Test seam: while thread (1 to 4: depth and luma, chroma, highlights and chroma blur, luma blur)
// is set, that thread's work fails at its start with status; 0 ends it.
void SetSmallPipelineThreadFault(int32_t thread, int32_t status);

// Debug pictures that nothing in the library switches on: with the switch non-zero and the path
// not empty, the prepared depth is written as a BMP under the path, the quarter depth under its
// base (the path cut before its first "_dm") + "_quarter" + its extension, and the refined mask
// under base + "_joint.bmp". A name that does not fit is not written.
extern int32_t gSmallPipelineDebug;
extern char gSmallPipelineDebugPath[260];

#endif
