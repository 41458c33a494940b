// face_warp.h: the normalised face crop warp (theta, crop square and orientation code composed
// into one mapping from crop pixels to the source), the grey plane of the crop and the 13-bit
// NV21 conversion.
#ifndef KAZ_FACEOUTLINE_FACE_WARP_H
#define KAZ_FACEOUTLINE_FACE_WARP_H

#include <stdint.h>

#include "faceoutline/outline_plane.h"
#include "kaz_luma_veil.h"

// 0; 3 unsupported format, (NV12/NV21) an odd destination side, a missing plane or a plane whose
// stride is shorter than its rows; YV12: the temporary's release status, 5 when it cannot be made.
int32_t get_normface_bili(const KAZ_IMAGE* src, const float theta[6], const int32_t box[4],
                          int32_t code, KAZ_IMAGE* dst);
// 0; 3 for missing planes, a plane too small for the crop or crop rows shorter than 3 x width.
int32_t ConvertBGRToGray(OutlinePlane* gray, const KAZ_IMAGE* bgr);
// 0; 3 for missing planes, an odd or larger destination, or strides shorter than the rows.
int32_t ConvertNV21ToBGR13(const KAZ_IMAGE* src, KAZ_IMAGE* dst);
// One pixel of the 13-bit conversion: bgr[0..2].
void kazYuvToBgr13(int32_t y, int32_t u, int32_t v, uint8_t* bgr);

#endif
