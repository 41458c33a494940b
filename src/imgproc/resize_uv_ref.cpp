// resize_uv_ref.cpp: scalar forms of the chroma row resize passes, one pixel or byte at a time.
#include "src/imgproc/kaz_resize_uv.h"

namespace ref {

void kazBilinearRowUV(const uint8_t* src, uint16_t* out, int32_t dstW, const uint16_t* x0,
                      const uint16_t* x1, const uint16_t* w, int32_t shift) {
  const uint32_t unit = 1u << shift;
  for (int32_t i = 0; i < dstW; ++i) {
    for (int c = 0; c < 2; ++c) {
      out[2 * i + c] =
          static_cast<uint16_t>(src[x0[i] + c] * (unit - w[i]) + src[x1[i] + c] * w[i]);
    }
  }
}

void kazBilinearCombineRows(const uint16_t* a, const uint16_t* b, uint8_t* out, int32_t n,
                            int32_t wy) {
  for (int32_t k = 0; k < n; ++k)
    out[k] = kazBilinearCombine(a[k], b[k], static_cast<uint32_t>(wy));
}

}  // namespace ref
