// plane_utils.h: KAZ_IMAGE services of the refocus engine (slack-row images, NV21/RGBA
// conversion), the BMP and raw debug writers, median and threshold filters.
#ifndef KAZ_CPUFILTERS_PLANE_UTILS_H
#define KAZ_CPUFILTERS_PLANE_UTILS_H

#include <stdint.h>

#include "cpufilters/mat.h"
#include "kaz_luma_veil.h"

// kazImageCreate(width, height + 1, format) reporting height: one slack row not in the image.
KAZ_IMAGE CreateImageExtraRow(int32_t width, int32_t height, int32_t format);
// kazImageFree's status.
int32_t ReleaseImage(KAZ_IMAGE* image);
// kazRGBAToNV21 / kazNV21ToRGBA, status passed through.
int32_t ConvertRgbaToNV21(const KAZ_IMAGE* src, KAZ_IMAGE* dst);
int32_t ConvertNV21ToRgba(const KAZ_IMAGE* src, KAZ_IMAGE* dst, uint8_t alpha);

// Bottom-up BMP of height rows read stride bytes apart (8 bits: grey palette; 16: bit-field masks
// 565). 1 written; 0 when the file cannot be opened (a symbolic link at the path is not
// followed) or the arguments are unusable.
int32_t SaveBmp(const char* path, const uint8_t* data, int32_t width, int32_t height,
                int32_t stride, int32_t bitsPerPixel);
// Debug hook: does nothing.
void DebugShowImages(const char* label, const char* name, const Mat& a, const Mat& b,
                     const Mat& c, const Mat& d);

// 3x3 median of packed rows (width bytes apart); first and last rows and columns copied.
// 0, or -1 for a null pointer or a side below 2.
int32_t MedianFilter3x3(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height);
// *count = 0; every non-zero byte of the area becomes 255 and is counted.
void BinarizeAndCountTwin(uint32_t* count, uint8_t* plane, int32_t width, int32_t height,
                          int32_t stride);
// Rows ((8 x width + 31) / 32) x 4 bytes apart: copy, then the (2r+1)^2 median wherever the whole
// window lies inside.
void MedianFilterRadius(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                        int32_t radius);
// Sorts values ascending; the middle value, or the truncated mean of the two middle values.
int32_t MedianOfValues(int32_t* values, int32_t n);

// Packed planes back to back, no header. The status of closing the file (0 or EOF), or -1 when it
// cannot be opened (a symbolic link at the path is not followed) or a plane is null.
int32_t WriteRawPlane(const char* path, const uint8_t* plane, int32_t width, int32_t height);
int32_t WriteRawSemiPlanar(const char* path, const uint8_t* luma, const uint8_t* chroma,
                           int32_t width, int32_t height);
int32_t WriteRawPlanar(const char* path, const uint8_t* luma, const uint8_t* chroma1,
                       const uint8_t* chroma2, int32_t width, int32_t height);

// Each grey byte into the three bytes of a pixel.
void GrayToBgr(const uint8_t* src, int32_t height, int32_t width, int32_t srcStride, uint8_t* dst,
               int32_t dstStride);
// The three full-size planes (U and V with Y's sides and step) as a 24-bit SaveBmp picture,
// converted by Yuv444ToBgr; nothing is written when the planes disagree or memory is short.
void SaveYuv444Bmp(const char* path, const Mat& y, const Mat& u, const Mat& v);
// kazDiscSum's status.
int32_t DiscSumImage(int32_t radius, KAZ_IMAGE* dst, uint32_t border, const KAZ_IMAGE* src);
// rows x columns packed bytes: 255 where src > threshold, else 0. 0, or -1 for a null pointer, a
// threshold outside 0..255, or size, rows or columns below 2.
int32_t ThresholdPlane(const uint8_t* src, uint8_t* dst, int32_t threshold, int32_t size,
                       int32_t rows, int32_t columns);

#endif
