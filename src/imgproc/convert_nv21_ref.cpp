// convert_nv21_ref.cpp: scalar row kernels of the NV21 conversions, one pixel or pair at a time.
#include "src/imgproc/convert_nv21_rows.h"

namespace {

// The 2x2 walk shared by both packed outputs; put writes one pixel's R, G, B at its address.
template <int kBytesPerPixel, typename Put>
void YuvRowPair(const uint8_t* y0, const uint8_t* y1, const uint8_t* vu, uint8_t* d0, uint8_t* d1,
                int32_t width, Put put) {
  for (int32_t x = 0; x <= width - 2; x += 2) {
    const kazChromaDelta c = kazChromaDeltaOf(vu[x], vu[x + 1]);
    const uint8_t* rows[2] = {y0, y1};
    uint8_t* outs[2] = {d0, d1};
    for (int r = 0; r < 2; ++r) {
      for (int i = 0; i < 2; ++i) {
        const int32_t y = rows[r][x + i];
        put(outs[r] + kBytesPerPixel * (x + i), kazClampByte(y + c.r), kazClampByte(y - c.g),
            kazClampByte(y + c.b));
      }
    }
  }
}

}  // namespace

namespace ref {

void kazNV21ToRGBARowPair(const uint8_t* y0, const uint8_t* y1, const uint8_t* vu, uint8_t* d0,
                          uint8_t* d1, int32_t width, uint8_t alpha) {
  YuvRowPair<4>(y0, y1, vu, d0, d1, width, [alpha](uint8_t* o, uint8_t r, uint8_t g, uint8_t b) {
    o[0] = r;
    o[1] = g;
    o[2] = b;
    o[3] = alpha;
  });
}

void kazNV21ToBGRRowPair(const uint8_t* y0, const uint8_t* y1, const uint8_t* vu, uint8_t* d0,
                         uint8_t* d1, int32_t width) {
  YuvRowPair<3>(y0, y1, vu, d0, d1, width, [](uint8_t* o, uint8_t r, uint8_t g, uint8_t b) {
    o[0] = b;
    o[1] = g;
    o[2] = r;
  });
}

void kazRGBAToNV21Row(const uint8_t* rgba, uint8_t* y, uint8_t* vu, int32_t width) {
  for (int32_t x = 0; x < width; ++x) {
    const uint8_t* p = rgba + 4 * x;
    const int32_t luma = kazLumaOfRGB(p[0], p[1], p[2]);
    y[x] = static_cast<uint8_t>(luma);
    if (vu && (x & 1) == 0) {  // only the top-left pixel of a block feeds its chroma
      vu[x] = kazVOfRY(p[0], luma);
      vu[x + 1] = kazUOfBY(p[2], luma);
    }
  }
}

void kazInterleaveVURow(const uint8_t* v, const uint8_t* u, uint8_t* vu, int32_t pairs) {
  for (int32_t i = 0; i < pairs; ++i) {
    vu[2 * i] = v[i];
    vu[2 * i + 1] = u[i];
  }
}

}  // namespace ref
