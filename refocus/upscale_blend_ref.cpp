// upscale_blend_ref.cpp: the 2x upscale-and-blend row routines one pixel at a time, in the
// arithmetic of upscale_blend_math.h; the vector kernels of upscale_blend.cpp must
// equal them.
#include "refocus/refocus_internal.h"
#include "refocus/upscale_blend_math.h"

namespace ref {

void UpScale2RefineYInner(const uint8_t* src, uint8_t* dst, int32_t w, int32_t rows,
                          int32_t srcStep, int32_t dstStep, const uint8_t* alpha,
                          int32_t alphaStep, const uint8_t* sharp, int32_t sharpStep) {
  if (w < 1) return;
  for (int32_t k = 0; k < rows; ++k) {
    const upscale::RowSet r = upscale::RowsOf(src, srcStep, dst, dstStep, alpha, alphaStep, false,
                                              sharp, sharpStep, k);
    upscale::LumaEdgeColumns(r, w);
    upscale::LumaPairs(r, 0, w);
  }
}

void UpScale2RefineUVInner(const uint8_t* c, const uint8_t* d, uint8_t* dst, int32_t w,
                           int32_t rows, int32_t planeStep, int32_t dstStep, const uint8_t* alpha,
                           int32_t alphaStep, const uint8_t* sharp, int32_t sharpStep) {
  if (w < 1) return;
  for (int32_t k = 0; k < rows; ++k) {
    const upscale::RowSet r = upscale::RowsOf(d, planeStep, dst, dstStep, alpha, alphaStep, true,
                                              sharp, sharpStep, k);
    const uint8_t* cA = upscale::Row(c, k - 1, planeStep);
    const uint8_t* cB = upscale::Row(c, k, planeStep);
    upscale::ChromaEdgePairs(r, cA, cB, w);
    upscale::ChromaPairs(r, cA, cB, 0, w);
  }
}

int32_t BlendRowsY(uint8_t* dst, int32_t dstStep, const uint8_t* sharp, int32_t sharpStep,
                   const uint8_t* alpha, int32_t alphaStep, int32_t width, int32_t rows) {
  using upscale::Row;
  if (dst == nullptr || alpha == nullptr) return kRefocusNoMemory;
  for (int32_t y = 0; y < rows; ++y) {
    uint8_t* o = Row(dst, y, dstStep);
    const uint8_t* p = Row(sharp, y, sharpStep);
    const uint8_t* a = Row(alpha, y, alphaStep);
    for (int32_t x = 0; x < width; ++x) o[x] = upscale::BlendEdge(o[x], p[x], a[x]);
  }
  return kRefocusOk;
}

}  // namespace ref
