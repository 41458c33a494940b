// crops_variants.cpp: the crop and warp forms that the capture path leaves unused: the one-channel
// quarter turn, the Q16 and Q14 similarity warps (the latter over a padded copy), the inverse of
// an affine matrix, and the 3 x 3-mean crops of a part square or a rectangle.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "faceoutline/crops.h"

namespace {

bool PlaneOk(const OutlinePlane* p) {
  return p != nullptr && p->data != nullptr && p->width >= 1 && p->height >= 1;
}

int32_t Reflect101(int64_t p, int32_t n) {
  // Far positions fold like near ones; keep the index in int32 before the border rule.
  const int64_t period = n > 1 ? 2 * int64_t(n) - 2 : 1;
  if (p < -period || p >= n + period) p %= period;
  int32_t out = 0;
  kazfoBorderIndex(int32_t(p), n, KAZFO_BORDER_REFLECT101, &out);
  return out;
}

// A grey source: plane 0 of an image (format 1 turned grey per pixel, the luma of the others) or
// an 8-bit plane.
struct GreySource {
  const uint8_t* base;
  int64_t stride;
  int32_t width, height;
  bool bgr;
  int32_t at(int32_t x, int32_t y) const {
    const uint8_t* p = base + y * stride;
    if (bgr) return (117 * p[3 * x] + 601 * p[3 * x + 1] + 306 * p[3 * x + 2]) >> 10;
    return p[x];
  }
};

bool FromImage(const KAZ_IMAGE* src, GreySource* g) {
  if (src == nullptr || src->data[0] == nullptr || src->width < 1 || src->height < 1) return false;
  const int32_t f = src->format;
  const bool luma = f == 8 || f == 9 || f == 17 || f == 18 || f == 20;
  if (f != 1 && !luma) return false;
  if (int64_t(src->stride[0]) < int64_t(src->width) * (f == 1 ? 3 : 1)) return false;
  *g = GreySource{src->data[0], src->stride[0], src->width, src->height, f == 1};
  return true;
}

// The 3 x 3-mean crop of the box into dst (rows dstStride apart): dst cleared, Q16 positions from
// (left, top) << 16 stepped by (side << 16) / destination side, each pixel the mean of the 3 x 3
// neighbourhood of the source pixel (position + 0x8000) >> 16, code-4 reflection at the edges.
void MeanCrop(uint8_t* dst, int64_t dstStride, int32_t dw, int32_t dh, const GreySource& src,
              const int32_t box[4]) {
  for (int32_t r = 0; r < dh; ++r) memset(dst + r * dstStride, 0, size_t(dw));
  // Boxes may start left of or above the source: Q16 by multiplication, not by shifting.
  const int64_t stepX = int64_t(box[2]) * 65536 / dw, stepY = int64_t(box[3]) * 65536 / dh;
  for (int32_t r = 0; r < dh; ++r) {
    const int64_t sy = (int64_t(box[1]) * 65536 + r * stepY + 0x8000) >> 16;
    for (int32_t c = 0; c < dw; ++c) {
      const int64_t sx = (int64_t(box[0]) * 65536 + c * stepX + 0x8000) >> 16;
      int32_t sum = 0;
      for (int64_t dy = -1; dy <= 1; ++dy) {
        const int32_t y = Reflect101(sy + dy, src.height);
        for (int64_t dx = -1; dx <= 1; ++dx) sum += src.at(Reflect101(sx + dx, src.width), y);
      }
      dst[r * dstStride + c] = uint8_t(sum / 9);
    }
  }
}

// Box of a part square: s = (w + h) / 2; enlarged by f and shifted by d along the orientation
// (factor 0.9 on the cross axis for codes 1 and 2, 1.1 for 3 and 4) unless noOffset is set or the
// code is outside 1..4.
// False when the enlargement takes the box beyond the range of the Q16 positions.
bool PartBox(const int32_t origin[2], const int32_t size[2], int32_t mode, int32_t noOffset,
             int32_t code, float f, int32_t box[4]) {
  const int32_t x = origin[0], y = origin[1];
  const int32_t s = (size[0] + size[1]) / 2;
  box[0] = x, box[1] = y, box[2] = s, box[3] = s;
  if (noOffset != 0 || code < 1 || code > 4) return true;
  const double dd = mode == 1 ? 0.5 * (double(s) * f - s) : (2.0 / 3.0) * ((size[0] + size[1]) / 8) * f;
  const double sd = double(s) * f;
  constexpr double kLimit = 1 << 24;
  if (!(fabs(dd) <= kLimit && fabs(sd) <= kLimit)) return false;
  const int32_t d = int32_t(dd);
  const int32_t side = int32_t(sd);
  box[2] = box[3] = side;
  switch (code) {
    case 1:
      box[0] = x - d;
      box[1] = int32_t(y - 0.9 * d);
      break;
    case 2:
      box[1] = y - d;
      box[0] = int32_t(x - 0.9 * d);
      break;
    case 3:
      box[1] = y - d;
      box[0] = int32_t(x - 1.1 * d);
      break;
    default:
      box[0] = x - d;
      box[1] = int32_t(y - 1.1 * d);
      break;
  }
  return true;
}

bool BoxArgsOk(const int32_t origin[2], const int32_t size[2], const int32_t* boxOut,
               const float* scale) {
  constexpr int32_t kLimit = 1 << 24;  // beyond any image: the Q16 positions stay in 64 bits
  return origin != nullptr && size != nullptr && boxOut != nullptr && scale != nullptr &&
         abs(origin[0]) <= kLimit && abs(origin[1]) <= kLimit && size[0] >= 0 && size[1] >= 0 &&
         size[0] <= kLimit && size[1] <= kLimit;
}

// Q14 bilinear value of an 8-bit plane at (x, y) (Q14), taps (x0, y0) .. (x0 + 1, y0 + 1).
inline int32_t BlendQ14At(const uint8_t* p, int64_t stride, int32_t x0, int32_t y0, int32_t fx,
                          int32_t fy) {
  const uint8_t* a = p + y0 * stride + x0;
  const uint8_t* b = a + stride;
  const int64_t top = int64_t(16384 - fx) * a[0] + int64_t(fx) * a[1];
  const int64_t bot = int64_t(16384 - fx) * b[0] + int64_t(fx) * b[1];
  return int32_t((top * (16384 - fy) + bot * fy) >> 28);
}

}  // namespace

int32_t kazfoRotatePlaneByCode(OutlinePlane* dst, const OutlinePlane* src, int32_t code) {
  if (code < 2 || code > 4) return 2;
  if (!PlaneOk(dst) || !PlaneOk(src) || dst->width != src->width || dst->height != src->height ||
      (code != 4 && src->width != src->height) || dst->data == src->data)
    return 3;
  const int32_t w = src->width, h = src->height;
  const uint8_t* in = src->u8();
  uint8_t* out = dst->u8();
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      int32_t sx = w - 1 - x, sy = h - 1 - y;  // code 4
      if (code == 2) sx = y, sy = h - 1 - x;
      if (code == 3) sx = w - 1 - y, sy = x;
      out[size_t(y) * w + x] = in[size_t(sy) * w + sx];
    }
  return 0;
}

int32_t kazfoWarpPlaneQ16(OutlinePlane* dst, const OutlinePlane* src, const float m[6]) {
  if (!PlaneOk(dst) || !PlaneOk(src) || m == nullptr) return -1;
  const int32_t sw = src->width, sh = src->height;
  const uint8_t* in = src->u8();
  uint8_t* out = dst->u8();
  for (int32_t r = 0; r < dst->height; ++r)
    for (int32_t c = 0; c < dst->width; ++c) {
      const double X = double(m[2]) + double(m[0]) * c + double(m[1]) * r;
      const double Y = double(m[5]) - double(m[1]) * c + double(m[0]) * r;
      uint8_t v = 0;
      // Positions in Q16; out of the int32 range they are outside anyway.
      if (fabs(X) < 32768.0 && fabs(Y) < 32768.0) {
        const int32_t qx = int32_t(floor(X * 65536.0)), qy = int32_t(floor(Y * 65536.0));
        const int32_t x0 = qx >> 16, y0 = qy >> 16;
        if (x0 >= 0 && y0 >= 0 && x0 <= sw - 2 && y0 <= sh - 2) {
          const int64_t fx = qx & 0xFFFF, fy = qy & 0xFFFF;
          const uint8_t* a = in + size_t(y0) * sw + x0;
          const uint8_t* b = a + sw;
          const int64_t top = (65536 - fx) * a[0] + fx * a[1];
          const int64_t bot = (65536 - fx) * b[0] + fx * b[1];
          v = uint8_t(std::min<int64_t>(255, (top * (65536 - fy) + bot * fy) >> 32));
        }
      }
      out[size_t(r) * dst->width + c] = v;
    }
  return 0;
}

int32_t kazfoInvertAffine(const float m[6], float out[6]) {
  if (m == nullptr || out == nullptr) return 1;
  const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5];
  const double det = a * e - b * d;
  if (det == 0.0) return 1;
  out[0] = float(e / det);
  out[1] = float(-b / det);
  out[2] = float((b * f - c * e) / det);
  out[3] = float(-d / det);
  out[4] = float(a / det);
  out[5] = float((c * d - a * f) / det);
  return 0;
}

int32_t kazfoCropPartSquare(OutlinePlane* dst, const KAZ_IMAGE* src, const int32_t origin[2],
                            const int32_t size[2], int32_t mode, int32_t boxOut[4], float* scale,
                            int32_t noOffset, int32_t code, float f) {
  if (mode != 0 && mode != 1) return 2;
  if (!PlaneOk(dst) || !BoxArgsOk(origin, size, boxOut, scale)) return 3;
  GreySource g;
  if (!FromImage(src, &g)) return 3;
  if (!PartBox(origin, size, mode, noOffset, code, f, boxOut)) return 3;
  if (boxOut[2] < 1) {
    memset(dst->data, 0, size_t(dst->width) * dst->height);
    *scale = 0.0f;
    return 0;
  }
  *scale = float(dst->width) / float(boxOut[2]);
  MeanCrop(dst->u8(), dst->width, dst->width, dst->height, g, boxOut);
  return 0;
}

int32_t kazfoCropPartSquarePlane(OutlinePlane* dst, const OutlinePlane* src,
                                 const int32_t origin[2], const int32_t size[2], int32_t mode,
                                 int32_t boxOut[4], float* scale, int32_t flag, int32_t code,
                                 float f) {
  if (mode != 0 && mode != 1) return 2;
  if (!PlaneOk(dst) || !PlaneOk(src) || !BoxArgsOk(origin, size, boxOut, scale)) return 3;
  if (size[0] < 2 || size[1] < 2) return 2;
  if (flag == 3) {
    // The centre stays; the side widens to 1.1 s.
    const int32_t s = (size[0] + size[1]) / 2;
    const int32_t side = int32_t(1.1 * s);
    boxOut[0] = origin[0] + size[0] / 2 - side / 2;
    boxOut[1] = origin[1] + size[1] / 2 - side / 2;
    boxOut[2] = boxOut[3] = side;
  } else if (!PartBox(origin, size, mode, flag, code, f, boxOut)) {
    return 3;
  }
  if (boxOut[2] < 1) return 2;
  *scale = float(dst->width) / float(boxOut[2]);
  const GreySource g{src->u8(), src->width, src->width, src->height, false};
  MeanCrop(dst->u8(), dst->width, dst->width, dst->height, g, boxOut);
  return 0;
}

int32_t kazfoCropRegion(OutlinePlane* dst, const OutlinePlane* src, const int32_t origin[2],
                        const int32_t size[2], int32_t, int32_t boxOut[4], float* scale) {
  if (!PlaneOk(dst) || !PlaneOk(src) || !BoxArgsOk(origin, size, boxOut, scale) || size[0] < 1 ||
      size[1] < 1)
    return 3;
  boxOut[0] = origin[0], boxOut[1] = origin[1], boxOut[2] = size[0], boxOut[3] = size[1];
  *scale = float(dst->width) / float(size[0]);
  const GreySource g{src->u8(), src->width, src->width, src->height, false};
  MeanCrop(dst->u8(), dst->width, dst->width, dst->height, g, boxOut);
  return 0;
}

int32_t kazfoCropRegionToImage(KAZ_IMAGE* dst, const OutlinePlane* src, const int32_t origin[2],
                               const int32_t size[2], int32_t, int32_t boxOut[4], float* scale) {
  if (dst == nullptr || dst->data[0] == nullptr || dst->width < 1 || dst->height < 1 ||
      dst->stride[0] < dst->width || !PlaneOk(src) || !BoxArgsOk(origin, size, boxOut, scale) ||
      size[0] < 1 || size[1] < 1)
    return 3;
  boxOut[0] = origin[0], boxOut[1] = origin[1], boxOut[2] = size[0], boxOut[3] = size[1];
  *scale = float(dst->width) / float(size[0]);
  const GreySource g{src->u8(), src->width, src->width, src->height, false};
  MeanCrop(dst->data[0], dst->stride[0], dst->width, dst->height, g, boxOut);
  return 0;
}

int32_t kazfoWarpPlaneQ14(OutlinePlane* dst, const OutlinePlane* src, const OutlinePlane* padded,
                          int32_t rowOffset, const float m[6]) {
  if (!PlaneOk(dst) || !PlaneOk(src) || !PlaneOk(padded) || m == nullptr) return 2;
  const int32_t pw = padded->width, ph = padded->height;
  const int32_t colOffset = (pw - src->width) / 2;
  const uint8_t* in = padded->u8();
  uint8_t* out = dst->u8();
  // Q14 positions in the padded record: row starts exact, per-column steps m0 and -m1.
  const int32_t stepX = int32_t(lround(double(m[0]) * 16384)), stepY = int32_t(lround(-double(m[1]) * 16384));
  for (int32_t r = 0; r < dst->height; ++r) {
    const double x = double(m[2]) + double(m[1]) * r + colOffset;
    const double y = double(m[5]) + double(m[0]) * r + rowOffset;
    if (!(fabs(x) < 65536.0 && fabs(y) < 65536.0)) {
      memset(out + size_t(r) * dst->width, 0, size_t(dst->width));
      continue;
    }
    int64_t X = int64_t(x * 16384), Y = int64_t(y * 16384);
    for (int32_t c0 = 0; c0 < dst->width; c0 += 8) {
      const int32_t n = std::min(8, dst->width - c0);
      for (int32_t k = 0; k < n; ++k, X += stepX, Y += stepY) {
        const int64_t x0 = X >> 14, y0 = Y >> 14;
        uint8_t v = 0;
        if (x0 >= 0 && y0 >= 0 && x0 <= pw - 2 && y0 <= ph - 2)
          v = uint8_t(std::min(255, BlendQ14At(in, pw, int32_t(x0), int32_t(y0),
                                               int32_t(X & 0x3FFF), int32_t(Y & 0x3FFF))));
        out[size_t(r) * dst->width + c0 + k] = v;
      }
    }
  }
  return 0;
}

int32_t kazfoWarpPlanePadded(OutlinePlane* dst, const OutlinePlane* src, const float m[6]) {
  if (!PlaneOk(dst) || !PlaneOk(src) || m == nullptr) return 2;
  const int64_t pw = 3 * int64_t(src->width), ph = 3 * int64_t(src->height);
  if (pw > 1 << 20 || ph > 1 << 20) return 1;
  uint8_t* block = static_cast<uint8_t*>(calloc(size_t(pw * ph), 1));
  if (block == nullptr) return 1;
  for (int32_t r = 0; r < src->height; ++r)
    memcpy(block + (src->height + r) * pw + src->width, src->u8() + size_t(r) * src->width,
           size_t(src->width));
  const OutlinePlane padded{int32_t(pw), int32_t(ph), block};
  const int32_t st = kazfoWarpPlaneQ14(dst, src, &padded, src->height, m);
  free(block);
  return st;
}
