// convert_rows_internal.h: pixel arithmetic and row kernels of the row-range converters through
// planar RGB, planar YUV 4:4:4 and HSV: the five fixed-point formula sets, the RGB-to-HSV step with
// its two division tables, and the row kernels (vector form and scalar reference).
#ifndef KAZ_IMGPROC_CONVERT_ROWS_INTERNAL_H
#define KAZ_IMGPROC_CONVERT_ROWS_INTERNAL_H

#include <stdint.h>

#include <array>

#include "src/imgproc/convert_nv21_rows.h"

// hdiv[i] = round(180 * 4096 / (6 i)), sdiv[i] = round(255 * 4096 / i); entry 0 is 0.
extern const std::array<int32_t, 256> kazHsvHueDiv;
extern const std::array<int32_t, 256> kazHsvSatDiv;

struct kazRGB {
  uint8_t r, g, b;
};

// Every product is floored on its own (>> 15 of a value that is never negative), which the
// converted bytes depend on. Right shifts of signed values are arithmetic.

// Set 1: chroma enters uncentred, the constants remove the bias; each component rounds once at
// the end of its scaled-by-64 sum.
inline kazRGB kazYuvToRgbSet1(int32_t y, int32_t u, int32_t v) {
  const int32_t y64 = 64 * y;
  const int32_t r = y64 + ((2940160 * v) >> 15) - 11485;
  const int32_t g = y64 + 8669 - ((721696 * u) >> 15) - ((1497600 * v) >> 15);
  const int32_t b = y64 + ((3716096 * u) >> 15) - 14516;
  return {kazClampByte((r + 32) >> 6), kazClampByte((g + 32) >> 6), kazClampByte((b + 32) >> 6)};
}

// Set 2, luma and the unaveraged chroma of one pixel (the chroma sums are never negative).
inline int32_t kazLumaSet2(int32_t r, int32_t g, int32_t b) {
  return (((627040 * r) >> 15) + ((1230976 * g) >> 15) + ((239072 * b) >> 15) + 32) >> 6;
}
inline int32_t kazUSet2(int32_t r, int32_t g, int32_t b) {
  const int32_t u = (8224 + 32 * b - ((353776 * r) >> 15) - ((694784 * g) >> 15)) >> 6;
  return u < 255 ? u : 255;
}
inline int32_t kazVSet2(int32_t r, int32_t g, int32_t b) {
  const int32_t v = (8224 + 32 * r - ((878048 * g) >> 15) - ((170496 * b) >> 15)) >> 6;
  return v < 255 ? v : 255;
}

// Set 3: set 1's coefficients with one rounding of a 16-bit fraction; its green can be one lower.
inline kazRGB kazYuvToRgbSet3(int32_t y, int32_t u, int32_t v) {
  u -= 128;
  v -= 128;
  return {kazClampByte(y + ((91880 * v + 32768) >> 16)),
          kazClampByte(y + (((-5638 * u - 11700 * v) * 4 + 32768) >> 16)),
          kazClampByte(y + ((116128 * u + 32768) >> 16))};
}

// Set 4: limited-range YUV, 20-bit fraction.
inline kazRGB kazYuvToRgbSet4(int32_t y, int32_t u, int32_t v) {
  u -= 128;
  v -= 128;
  const int32_t yc = (y > 16 ? y - 16 : 0) * 1220542;
  return {kazClampByte((yc + 1673527 * v + 524288) >> 20),
          kazClampByte((yc - 852492 * v - 409993 * u + 524288) >> 20),
          kazClampByte((yc + 2116026 * u + 524288) >> 20)};
}

// Set 5: full-range YUV, 14-bit fraction.
inline kazRGB kazYuvToRgbSet5(int32_t y, int32_t u, int32_t v) {
  u -= 128;
  v -= 128;
  return {kazClampByte(y + ((22987 * v + 8192) >> 14)),
          kazClampByte(y + ((-11698 * v - 5636 * u + 8192) >> 14)),
          kazClampByte(y + ((29049 * u + 8192) >> 14))};
}

// H (0..179 in two-degree steps), S, V of one pixel. Red wins a tie with green or blue, green
// wins a tie with blue.
inline void kazRgbToHsv(kazRGB p, uint8_t* h, uint8_t* s, uint8_t* v) {
  const int32_t r = p.r, g = p.g, b = p.b;
  int32_t vmax = r > g ? r : g;
  vmax = vmax > b ? vmax : b;
  int32_t vmin = r < g ? r : g;
  vmin = vmin < b ? vmin : b;
  const int32_t diff = vmax - vmin;
  const int32_t hh = vmax == r ? g - b : (vmax == g ? b - r + 2 * diff : r - g + 4 * diff);
  const int32_t t = hh * kazHsvHueDiv[diff] + 2048;
  int32_t hue = (t >> 12) + (t < 0 ? 180 : 0);
  *h = kazClampByte(hue);
  *s = static_cast<uint8_t>((diff * kazHsvSatDiv[vmax] + 2048) >> 12);
  *v = static_cast<uint8_t>(vmax);
}

// Row kernels. Planes are passed per row. Row pairs walk columns in pairs up to width (even);
// vu points at the chroma row of the pair (V, U pairs). Outputs of three planes take step 1;
// packed three-byte outputs pass their three byte addresses of pixel 0 with step 3.
void kazNV21ToRGBPlanarRowPair(const uint8_t* y0, const uint8_t* y1, const uint8_t* vu,
                               uint8_t* const* rgb0, uint8_t* const* rgb1, int32_t width);
void kazNV21ToBGRRoundRowPair(const uint8_t* y0, const uint8_t* y1, const uint8_t* vu, uint8_t* d0,
                              uint8_t* d1, int32_t width);
void kazYUV444ToRGBPlanarRow(const uint8_t* const* yuv, uint8_t* const* rgb, int32_t width);
void kazRGBPlanarToYUV444Row(const uint8_t* const* rgb, uint8_t* const* yuv, int32_t width);
void kazRGBPlanarToNV21RowPair(const uint8_t* const* rgb0, const uint8_t* const* rgb1, uint8_t* y0,
                               uint8_t* y1, uint8_t* vu, int32_t width);
void kazRGBPlanarToGrayRow(const uint8_t* const* rgb, uint8_t* gray, int32_t width);
// HSV into three planes (step 1) or packed H, S, V bytes (step 3, hsv[k] = d + k). Columns below
// 8 * floor(width / 8) use set 1, the rest set 3, on purpose.
void kazYUV444ToHSVRow(const uint8_t* const* yuv, uint8_t* const* hsv, int32_t step, int32_t width);
// Packed HSV of a row pair from NV21, set 5 when fullRange, else set 4.
void kazNV21ToHSVRowPair(const uint8_t* y0, const uint8_t* y1, const uint8_t* vu, uint8_t* d0,
                         uint8_t* d1, int32_t width, bool fullRange);

namespace ref {
void kazNV21ToRGBPlanarRowPair(const uint8_t* y0, const uint8_t* y1, const uint8_t* vu,
                               uint8_t* const* rgb0, uint8_t* const* rgb1, int32_t width);
void kazNV21ToBGRRoundRowPair(const uint8_t* y0, const uint8_t* y1, const uint8_t* vu, uint8_t* d0,
                              uint8_t* d1, int32_t width);
void kazYUV444ToRGBPlanarRow(const uint8_t* const* yuv, uint8_t* const* rgb, int32_t width);
void kazRGBPlanarToYUV444Row(const uint8_t* const* rgb, uint8_t* const* yuv, int32_t width);
void kazRGBPlanarToNV21RowPair(const uint8_t* const* rgb0, const uint8_t* const* rgb1, uint8_t* y0,
                               uint8_t* y1, uint8_t* vu, int32_t width);
void kazRGBPlanarToGrayRow(const uint8_t* const* rgb, uint8_t* gray, int32_t width);
void kazYUV444ToHSVRow(const uint8_t* const* yuv, uint8_t* const* hsv, int32_t step, int32_t width);
void kazNV21ToHSVRowPair(const uint8_t* y0, const uint8_t* y1, const uint8_t* vu, uint8_t* d0,
                         uint8_t* d1, int32_t width, bool fullRange);
}  // namespace ref

#endif
