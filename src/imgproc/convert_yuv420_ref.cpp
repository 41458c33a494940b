// convert_yuv420_ref.cpp: scalar row kernels of the further YUV 4:2:0 <-> packed RGB converters,
// one pixel or pair at a time. Float steps are single precision, each operation rounded on its own,
// except where the pixel loop works in double.
#include "src/imgproc/convert_nv21_rows.h"
#include "src/imgproc/convert_yuv420_rows.h"

namespace {

inline uint8_t TruncToByte(float v) { return kazClampByte(static_cast<int32_t>(v)); }
inline uint8_t TruncToByte(double v) { return kazClampByte(static_cast<int32_t>(v)); }

// Luma and, for the top-left pixel of a block, chroma of one pixel. The vector block groups the
// luma sum and rounds in single precision; the pixel loop groups it the other way and rounds (and
// forms the chroma) in double. Both forms are kept on purpose.
void FloatPixelToYuv(const uint8_t* p, kazPackedLayout l, bool round, bool vectorForm, uint8_t* y,
                     uint8_t* vu) {
  const int32_t R = p[l.r], G = p[l.g], B = p[l.b];
  const float pR = static_cast<float>(R) * 0.299f;
  const float pG = static_cast<float>(G) * 0.587f;
  const float pB = static_cast<float>(B) * 0.114f;
  int32_t yi;
  if (vectorForm) {
    const float s = pR + (pB + pG);
    yi = static_cast<int32_t>(round ? s + 0.5f : s);
  } else {
    const float s = (pR + pG) + pB;
    yi = static_cast<int32_t>(round ? static_cast<double>(s) + 0.5 : static_cast<double>(s));
  }
  *y = kazClampByte(yi);
  if (vu == nullptr) return;
  const float half = round ? 0.5f : 0.0f;
  if (vectorForm) {
    vu[0] = TruncToByte(static_cast<float>(R - yi) * 0.713f + 128.0f + half);
    vu[1] = TruncToByte(static_cast<float>(B - yi) * 0.564f + 128.0f + half);
  } else {
    vu[0] = TruncToByte((R - yi) * 0.713 + 128.0 + half);
    vu[1] = TruncToByte((B - yi) * 0.564 + 128.0 + half);
  }
}

}  // namespace

namespace ref {

void kazNV21ToPackedFloatRowPair(const uint8_t* y0, const uint8_t* y1, const uint8_t* vu,
                                 uint8_t* d0, uint8_t* d1, int32_t width, kazPackedLayout layout,
                                 uint8_t alpha, bool round) {
  const uint8_t* rows[2] = {y0, y1};
  uint8_t* outs[2] = {d0, d1};
  for (int32_t x = 0; x <= width - 2; x += 2) {
    const float v = static_cast<float>(vu[x] - 128);
    const float u = static_cast<float>(vu[x + 1] - 128);
    const float tR = v * 1.402f;
    const float tB = u * 1.772f;
    const float tG = v * 0.71414f + u * 0.34414f;
    for (int r = 0; r < 2; ++r) {
      for (int i = 0; i < 2; ++i) {
        const float Y = static_cast<float>(rows[r][x + i]);
        const float c[3] = {Y + tR, Y - tG, Y + tB};
        uint8_t* o = outs[r] + layout.bpp * (x + i);
        uint8_t bytes[3];
        for (int k = 0; k < 3; ++k) {
          bytes[k] = round ? TruncToByte(static_cast<double>(c[k]) + 0.5) : TruncToByte(c[k]);
        }
        o[layout.r] = bytes[0];
        o[layout.g] = bytes[1];
        o[layout.b] = bytes[2];
        if (layout.bpp == 4) o[3] = alpha;
      }
    }
  }
}

void kazPackedToNV21FloatRow(const uint8_t* src, uint8_t* y, uint8_t* vu, int32_t width,
                             kazPackedLayout layout, bool round) {
  const int32_t vectorEnd = width & ~15;
  for (int32_t x = 0; x < width; ++x) {
    uint8_t* pair = (vu != nullptr && (x & 1) == 0) ? vu + x : nullptr;
    FloatPixelToYuv(src + layout.bpp * x, layout, round, x < vectorEnd, y + x, pair);
  }
}

void kazDeinterleaveVURow(const uint8_t* vu, uint8_t* v, uint8_t* u, int32_t pairs) {
  for (int32_t i = 0; i < pairs; ++i) {
    v[i] = vu[2 * i];
    u[i] = vu[2 * i + 1];
  }
}

void kazPacked3ToRGBARow(const uint8_t* src, uint8_t* rgba, int32_t pixels, bool bgr) {
  const int r = bgr ? 2 : 0, b = bgr ? 0 : 2;
  for (int32_t i = 0; i < pixels; ++i) {
    rgba[4 * i] = src[3 * i + r];
    rgba[4 * i + 1] = src[3 * i + 1];
    rgba[4 * i + 2] = src[3 * i + b];
    rgba[4 * i + 3] = 0;
  }
}

void kazSwapRB24Row(uint8_t* p, int32_t pixels) {
  for (int32_t i = 0; i < pixels; ++i) {
    const uint8_t t = p[3 * i];
    p[3 * i] = p[3 * i + 2];
    p[3 * i + 2] = t;
  }
}

}  // namespace ref
