// crops.cpp: the border rule, the similarity fit, the eye-line angle, the rotation about a crop
// centre, the similarity crop, the square eyebrow crop, the plane rotations and the quarter turn
// of a BGR24 image. The Q14 group kernel is in crops_simd.cpp (scalar twin in crops_ref.cpp).
#include "faceoutline/crops.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int32_t kQ14 = 16384;
constexpr int kEyebrowCropPoints = 41;  // the key points the eyebrow crop moves into its frame
// Q14 positions are int32 lanes: a frame must stay well inside +/-2^17 pixels.
constexpr double kMaxPosition = 65536.0;

bool IsLumaFormat(int32_t f) { return f == 8 || f == 9 || f == 17 || f == 18; }

bool PlaneOk(const OutlinePlane* p) {
  return p != nullptr && p->data != nullptr && p->width >= 1 && p->height >= 1;
}

// Source plane 0 of a KAZ_IMAGE with bytes per pixel bpp: usable when sides and stride fit.
bool SourceOk(const KAZ_IMAGE* src, int32_t bpp) {
  return src != nullptr && src->data[0] != nullptr && src->width >= 1 && src->height >= 1 &&
         int64_t(src->stride[0]) >= int64_t(src->width) * bpp;
}

int32_t Reflect101(int32_t p, int32_t n) {
  int32_t out;
  kazfoBorderIndex(p, n, KAZFO_BORDER_REFLECT101, &out);
  return out;
}

// The exact bilinear form of the last columns: Q14 weights, result >> 28 (taps up to 2^36).
inline int32_t BlendQ14(int32_t p00, int32_t p01, int32_t p10, int32_t p11, int32_t fx,
                        int32_t fy) {
  const int64_t top = int64_t(kQ14 - fx) * p00 + int64_t(fx) * p01;
  const int64_t bottom = int64_t(kQ14 - fx) * p10 + int64_t(fx) * p11;
  return int32_t((top * (kQ14 - fy) + bottom * fy) >> 28);
}

inline int32_t RoundQ14(double v) { return int32_t(lround(v * kQ14)); }

}  // namespace

int32_t kazfoBorderIndex(int32_t p, int32_t n, int32_t code, int32_t* out) {
  if (out == nullptr) return 1;
  if (uint32_t(p) < uint32_t(n) && n > 0) {
    *out = p;
    return 0;
  }
  if (code > 4 || code < 0) {
    *out = p;
    return 1;
  }
  if (code == KAZFO_BORDER_CONSTANT) {
    *out = -1;
    return 0;
  }
  if (n < 1) {  // no row to fold into
    *out = -1;
    return 1;
  }
  switch (code) {
    case KAZFO_BORDER_REPLICATE:
      *out = p < 0 ? 0 : n - 1;
      break;
    case KAZFO_BORDER_REFLECT:
    case KAZFO_BORDER_REFLECT101: {
      if (n == 1) {
        *out = 0;
        break;
      }
      // Repeated reflection at both ends is periodic: 2n (edge repeated) or 2n - 2.
      const int64_t period = code == KAZFO_BORDER_REFLECT ? 2 * int64_t(n) : 2 * int64_t(n) - 2;
      int64_t m = int64_t(p) % period;
      if (m < 0) m += period;
      if (m >= n) m = (code == KAZFO_BORDER_REFLECT ? period - 1 : period) - m;
      *out = int32_t(m);
      break;
    }
    default: {  // KAZFO_BORDER_WRAP, with the remainder of truncating division
      int64_t q = p;
      if (q < 0) q = (n - 1) + ((q - n + 1) % n);
      if (q >= n) q %= n;
      *out = int32_t(q);
      break;
    }
  }
  return 0;
}

void kazfoFitSimilarity(const float* a, const float* b, int32_t n, float t[4]) {
  if (t == nullptr) return;
  t[0] = t[1] = t[2] = t[3] = 0.0f;
  if (a == nullptr || b == nullptr || n < 1) return;
  double sx = 0, sy = 0, su = 0, sv = 0, p = 0, q = 0, r = 0;
  for (int32_t i = 0; i < n; ++i) {
    const double x = a[2 * i], y = a[2 * i + 1], u = b[2 * i], v = b[2 * i + 1];
    sx += x;
    sy += y;
    su += u;
    sv += v;
    p += u * x + v * y;
    q += u * y - v * x;
    r += u * u + v * v;
  }
  const double nn = n;
  const double d = nn * r - su * su - sv * sv;
  if (fabs(d) <= 1e-6) return;
  t[0] = float((nn * p - sx * su - sy * sv) / d);
  t[1] = float((nn * q + sx * sv - sy * su) / d);
  t[2] = float((sx * r - p * su + q * sv) / d);
  t[3] = float((sy * r - p * sv - q * su) / d);
}

int32_t kazfoPointSetAngle(const float* points, int32_t n, float* angle) {
  if (angle == nullptr) return -2;
  *angle = 0.0f;
  if (points == nullptr || n < 1) return -1;
  int32_t f0, f1, s0, s1;  // first and second group, inclusive
  switch (n) {
    case 5: f0 = f1 = 0; s0 = s1 = 1; break;
    case 26: f0 = 8; f1 = 11; s0 = 12; s1 = 15; break;
    case 29: f0 = 13; f1 = 16; s0 = 17; s1 = 20; break;
    case 41: f0 = 17; f1 = 20; s0 = 21; s1 = 24; break;
    case 95:
    case 103: f0 = 39; f1 = 50; s0 = 51; s1 = 62; break;
    default: return 0;
  }
  auto mean = [points](int32_t lo, int32_t hi, float* mx, float* my) {
    float x = 0.0f, y = 0.0f;
    for (int32_t i = lo; i <= hi; ++i) {
      x += points[2 * i];
      y += points[2 * i + 1];
    }
    const float count = float(hi - lo + 1);
    *mx = x / count;
    *my = y / count;
  };
  float x1, y1, x2, y2;
  mean(f0, f1, &x1, &y1);
  mean(s0, s1, &x2, &y2);
  *angle = atan2f(y2 - y1, x2 - x1);
  return 0;
}

int32_t kazfoRotationAboutCentre(int32_t width, int32_t height, float m[6], float angle) {
  if (m == nullptr) return -1;
  const double c = cos(double(angle)), s = sin(double(angle));
  const double w = width, h = height;
  m[0] = float(c);
  m[1] = float(-s);
  m[2] = float((w - c * w + s * h) / 2.0);
  m[3] = float(s);
  m[4] = float(c);
  m[5] = float((h - c * h - s * w) / 2.0);
  return 0;
}

int32_t kazfoCropBySimilarity(OutlinePlane* dst, const KAZ_IMAGE* src, const float* imagePoints,
                              const float* cropPoints, int32_t n, float t[4]) {
  if (t == nullptr || imagePoints == nullptr || cropPoints == nullptr) return 3;
  kazfoFitSimilarity(cropPoints, imagePoints, n, t);
  const double a = t[0], b = t[1], tx = t[2], ty = t[3];
  const double d = a * a + b * b;
  if (d <= 1e-6) return 3;
  if (src == nullptr || (src->format != 1 && !IsLumaFormat(src->format))) return 3;
  if (!PlaneOk(dst) || !SourceOk(src, src->format == 1 ? 3 : 1)) return 3;
  const int32_t dw = dst->width, dh = dst->height;
  const int32_t w = src->width, h = src->height;

  // Inverse of T: image position of destination pixel (j, i).
  auto srcX = [&](double j, double i) { return (a * (j - tx) + b * (i - ty)) / d; };
  auto srcY = [&](double j, double i) { return (a * (i - ty) - b * (j - tx)) / d; };
  // The frame is linear, so its corners bound every position.
  for (int corner = 0; corner < 4; ++corner) {
    const double j = (corner & 1) ? dw : 0, i = (corner & 2) ? dh : 0;
    if (!(fabs(srcX(j, i)) < kMaxPosition && fabs(srcY(j, i)) < kMaxPosition)) return 3;
  }

  uint8_t* out = dst->u8();
  const uint8_t* s = src->data[0];
  const int64_t stride = src->stride[0];

  if (src->format == 1) {
    for (int32_t i = 0; i < dh; ++i) {
      for (int32_t j = 0; j < dw; ++j) {
        const double X = srcX(j, i), Y = srcY(j, i);
        const double x0 = trunc(X), y0 = trunc(Y);
        const double fx = X - x0, fy = Y - y0;
        int32_t c0 = int32_t(x0), c1 = c0 + 1, r0 = int32_t(y0), r1 = r0 + 1;
        if (!(X >= 0 && X < w - 1 && Y >= 0 && Y < h - 1)) {
          c0 = Reflect101(int32_t(x0), w);
          c1 = Reflect101(int32_t(trunc(X + 1)), w);
          r0 = Reflect101(int32_t(y0), h);
          r1 = Reflect101(int32_t(trunc(Y + 1)), h);
        }
        const uint8_t* p00 = s + r0 * stride + 3 * c0;
        const uint8_t* p01 = s + r0 * stride + 3 * c1;
        const uint8_t* p10 = s + r1 * stride + 3 * c0;
        const uint8_t* p11 = s + r1 * stride + 3 * c1;
        double v[3];
        for (int ch = 0; ch < 3; ++ch)
          v[ch] = (1 - fy) * ((1 - fx) * p00[ch] + fx * p01[ch]) +
                  fy * ((1 - fx) * p10[ch] + fx * p11[ch]);
        // Outside the image the fraction can be negative, so the blend may leave 0..255.
        const double grey = trunc(0.114 * v[0] + 0.587 * v[1] + 0.299 * v[2]);
        out[size_t(i) * dw + j] = uint8_t(std::min(255.0, std::max(0.0, grey)));
      }
    }
    return 0;
  }

  // Luma: Q14 positions stepped by additions; groups of eight, then the exact form.
  if (w < 2 || h < 2) return 3;
  memset(out, 0, size_t(dw) * dh);
  const int32_t stepX = RoundQ14(a / d), stepY = RoundQ14(-b / d);
  const int32_t groups = dw / 8 * 8;
  for (int32_t i = 0; i < dh; ++i) {
    const int32_t x = int32_t(srcX(0, i) * kQ14), y = int32_t(srcY(0, i) * kQ14);
    uint8_t* row = out + size_t(i) * dw;
    kazfoQ14GroupRow(s, int32_t(stride), w, h, x, y, stepX, stepY, groups, row);
    for (int32_t j = groups; j < dw; ++j) {
      const int32_t X = x + j * stepX, Y = y + j * stepY;
      const int32_t c0 = Reflect101(X >> 14, w - 1), r0 = Reflect101(Y >> 14, h - 1);
      const uint8_t* top = s + r0 * stride;
      const uint8_t* bottom = top + stride;
      row[j] = uint8_t(BlendQ14(top[c0], top[c0 + 1], bottom[c0], bottom[c0 + 1], X & 0x3FFF,
                                Y & 0x3FFF));
    }
  }
  return 0;
}

int32_t kazfoCropEyebrowSquare(OutlinePlane* dst, const KAZ_IMAGE* src, const int32_t origin[2],
                               const int32_t size[2], float* points41, int32_t boxOut[4],
                               float* scale, int32_t side) {
  if (origin == nullptr || size == nullptr || boxOut == nullptr || scale == nullptr) return 3;
  // Boxes far beyond any image would overflow the frame arithmetic.
  constexpr int32_t kLimit = 1 << 28;
  if (std::abs(origin[0]) > kLimit || std::abs(origin[1]) > kLimit || size[0] > kLimit ||
      size[1] > kLimit)
    return 3;
  const int32_t side2 = int32_t(2.0 * std::max(size[0], size[1]));
  if (side2 < 2) return 0;
  if (!PlaneOk(dst) || src == nullptr) return 3;
  const int32_t dw = dst->width, dh = dst->height;
  const int32_t left = origin[0] - (side2 - size[0]) / 2;
  const int32_t top = origin[1] - (side2 - size[1]) / 2;
  const float s = float(dw) / float(side2);
  if (points41 != nullptr) {
    for (int k = 0; k < kEyebrowCropPoints; ++k) {
      points41[2 * k] = (points41[2 * k] - float(left)) * s;
      points41[2 * k + 1] = (points41[2 * k + 1] - float(top)) * s;
    }
  }
  memset(dst->data, 0, size_t(dw) * dh);
  boxOut[0] = left;
  boxOut[1] = top;
  boxOut[2] = side2;
  boxOut[3] = side2;
  *scale = s;

  const int32_t f = src->format;
  const bool luma = IsLumaFormat(f) || f == 20;
  if (f != 1 && !luma) return 3;
  if (!SourceOk(src, f == 1 ? 3 : 1)) return 3;
  const int32_t w = src->width, h = src->height;

  const int32_t firstCol = int32_t(s * float(std::max(-left, 0)));
  const int32_t endCol =
      std::min(int32_t(s * float(std::min<int64_t>(side2, int64_t(w) - left)) + 0.5f), dw);
  const int32_t firstRow = int32_t(s * float(std::max(-top, 0)));
  const int32_t endRow =
      std::min(int32_t(s * float(std::min<int64_t>(side2, int64_t(h) - top)) + 0.5f), dh);
  if (firstRow >= dh || firstCol >= dw || endCol < 0 || endRow < 0) return 0;

  const int64_t stepX = (int64_t(side2) << 16) / dw, stepY = (int64_t(side2) << 16) / dh;
  const int64_t startX = (int64_t(std::max(left, 0)) << 16) + 0x8000;
  const int64_t startY = (int64_t(std::max(top, 0)) << 16) + 0x8000;
  if (luma) {
    // The last computed column has the largest sample column.
    if (firstCol > endCol - 2) return 2;
    if (((startX + (endCol - 2 - firstCol) * stepX) >> 16) < 1) return 2;
  }

  const uint8_t* base = src->data[0];
  const int64_t stride = src->stride[0];
  auto grey = [&](int64_t x, int64_t y) -> int32_t {
    const uint8_t* p = base + y * stride;
    if (f == 1) return (117 * p[3 * x] + 601 * p[3 * x + 1] + 306 * p[3 * x + 2]) >> 10;
    return p[x];
  };
  uint8_t* out = dst->u8();
  for (int32_t r = firstRow; r <= endRow - 2; ++r) {
    const int64_t sy = (startY + (r - firstRow) * stepY) >> 16;
    for (int32_t k = firstCol; k <= endCol - 2; ++k) {
      const int64_t sx = (startX + (k - firstCol) * stepX) >> 16;
      int32_t v = 0;
      if (sx >= 1 && sx < w - 1 && sy >= 1 && sy < h - 1) {
        int32_t sum = 0;
        for (int64_t yy = sy - 1; yy <= sy + 1; ++yy)
          for (int64_t xx = sx - 1; xx <= sx + 1; ++xx) sum += grey(xx, yy);
        v = sum / 9;
      }
      const int32_t col = side == 0 ? endCol - 1 - k : k;
      out[size_t(r) * dw + col] = uint8_t(v);
    }
  }
  return 0;
}

int32_t kazfoRotatePlaneQ14(OutlinePlane* dst, const OutlinePlane* src, int32_t dx, int32_t dy,
                            int32_t side, float angle) {
  if (!PlaneOk(dst) || !PlaneOk(src)) return 3;
  if (dst->width != src->width || dst->height != src->height)
    return kazfoRotatePlane(dst, src, dx, dy, side, angle);
  const int32_t w = src->width, h = src->height;
  if (w < 2 || h < 2) return 3;
  const float th = side == 1 ? angle : -angle;
  const float c = cosf(th), s = sinf(th);
  const float kx = ((1.0f - c) * float(w) - s * float(h)) / 2.0f;
  const float ky = ((1.0f - c) * float(h) + s * float(w)) / 2.0f;
  auto posX = [&](float j, float i) { return c * (j - float(dx)) + s * (i - float(dy)) + kx; };
  auto posY = [&](float j, float i) { return -s * (j - float(dx)) + c * (i - float(dy)) + ky; };
  for (int corner = 0; corner < 4; ++corner) {
    const float j = (corner & 1) ? float(w) : 0.0f, i = (corner & 2) ? float(h) : 0.0f;
    if (!(fabsf(posX(j, i)) < float(kMaxPosition) && fabsf(posY(j, i)) < float(kMaxPosition)))
      return 3;
  }
  const int32_t stepX = int32_t(lroundf(c * kQ14)), stepY = int32_t(lroundf(-s * kQ14));
  const int32_t groups = w / 8 * 8;
  const uint8_t* in = src->u8();
  uint8_t* out = dst->u8();
  for (int32_t i = 0; i < h; ++i) {
    const int32_t x = int32_t(posX(0.0f, float(i)) * kQ14), y = int32_t(posY(0.0f, float(i)) * kQ14);
    uint8_t* row = out + size_t(i) * w;
    kazfoQ14GroupRow(in, w, w, h, x, y, stepX, stepY, groups, row);
    for (int32_t j = groups; j < w; ++j) {
      const int32_t X = x + j * stepX, Y = y + j * stepY;
      int32_t c0 = X >> 14, c1 = c0 + 1, r0 = Y >> 14, r1 = r0 + 1;
      if (!(X >= 0 && c0 <= w - 2 && Y >= 0 && r0 <= h - 2)) {
        c0 = Reflect101(c0, w);
        c1 = Reflect101(c1, w);
        r0 = Reflect101(r0, h);
        r1 = Reflect101(r1, h);
      }
      const uint8_t* top = in + size_t(r0) * w;
      const uint8_t* bottom = in + size_t(r1) * w;
      const int32_t v = BlendQ14(top[c0], top[c1], bottom[c0], bottom[c1], X & 0x3FFF, Y & 0x3FFF);
      row[j] = uint8_t(std::min(v, 255));
    }
  }
  return 0;
}

int32_t kazfoRotatePlane(OutlinePlane* dst, const OutlinePlane* src, int32_t dx, int32_t dy,
                         int32_t side, float angle) {
  if (!PlaneOk(dst) || !PlaneOk(src)) return 3;
  const int32_t sw = src->width, sh = src->height;
  if (sw < 2 || sh < 2) return 3;
  const double th = side == 1 ? double(angle) : -double(angle);
  const float c = float(cos(th)), s = float(sin(th));
  const int32_t w = dst->width, h = dst->height;
  const float kx = ((1.0f - c) * float(w) - s * float(h)) / 2.0f;
  const float ky = ((1.0f - c) * float(h) + s * float(w)) / 2.0f;
  const uint8_t* in = src->u8();
  uint8_t* out = dst->u8();
  memset(out, 0, size_t(w) * h);
  // Far-away positions only reflect; the clamp keeps their conversion defined.
  auto clampPos = [](float v) { return std::max(-1.0e7f, std::min(1.0e7f, v)); };
  // The shift is taken in float: any int32 offset is allowed, and below 2^24 it is exact.
  const float fdx = float(dx), fdy = float(dy);
  for (int32_t i = 0; i < h; ++i) {
    for (int32_t j = 0; j < w; ++j) {
      const float X = clampPos(c * (float(j) - fdx) + s * (float(i) - fdy) + kx);
      const float Y = clampPos(-s * (float(j) - fdx) + c * (float(i) - fdy) + ky);
      const float fx0 = floorf(X), fy0 = floorf(Y);
      const int32_t wx = int32_t((fx0 - X) * 2048.0f + 2048.0f);
      const int32_t wy = int32_t((fy0 - Y) * 2048.0f + 2048.0f);
      int32_t c0 = int32_t(fx0), c1 = c0 + 1, r0 = int32_t(fy0), r1 = r0 + 1;
      if (!(c0 >= 0 && c0 <= sw - 2 && r0 >= 0 && r0 <= sh - 2)) {
        c0 = Reflect101(c0, sw);
        c1 = Reflect101(c1, sw);
        r0 = Reflect101(r0, sh);
        r1 = Reflect101(r1, sh);
      }
      const uint8_t* top = in + size_t(r0) * sw;
      const uint8_t* bottom = in + size_t(r1) * sw;
      const int32_t v = ((wx * top[c0] + (2048 - wx) * top[c1]) * wy +
                         (wx * bottom[c0] + (2048 - wx) * bottom[c1]) * (2048 - wy)) >>
                        22;
      out[size_t(i) * w + j] = uint8_t(std::max(0, std::min(255, v)));
    }
  }
  return 0;
}

int32_t kazfoRotateImageByCode(KAZ_IMAGE* dst, const KAZ_IMAGE* src, int32_t code) {
  if (!SourceOk(src, 3) || dst == nullptr || src->format != 1 || dst->data[0] == nullptr ||
      dst->width != src->width || dst->height != src->height ||
      int64_t(dst->stride[0]) < int64_t(dst->width) * 3)
    return 3;
  const int32_t w = src->width, h = src->height;
  if (code < 2 || code > 4) return 0;
  if (code != 4 && w != h) return 3;
  const int64_t ss = src->stride[0], ds = dst->stride[0];
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* d = dst->data[0] + y * ds;
    for (int32_t x = 0; x < w; ++x) {
      int32_t sx, sy;
      if (code == 2) {
        sx = y;
        sy = h - 1 - x;
      } else if (code == 3) {
        sx = w - 1 - y;
        sy = x;
      } else {
        sx = w - 1 - x;
        sy = h - 1 - y;
      }
      const uint8_t* p = src->data[0] + sy * ss + 3 * int64_t(sx);
      d[3 * x] = p[0];
      d[3 * x + 1] = p[1];
      d[3 * x + 2] = p[2];
    }
  }
  return 0;
}
