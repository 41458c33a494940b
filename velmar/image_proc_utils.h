// image_proc_utils.h: VelmarImageProcUtils, the CPU image operations of the GPU framework:
// polygon fill of a face outline into a mask, grey resize through the image library, the skin
// look-up on YUV 4:4:4 pixels, single-colour RGB/YUV conversions and whole-image conversions
// between packed colour and 4:2:0 with interleaved chroma.
#ifndef KAZ_VELMAR_IMAGE_PROC_UTILS_H
#define KAZ_VELMAR_IMAGE_PROC_UTILS_H

#include <stdint.h>

#include "kaz_luma_veil.h"
#include "velmar/face_records.h"

namespace velmar {
namespace VelmarImageProcUtils {

// Fills the closed polygon of count normalised (x, y) points with value: the outline is drawn
// with 15-bit fixed-point line steps, then every row of its bounding box is scan-filled between
// boundary pixels (pixels equal to value, including those already in the image). Nothing for an
// empty list, a null or empty image, or a stride below the width.
void fillPolygon(ExternalImage* img, const float* points, int32_t count, uint8_t value);

// One-channel resize of all of src into all of dst through kazResizeAuto (mode 2 bilinear, 3
// nearest); bytes beyond the width of a row are padding, whatever the stride. 0, or the image
// library's status; 3 for null images.
int32_t resize(const ExternalImage* src, ExternalImage* dst, int32_t mode);

// out[x] = LUT[(Y >> 4) * 16384 + (U >> 1) * 128 + (V >> 1)] over width x height pixels of a
// format-19 record (planes 0, 1, 2 = Y, U, V at their strides). 3 for null planes or a stride
// below the width, else 0.
int32_t skinMaskYUV444(const KAZ_IMAGE* yuv, uint8_t* out, int32_t width, int32_t height,
                       int32_t outStride);
// The same look-up on interleaved Y, U, V bytes (3 per pixel).
int32_t skinMaskPackedYUV(const uint8_t* yuv, int32_t srcStride, uint8_t* out, int32_t width,
                          int32_t height, int32_t outStride);

// Single colours. RGB to YUV takes B, G, R and gives Y, U, V; YUV to RGB takes Y, U, V and gives
// B, G, R. The 255 forms offset U and V by 128, the unit forms (0..1) by 0.50196.
void RGB2YUV255(float* y, float* u, float* v, float b, float g, float r);
void RGB2YUVUnit(float* y, float* u, float* v, float b, float g, float r);
void YUV2RGB255(float* b, float* g, float* r, float y, float u, float v);
void YUV2RGBUnit(float* b, float* g, float* r, float y, float u, float v);

// Packed 3- or 4-byte colour (R first unless bgrOrder) to 4:2:0 with interleaved chroma (V first
// when vuOrder, as NV21): Y per pixel, U and V from the mean of each 2 x 2 block, + 128, rounded
// and clamped. Even width and height; 3 otherwise or for null planes, else 0.
int32_t packedToYUV420SP(const uint8_t* src, int32_t srcStride, int32_t channels, bool bgrOrder,
                         int32_t width, int32_t height, uint8_t* y, int32_t yStride, uint8_t* uv,
                         int32_t uvStride, bool vuOrder);
// 4:2:0 with interleaved chroma to packed RGB (3 bytes, R first), rounded and clamped.
int32_t yuv420SPToRGB(const uint8_t* y, int32_t yStride, const uint8_t* uv, int32_t uvStride,
                      bool vuOrder, int32_t width, int32_t height, uint8_t* rgb,
                      int32_t rgbStride);

}  // namespace VelmarImageProcUtils
}  // namespace velmar

#endif
