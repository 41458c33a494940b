// convert_yuv420_rows.h: row kernels of the further YUV 4:2:0 <-> packed RGB converters: the
// single-precision BT.601 full-range arithmetic (vector form and scalar reference) and the byte
// moves that let the integer converters reuse the NV21 row kernels (convert_nv21_rows.h).
#ifndef KAZ_IMGPROC_CONVERT_YUV420_ROWS_H
#define KAZ_IMGPROC_CONVERT_YUV420_ROWS_H

#include <stdint.h>

// Byte positions of R, G and B in a packed pixel of bpp (3 or 4) bytes; with 4, byte 3 is alpha.
struct kazPackedLayout {
  int32_t bpp, r, g, b;
};
constexpr kazPackedLayout kazLayoutBGR24 = {3, 2, 1, 0};
constexpr kazPackedLayout kazLayoutRGB24 = {3, 0, 1, 2};
constexpr kazPackedLayout kazLayoutRGBA = {4, 0, 1, 2};

// Float YUV to RGB over a row pair, columns in pairs while x <= width - 2; vu points at the chroma
// row. round adds 0.5 before the truncation. alpha is stored only with bpp 4.
void kazNV21ToPackedFloatRowPair(const uint8_t* y0, const uint8_t* y1, const uint8_t* vu,
                                 uint8_t* d0, uint8_t* d1, int32_t width, kazPackedLayout layout,
                                 uint8_t alpha, bool round);

// Float RGB to YUV over one row of width pixels: luma of every pixel, and when vu is not null the
// V, U pair of every even column (a trailing odd one included). The first 16 * floor(width / 16)
// columns take the vector block's luma grouping pR + (pB + pG), the rest (pR + pG) + pB; the two
// can differ by one, and which one a column gets is fixed by its position.
void kazPackedToNV21FloatRow(const uint8_t* src, uint8_t* y, uint8_t* vu, int32_t width,
                             kazPackedLayout layout, bool round);

// pairs V, U pairs at vu to the planes v and u.
void kazDeinterleaveVURow(const uint8_t* vu, uint8_t* v, uint8_t* u, int32_t pairs);
// pixels three-byte pixels to RGBA (alpha 0), taking R from byte 2 when bgr, else from byte 0.
void kazPacked3ToRGBARow(const uint8_t* src, uint8_t* rgba, int32_t pixels, bool bgr);
// Swaps bytes 0 and 2 of pixels three-byte pixels in place.
void kazSwapRB24Row(uint8_t* p, int32_t pixels);

namespace ref {
void kazNV21ToPackedFloatRowPair(const uint8_t* y0, const uint8_t* y1, const uint8_t* vu,
                                 uint8_t* d0, uint8_t* d1, int32_t width, kazPackedLayout layout,
                                 uint8_t alpha, bool round);
void kazPackedToNV21FloatRow(const uint8_t* src, uint8_t* y, uint8_t* vu, int32_t width,
                             kazPackedLayout layout, bool round);
void kazDeinterleaveVURow(const uint8_t* vu, uint8_t* v, uint8_t* u, int32_t pairs);
void kazPacked3ToRGBARow(const uint8_t* src, uint8_t* rgba, int32_t pixels, bool bgr);
void kazSwapRB24Row(uint8_t* p, int32_t pixels);
}  // namespace ref

#endif
