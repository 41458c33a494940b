// composition_variants.h: final compositions beside RefineResult: a four-thread RGBA composition
// that prepares its blend mask, single-thread NV21 and RGBA compositions over a finished blend
// mask, and the interleave of four planes into a 4-byte-per-pixel image.
#ifndef KAZ_REFOCUS_COMPOSITION_VARIANTS_H
#define KAZ_REFOCUS_COMPOSITION_VARIANTS_H

#include <stdint.h>

#include "cpufilters/mat.h"
#include "kaz_luma_veil.h"
#include "refocus/refocus_internal.h"

// W, H: out's width and height, both even. Blurred planes and the blend mask (0 keeps the sharp
// pixel, 255 takes the blurred one) are W/2 x H/2 one-channel 8-bit Mats, the sharp planes and
// plane3 at least W x H; 4-byte-per-pixel outputs are written in their first plane at its stride.
// Statuses: 0; 3 for records outside this contract; 5 without memory or a thread; otherwise the
// first failing step's status (4 from a box blur refused for a too small plane, 3 from a stage
// pool that cannot be created). out is written only when every step before it succeeded.

// Pixel x of row y of out gets p0, p1, p2, p3 at (y, x) in that order. Nothing happens for records
// outside the contract (null records, planes smaller than out, a stride below 4 W).
void MergePlanesRGBA(const Mat& p0, const Mat& p1, const Mat& p2, const Mat& p3, KAZ_IMAGE* out);
// Each blurred plane 3x3 box-filtered and upscaled 2x over its sharp plane under alpha; out gets
// the three results and 255.
int32_t ComposeResultRGBA(const void* unused, Mat& alpha, Mat& blur0, Mat& blur1, Mat& blur2,
                          KAZ_IMAGE* out, Mat& sharp0, Mat& sharp1, Mat& sharp2);
// out and in: one of formats 17 and 18, one size, W and H multiples of 4. blurY W/2 x H/2 is box
// filtered and upscaled over in's luma under alpha (W/2 x H/2, nearest); blurU and blurV (W/4 x
// H/4, one row step; blurU gives the odd bytes of each pair) are upscaled over in's chroma under
// alpha at the chroma plane's resolution.
int32_t ComposeResultNV21(const void* unused, Mat& alpha, Mat& blurY, Mat& blurU, Mat& blurV,
                          KAZ_IMAGE* out, KAZ_IMAGE* in);
// Two threads (the mask thresholded, softened with maskSmoothRadius in each of the count body
// rectangles and box-blurred with maskBoxRadius into the blend mask; the blurred planes box-blurred
// with radius 1), then two threads (the three 2x upscale-and-blend stages), then out from the
// three results and plane3. mask is changed in place. A job whose thread cannot start runs on the
// calling thread.
int32_t RefineResultRGBA(const DepthOfFieldOptions* options, Mat& mask, Mat& blur0, Mat& blur1,
                         Mat& blur2, KAZ_IMAGE* out, Mat& sharp0, Mat& sharp1, Mat& sharp2,
                         Mat& plane3, const void* unused0, int32_t count, const void* unused1,
                         KAZ_RECT* bodyRects);

#endif
