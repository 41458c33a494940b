// convert_nv21_rows.h: the integer colour arithmetic shared by the YUV 4:2:0 <-> packed RGB
// converters, and the row kernels of the NV21 conversions (vector form and scalar reference).
#ifndef KAZ_IMGPROC_CONVERT_NV21_ROWS_H
#define KAZ_IMGPROC_CONVERT_NV21_ROWS_H

#include <stdint.h>

// All shifts are arithmetic: negative values round toward minus infinity ((-45) >> 5 == -2).
inline uint8_t kazClampByte(int32_t v) {
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Offsets that one chroma pair adds to the luma of the four pixels of its block. The two parts of
// the green offset are shifted separately, then added.
struct kazChromaDelta {
  int32_t r, g, b;
};
inline kazChromaDelta kazChromaDeltaOf(int32_t v, int32_t u) {
  v -= 128;
  u -= 128;
  return {(45 * v) >> 5, ((23 * v) >> 5) + ((11 * u) >> 5), (57 * u) >> 5};
}

inline int32_t kazLumaOfRGB(int32_t r, int32_t g, int32_t b) {
  return (19 * r + 38 * g + 7 * b) >> 6;
}
inline uint8_t kazVOfRY(int32_t r, int32_t y) { return kazClampByte((((r - y) * 91) >> 7) + 128); }
inline uint8_t kazUOfBY(int32_t b, int32_t y) { return kazClampByte((((b - y) * 9) >> 4) + 128); }

// Row kernels. A YUV-to-RGB row pair walks columns in pairs while x <= width - 2 (an odd last
// column is left alone); vu points at the chroma row of the pair. The RGBA-to-NV21 row writes width
// luma bytes and, when vu is not null (even rows), the pair of every even column, a trailing odd
// column included. The interleave writes pairs V, U.
void kazNV21ToRGBARowPair(const uint8_t* y0, const uint8_t* y1, const uint8_t* vu, uint8_t* d0,
                          uint8_t* d1, int32_t width, uint8_t alpha);
void kazNV21ToBGRRowPair(const uint8_t* y0, const uint8_t* y1, const uint8_t* vu, uint8_t* d0,
                         uint8_t* d1, int32_t width);
void kazRGBAToNV21Row(const uint8_t* rgba, uint8_t* y, uint8_t* vu, int32_t width);
void kazInterleaveVURow(const uint8_t* v, const uint8_t* u, uint8_t* vu, int32_t pairs);

// One pixel or pair at a time: the readable form, used for the row tails and by the tests.
namespace ref {
void kazNV21ToRGBARowPair(const uint8_t* y0, const uint8_t* y1, const uint8_t* vu, uint8_t* d0,
                          uint8_t* d1, int32_t width, uint8_t alpha);
void kazNV21ToBGRRowPair(const uint8_t* y0, const uint8_t* y1, const uint8_t* vu, uint8_t* d0,
                         uint8_t* d1, int32_t width);
void kazRGBAToNV21Row(const uint8_t* rgba, uint8_t* y, uint8_t* vu, int32_t width);
void kazInterleaveVURow(const uint8_t* v, const uint8_t* u, uint8_t* vu, int32_t pairs);
}  // namespace ref

#endif
