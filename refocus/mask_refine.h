// mask_refine.h: the back-camera mask refinement behind KAZ_BackCamera_ProcessDepth (declared in
// refocus/kaz_refocus_effects.h): the uncertain-pixel rules, the threaded refinement at half or
// quarter size, and two crop helpers beside them.
#ifndef KAZ_REFOCUS_MASK_REFINE_H
#define KAZ_REFOCUS_MASK_REFINE_H

#include <stdint.h>

#include "cpufilters/mat.h"
#include "kaz_luma_veil.h"

// Every 128 of the first plane (width x height at stride[0]) becomes 0 (subject) or 255
// (background). Null records or planes are ignored.
void MaskUncertainToSubject(KAZ_IMAGE* mask);
void MaskUncertainToBackground(KAZ_IMAGE* mask);

// Refines the prepared mask (maskP: format 9, sides multiples of 16) under the prepared photo
// (imageP: 17, 18 or 20, sides multiples of 16, compact) and writes it into out, resampled from
// the part that holds the caller's pixels: the top-left photoWidth x photoHeight of the photo and
// maskWidth x maskHeight of the mask (the rest is padding). With m the photo's shorter side: below
// 512 only the mask is resized; below 1024 two workers prepare half-size planes for the serial
// refinement; else quarter-size planes for the pooled refinement (keepLow kept low values there).
// threads: the refinement pool's size (without a pool its work runs on the calling thread). 0; 3
// for records outside this contract; 5 when a plane or a worker thread cannot be had; else the
// first failing step's status (the workers' ORed).
int32_t RefineDepthThreaded(Mat out, const KAZ_IMAGE* imageP, const KAZ_IMAGE* maskP,
                            int32_t photoWidth, int32_t photoHeight, int32_t maskWidth,
                            int32_t maskHeight, int32_t faceCount, bool keepLow, int32_t threads);

// out = a new image (kazImageCreate, src's format) holding rect of src. 0; 3 for a null record or
// plane or a rectangle that is empty or leaves src (4:2:0: odd corners are rounded down); 4 for a
// format other than 7, 9, 17, 18 and 20 (the created image is left in out for the caller); 5
// without memory.
int32_t CropImageRect(KAZ_IMAGE* out, const KAZ_RECT* rect, const KAZ_IMAGE* src);
// dst row i = dst.step bytes of src row rect.top + i from column rect.left, for the rect's rows;
// nothing when a record is null or the rows would leave either plane.
void CopyMatRect(Mat* dst, const KAZ_RECT* rect, const Mat* src);

#endif
