// disc_sobel.h: supersampled disc kernels and the two disc blurs over a radius map, the Sobel
// operators, and the two mask corrections above a face that use them. Planes are one-channel 8-bit.
#ifndef KAZ_CPUFILTERS_DISC_SOBEL_H
#define KAZ_CPUFILTERS_DISC_SOBEL_H

#include <stdint.h>

#include "cpufilters/mat.h"
#include "kaz_luma_veil.h"

// kernel[(2r+1)^2], row-major: each cell counts its 4 x 4 sample points within radius of the
// centre, divided by the count over the whole kernel (radius 0: no point, so no usable weight).
void MakeDiscKernel(int32_t r, float* kernel, float radius);
// For the pixels of src at least border from its edges: r = map(y - border, x - border) >> 1
// (limited to maxRadius - 1 and to border), dst = trunc(clamp(disc mean x 30 (or 10), 0, 255)),
// 0 where r = 0. Other dst pixels are not written. Nothing happens for planes of different sizes,
// a map smaller than src without its border, or a failed kernel allocation.
void DiscBlurRadiusMapX30(const Mat& src, Mat& dst, const Mat& map, int32_t border,
                          int32_t maxRadius);
void DiscBlurRadiusMapX10(const Mat& src, Mat& dst, const Mat& map, int32_t border,
                          int32_t maxRadius);

// Packed rows: dst = min((|gx| + |gy|) >> 1, 255) inside, first and last rows and columns copied.
// 0, or -1 for a null plane or a side below 2.
int32_t SobelMagnitude(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height);
// Rows stride bytes apart in src, mag and dir: inside the one-pixel border, dir = the angle of
// (gx, gy) in degrees clamped to 0..255 (gy grows downward) and mag = min(|g| / 2, 255); the border
// is not written. 0, or -1 for a null plane or a side below 1 or a stride below width.
int32_t SobelMagnitudeDirection(const uint8_t* src, int32_t width, int32_t height, int32_t stride,
                                uint8_t* mag, uint8_t* dir);
// Region above the face (quarter scale): when its mean gradient under the mask is below 23, mask
// values below 200 there become 0. Nothing happens when the region is empty or leaves a plane, or
// memory is short.
void ClearFlatMaskInRect(KAZ_RECT rect, Mat& mask, const Mat& guide);
// Region above the face (quarter scale, at least 10 x 10): when its mean gradient is below 29.9,
// the half-resolution dst is blended toward other under the blurred region mask. Nothing happens
// when a step fails (region outside a plane, blur or resize refused, memory short).
void RefineMaskRectQuarter(KAZ_RECT rect, const Mat& mask, Mat& dst, const Mat& other,
                           const Mat& guide);
// (bottom - top) x (right - left), 0 for a null rectangle.
int64_t RectArea(const KAZ_RECT* rect);

// First and last rows, first and last byte of the other rows: src into dst.
void CopySobelBorder(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height);

namespace ref {
// The Sobel sums at column x of the rows a, b, c (b the centre row): gx right minus left, gyDown
// bottom minus top.
inline void SobelGradient(const uint8_t* a, const uint8_t* b, const uint8_t* c, int32_t x,
                          int32_t* gx, int32_t* gyDown) {
  *gx = (a[x + 1] + 2 * b[x + 1] + c[x + 1]) - (a[x - 1] + 2 * b[x - 1] + c[x - 1]);
  *gyDown = (c[x - 1] + 2 * c[x] + c[x + 1]) - (a[x - 1] + 2 * a[x] + a[x + 1]);
}
// Output columns x0 .. width-2 of one inner row of SobelMagnitude.
void SobelMagnitudeRow(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint8_t* out,
                       int32_t x0, int32_t width);
int32_t SobelMagnitude(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height);
}  // namespace ref

#endif
