// image_proc_utils.cpp: polygon fill, grey resize, skin look-up and colour conversions of the
// GPU framework's CPU side.
#include "velmar/image_proc_utils.h"

#include <math.h>
#include <string.h>

#include <vector>

#include "src/imgproc/kaz_resize.h"
#include "velmar/image_views.h"
#include "velmar/resources/resources.h"
#include "velmar/velmar_rows.h"

namespace velmar {
namespace VelmarImageProcUtils {

namespace {

// trunc(v * n) clamped to 0..n - 1; NaN and negative values give 0.
int32_t toPixel(float v, int32_t n) {
  const float f = v * static_cast<float>(n);
  if (!(f > 0.0f)) return 0;
  if (f >= static_cast<float>(n - 1)) return n - 1;
  return static_cast<int32_t>(f);
}

// Line from (x0, y0) to (x1, y1), both inside the image: stepped along the longer axis, the
// other coordinate advanced in 15-bit fixed point; both end pixels set.
void drawLine(ExternalImage* img, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
              uint8_t value) {
  uint8_t* p = img->pData;
  const int32_t stride = img->nStride;
  const int32_t dx = x1 - x0, dy = y1 - y0;
  const int32_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
  const int32_t n = adx > ady ? adx : ady;
  if (n > 0) {
    if (adx >= ady) {
      const int32_t sx = dx > 0 ? 1 : -1;
      const int64_t step = int64_t(dy) * 32768 / n;
      int64_t fy = int64_t(y0) * 32768;
      for (int32_t i = 0; i < n; ++i, fy += step) {
        p[static_cast<size_t>(fy >> 15) * stride + x0 + i * sx] = value;
      }
    } else {
      const int32_t sy = dy > 0 ? 1 : -1;
      const int64_t step = int64_t(dx) * 32768 / n;
      int64_t fx = int64_t(x0) * 32768;
      for (int32_t i = 0; i < n; ++i, fx += step) {
        p[static_cast<size_t>(y0 + i * sy) * stride + static_cast<size_t>(fx >> 15)] = value;
      }
    }
  }
  p[static_cast<size_t>(y0) * stride + x0] = value;
  p[static_cast<size_t>(y1) * stride + x1] = value;
}

// Scan-fills row [x0, x1] between boundary pixels (== value). saved holds the row's bytes from
// before the fill.
void fillRow(uint8_t* row, int32_t x0, int32_t x1, uint8_t value, const uint8_t* saved) {
  bool inside = row[x0] == value;
  bool filling = false;
  int32_t openPos = x0, closePos = x1;
  for (int32_t x = x0 + 1; x <= x1; ++x) {
    if (row[x] == value) {
      // A run of boundary pixels acts as one edge: filling is left as it is.
      if (filling) {
        inside = false;
        closePos = x;
      } else {
        inside = true;
        openPos = x;
      }
    } else if (inside) {
      row[x] = value;
      filling = true;
    } else {
      filling = false;
    }
  }
  // A run opened and filled up to the box's edge never closed: the edge that opened it was a
  // closing one (or, with no closing edge in the row at all, nothing in the row was inside).
  if (!(inside && filling)) return;
  if (closePos == x1) {
    memcpy(row + x0, saved, static_cast<size_t>(x1 - x0 + 1));
    return;
  }
  memcpy(row + openPos + 1, saved + (openPos + 1 - x0), static_cast<size_t>(x1 - openPos));
  int32_t x = openPos - 1;
  while (x > closePos && row[x] == value) --x;
  for (; x > closePos && row[x] != value; --x) row[x] = value;
}

inline uint8_t clampByte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<uint8_t>(v + 0.5f);
}

}  // namespace

void fillPolygon(ExternalImage* img, const float* points, int32_t count, uint8_t value) {
  if (img == nullptr || img->pData == nullptr || points == nullptr || count < 1) return;
  const int32_t w = img->nWidth, h = img->nHeight;
  if (w < 1 || h < 1 || img->nStride < w) return;
  std::vector<int32_t> px(static_cast<size_t>(count)), py(static_cast<size_t>(count));
  int32_t bx0 = w, by0 = h, bx1 = -1, by1 = -1;
  for (int32_t i = 0; i < count; ++i) {
    px[i] = toPixel(points[2 * i], w);
    py[i] = toPixel(points[2 * i + 1], h);
    if (px[i] < bx0) bx0 = px[i];
    if (px[i] > bx1) bx1 = px[i];
    if (py[i] < by0) by0 = py[i];
    if (py[i] > by1) by1 = py[i];
  }
  for (int32_t i = 0; i < count; ++i) {
    const int32_t j = (i + 1) % count;
    drawLine(img, px[i], py[i], px[j], py[j], value);
  }
  std::vector<uint8_t> saved(static_cast<size_t>(bx1 - bx0 + 1));
  for (int32_t y = by0; y <= by1; ++y) {
    uint8_t* row = img->pData + static_cast<size_t>(y) * img->nStride;
    memcpy(saved.data(), row + bx0, saved.size());
    fillRow(row, bx0, bx1, value, saved.data());
  }
}

int32_t resize(const ExternalImage* src, ExternalImage* dst, int32_t mode) {
  if (src == nullptr || dst == nullptr || src->pData == nullptr || dst->pData == nullptr ||
      src->nWidth < 1) {
    return 3;
  }
  // An ExternalImage holds one 8-bit channel: a stride beyond the width is padding after each
  // row, never more channels.
  const KAZ_IMAGE s = greyView(*src);
  KAZ_IMAGE d = greyView(*dst);
  return kazResizeAuto(&s, &d, mode);
}

int32_t skinMaskYUV444(const KAZ_IMAGE* yuv, uint8_t* out, int32_t width, int32_t height,
                       int32_t outStride) {
  if (yuv == nullptr || out == nullptr || yuv->data[0] == nullptr || yuv->data[1] == nullptr ||
      yuv->data[2] == nullptr || width < 0 || height < 0) {
    return 3;
  }
  if (yuv->stride[0] < width || yuv->stride[1] < width || yuv->stride[2] < width ||
      outStride < width) {
    return 3;
  }
  const uint8_t* lut = getSkinLutCpuData();
  for (int32_t r = 0; r < height; ++r) {
    const uint8_t* py = yuv->data[0] + static_cast<size_t>(r) * yuv->stride[0];
    const uint8_t* pu = yuv->data[1] + static_cast<size_t>(r) * yuv->stride[1];
    const uint8_t* pv = yuv->data[2] + static_cast<size_t>(r) * yuv->stride[2];
    skinLookupRow(py, pu, pv, lut, out + static_cast<size_t>(r) * outStride, width);
  }
  return 0;
}

int32_t skinMaskPackedYUV(const uint8_t* yuv, int32_t srcStride, uint8_t* out, int32_t width,
                          int32_t height, int32_t outStride) {
  if (yuv == nullptr || out == nullptr || width < 0 || height < 0 ||
      int64_t(srcStride) < int64_t(width) * 3 || outStride < width) {
    return 3;
  }
  const uint8_t* lut = getSkinLutCpuData();
  for (int32_t r = 0; r < height; ++r) {
    const uint8_t* s = yuv + static_cast<size_t>(r) * srcStride;
    uint8_t* o = out + static_cast<size_t>(r) * outStride;
    for (int32_t x = 0; x < width; ++x) {
      o[x] = lut[(s[3 * x] >> 4) * 16384 + (s[3 * x + 1] >> 1) * 128 + (s[3 * x + 2] >> 1)];
    }
  }
  return 0;
}

namespace {

void rgbToYuv(float* y, float* u, float* v, float b, float g, float r, float offset) {
  *y = 0.299f * r + 0.587f * g + 0.114f * b;
  *u = 0.5f * b - 0.16875f * r - 0.33126f * g + offset;
  *v = 0.5f * r - 0.41869f * g - 0.08131f * b + offset;
}

void yuvToRgb(float* b, float* g, float* r, float y, float u, float v, float offset) {
  const float uu = u - offset, vv = v - offset;
  *r = y + 1.402f * vv;
  *g = y - 0.34413f * uu - 0.71414f * vv;
  *b = y + 1.772f * uu;
}

}  // namespace

void RGB2YUV255(float* y, float* u, float* v, float b, float g, float r) {
  rgbToYuv(y, u, v, b, g, r, 128.0f);
}

void RGB2YUVUnit(float* y, float* u, float* v, float b, float g, float r) {
  rgbToYuv(y, u, v, b, g, r, 0.50196f);
}

void YUV2RGB255(float* b, float* g, float* r, float y, float u, float v) {
  yuvToRgb(b, g, r, y, u, v, 128.0f);
}

void YUV2RGBUnit(float* b, float* g, float* r, float y, float u, float v) {
  yuvToRgb(b, g, r, y, u, v, 0.50196f);
}

int32_t packedToYUV420SP(const uint8_t* src, int32_t srcStride, int32_t channels, bool bgrOrder,
                         int32_t width, int32_t height, uint8_t* y, int32_t yStride, uint8_t* uv,
                         int32_t uvStride, bool vuOrder) {
  if (src == nullptr || y == nullptr || uv == nullptr || (channels != 3 && channels != 4) ||
      width < 2 || height < 2 || (width & 1) || (height & 1) || yStride < width ||
      uvStride < width || int64_t(srcStride) < int64_t(width) * channels) {
    return 3;
  }
  const int32_t ri = bgrOrder ? 2 : 0, bi = bgrOrder ? 0 : 2;
  for (int32_t r = 0; r < height; r += 2) {
    for (int32_t x = 0; x < width; x += 2) {
      float su = 0.0f, sv = 0.0f;
      for (int32_t k = 0; k < 4; ++k) {
        const int32_t rr = r + (k >> 1), xx = x + (k & 1);
        const uint8_t* p = src + static_cast<size_t>(rr) * srcStride + xx * channels;
        float fy, fu, fv;
        RGB2YUV255(&fy, &fu, &fv, p[bi], p[1], p[ri]);
        y[static_cast<size_t>(rr) * yStride + xx] = clampByte(fy);
        su += fu - 128.0f;
        sv += fv - 128.0f;
      }
      uint8_t* q = uv + static_cast<size_t>(r / 2) * uvStride + x;
      const uint8_t u8 = clampByte(su * 0.25f + 128.0f), v8 = clampByte(sv * 0.25f + 128.0f);
      q[0] = vuOrder ? v8 : u8;
      q[1] = vuOrder ? u8 : v8;
    }
  }
  return 0;
}

int32_t yuv420SPToRGB(const uint8_t* y, int32_t yStride, const uint8_t* uv, int32_t uvStride,
                      bool vuOrder, int32_t width, int32_t height, uint8_t* rgb,
                      int32_t rgbStride) {
  if (y == nullptr || uv == nullptr || rgb == nullptr || width < 2 || height < 2 ||
      (width & 1) || (height & 1) || yStride < width || uvStride < width ||
      int64_t(rgbStride) < int64_t(width) * 3) {
    return 3;
  }
  for (int32_t r = 0; r < height; ++r) {
    const uint8_t* py = y + static_cast<size_t>(r) * yStride;
    const uint8_t* puv = uv + static_cast<size_t>(r / 2) * uvStride;
    uint8_t* o = rgb + static_cast<size_t>(r) * rgbStride;
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t* pair = puv + (x & ~1);
      const float u = vuOrder ? pair[1] : pair[0], v = vuOrder ? pair[0] : pair[1];
      float fb, fg, fr;
      YUV2RGB255(&fb, &fg, &fr, py[x], u, v);
      o[3 * x] = clampByte(fr);
      o[3 * x + 1] = clampByte(fg);
      o[3 * x + 2] = clampByte(fb);
    }
  }
  return 0;
}

}  // namespace VelmarImageProcUtils
}  // namespace velmar
