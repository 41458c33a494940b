// kaz_guidedfilter.h: the guided filters: out = a * I + b fitted per window on a grid reduced by
// the factor s, the coefficients averaged, enlarged and applied at full size. Grey guides (float
// or fixed-point statistics), three-channel guides, and the pool forms for 8-bit and 16-bit planes.
// eps is a regulariser for intensities scaled to 0..1; the filters work with e = eps * 65025.
//
// Sizes shared by all forms: sw = W / s, sh = H / s, sr = radius / s. Every form refuses with 3
// a null record or plane, a stride below its row, mismatched sizes (input and output of the
// guide's size unless a mode says otherwise), and reduced sizes the window kernels cannot serve
// (sr < 1 for the float and colour filters, sh < 8); windows wider than the reduced image fold
// their mirrors, except the box mean of the fixed-point coefficients, which answers 4 for them.
// 5 when working memory is missing. The output is written only on success.
#ifndef KAZ_IMGPROC_GUIDEDFILTER_H
#define KAZ_IMGPROC_GUIDEDFILTER_H

#include <stdint.h>

#include "base/kaz_mem_pool.h"
#include "kaz_luma_veil.h"

#ifdef __cplusplus
extern "C" {
#endif

// Plane 0 of guide, input and output, 8-bit. Sides below 1: 0, nothing written. s < 1, an input
// narrower than s or input height / s <= 7: the output becomes a copy of the input and the
// copy's status is answered. Grey guides and inputs (formats 8, 9, 17, 18, 25): mode 1 the float
// filter, mode 2 the fixed-point filter guided by the guide alone, any other mode the fixed-point
// filter guided by the guide. Colour guides (1, 2, 4, 6, 7) with a grey input (8, 9, 17, 18):
// the colour filter. Other formats: 4.
int32_t kazGuidedFilter(const KAZ_IMAGE* guide, const KAZ_IMAGE* input, KAZ_IMAGE* output,
                        int32_t radius, int32_t subsample, int32_t mode, float eps);

// Colour filter with the guide as three grey records; the input's format must be 8, 9, 17 or 18
// (else 4). The guide planes and the input are read as rows packed at guide0's width.
int32_t kazGuidedFilterColorPlanes(const KAZ_IMAGE* guide0, const KAZ_IMAGE* guide1,
                                   const KAZ_IMAGE* guide2, const KAZ_IMAGE* input,
                                   KAZ_IMAGE* output, int32_t radius, int32_t subsample, float eps);

// The filters on raw 8-bit planes (strides in bytes; input and output of the guide's size).
// e is eps * 65025. 0, 3 or 5.
int32_t kazGuidedFilterFloat(const uint8_t* guidePlane, const uint8_t* inputPlane,
                             uint8_t* outputPlane, int32_t width, int32_t height,
                             int32_t guideStride, int32_t inputStride, int32_t outputStride,
                             int32_t radius, int32_t subsample, float e);
// selfGuided: the input is taken equal to the guide and not read.
int32_t kazGuidedFilterFixed(const uint8_t* guidePlane, const uint8_t* inputPlane,
                             uint8_t* outputPlane, int32_t width, int32_t height,
                             int32_t guideStride, int32_t inputStride, int32_t outputStride,
                             int32_t radius, int32_t subsample, int32_t selfGuided, float e);
// Three guide planes and the input share planeStride.
int32_t kazGuidedFilterColor(const uint8_t* plane0, const uint8_t* plane1, const uint8_t* plane2,
                             const uint8_t* inputPlane, uint8_t* outputPlane, int32_t width,
                             int32_t height, int32_t planeStride, int32_t outputStride,
                             int32_t radius, int32_t subsample, float e);
// Three W x H planes of row stride W from an interleaved guide: bytes 0, 1, 2 of each pixel for
// formats 1, 2, 4 and 7, bytes 1, 2, 3 for format 6. 0; 3 null argument; 4 other formats.
int32_t kazSplitGuidePlanes(const KAZ_IMAGE* guide, uint8_t* plane0, uint8_t* plane1,
                            uint8_t* plane2);

#ifdef __cplusplus
}

class kazBaseVer_1_1_91_kazThreadPool;

// The 8-bit filter with every stage cut into kazGetParallelNum row strips on pool, working images
// from memPool (null: the guarded allocator). Modes: 0 guided, 1 the float filter (no pool),
// 2 self-guided, 3 guided with the input given at the reduced size (input * s = guide); other
// modes 3. Colour guides go to the colour filter (no pool). Without a pool the line
// "threadPool is NNull " is printed and the calling thread runs every stage itself. The pool
// serves one caller at a time and comes back with its allow flag cleared.
int32_t kazGuidedFilterPool(kazBaseVer_1_1_91_kazThreadPool* pool, const KAZ_IMAGE* guide,
                            const KAZ_IMAGE* input, KAZ_IMAGE* output, int32_t r, int32_t s,
                            int32_t mode, kazMemPool* memPool, float eps);

// The 16-bit form (formats 10, 11 and 24, plane 0 as unsigned 16-bit samples). Modes: 0 guided;
// 3 guide and input at the reduced size, output height = guide height * s and output width =
// guide width * s; other modes answer 0 and write nothing. Other formats 4. Without a pool the
// calling thread runs every stage.
int32_t kazGuidedFilter16Pool(kazBaseVer_1_1_91_kazThreadPool* pool, const KAZ_IMAGE* guide,
                              const KAZ_IMAGE* input, KAZ_IMAGE* output, int32_t r, int32_t s,
                              int32_t mode, kazMemPool* memPool, float eps);
#endif

#endif
