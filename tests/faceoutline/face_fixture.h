// face_fixture.h: a synthetic face for the outline engine tests: a skin-coloured face with dark
// eyebrows, eyes, nostrils and red lips drawn where the built-in 51-point mean shape puts them once
// the face box is normalised (the placeholder networks answer the mean shape and a theta within
// 0.41 % of the identity, so the crop of the box is about the square of twice its side around
// it), in BGR24 or NV21;
// the 41 key points of that shape, and a face slot without networks for the step tests.
#ifndef KAZ_TESTS_FACEOUTLINE_FACE_FIXTURE_H
#define KAZ_TESTS_FACEOUTLINE_FACE_FIXTURE_H

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "base/kaz_image.h"
#include "faceoutline/kazfo_internal.h"
#include "faceoutline/landmark_net.h"
#include "kaz_luma_veil.h"

namespace facefix {

struct Rgb {
  uint8_t r, g, b;
};

// An RGB canvas with the drawing the tests need.
struct Canvas {
  int32_t w, h;
  std::vector<Rgb> px;
  Canvas(int32_t width, int32_t height, Rgb fill) : w(width), h(height), px(size_t(width) * height, fill) {}
  void Disc(float cx, float cy, float rx, float ry, Rgb c) {
    for (int32_t y = std::max(0, int32_t(cy - ry - 1)); y <= std::min(h - 1, int32_t(cy + ry + 1)); ++y)
      for (int32_t x = std::max(0, int32_t(cx - rx - 1)); x <= std::min(w - 1, int32_t(cx + rx + 1)); ++x) {
        const float dx = (x - cx) / rx, dy = (y - cy) / ry;
        if (dx * dx + dy * dy <= 1.0f) px[size_t(y) * w + x] = c;
      }
  }
  void Line(float x0, float y0, float x1, float y1, float r, Rgb c) {
    const int steps = int(std::max(fabsf(x1 - x0), fabsf(y1 - y0))) + 1;
    for (int i = 0; i <= steps; ++i) {
      const float t = float(i) / steps;
      Disc(x0 + t * (x1 - x0), y0 + t * (y1 - y0), r, r, c);
    }
  }
};

// Where landmark i of the mean shape lands in the image for the face box (x, y, side, side).
struct FaceFrame {
  float left, top, scale;
  FaceFrame(int32_t x, int32_t y, int32_t side)
      : left(float(int32_t(float(x) - 0.5f * side))),
        top(float(int32_t(float(y) - 0.5f * side))),
        scale(2.0f * side / 200.0f) {}
  float X(int i) const { return left + kLandmarkMeanShape[2 * i] * scale; }
  float Y(int i) const { return top + kLandmarkMeanShape[2 * i + 1] * scale; }
};

inline void DrawFace(Canvas& c, const FaceFrame& f) {
  const Rgb skin{205, 160, 130}, dark{40, 30, 25}, lip{170, 60, 70}, white{235, 235, 230};
  // Face oval over the contour, eyebrows as thick strokes, eyes as white discs with dark irises.
  const float cx = f.X(9), top = f.Y(19) - 20 * f.scale, bottom = f.Y(9);
  c.Disc(cx, (top + bottom) / 2, (f.X(16) - f.X(2)) / 2, (bottom - top) / 2, skin);
  for (int b : {19, 23})
    for (int k = 0; k < 4; ++k) {
      const int i = b + k, j = b + (k + 1) % 4;
      c.Line(f.X(i), f.Y(i), f.X(j), f.Y(j), 1.5f * f.scale, dark);
    }
  for (int e : {27, 31}) {
    const float ex = (f.X(e) + f.X(e + 2)) / 2, ey = (f.Y(e + 1) + f.Y(e + 3)) / 2;
    c.Disc(ex, ey, (f.X(e + 2) - f.X(e)) / 2, 4 * f.scale, white);
    c.Disc(ex, ey, 3 * f.scale, 3 * f.scale, dark);
  }
  for (int n : {37, 42}) c.Disc(f.X(n), f.Y(n), 2.5f * f.scale, 2 * f.scale, dark);
  c.Disc(f.X(46), (f.Y(46) + f.Y(48)) / 2, (f.X(47) - f.X(45)) / 2, (f.Y(48) - f.Y(46)) / 2, lip);
  c.Line(f.X(45), f.Y(49), f.X(47), f.Y(49), 1.0f * f.scale, dark);
}

// BGR24 (format 1) or NV21 (18) image of the canvas; release with kazImageFree.
inline KAZ_IMAGE ToImage(const Canvas& c, int32_t format) {
  KAZ_IMAGE img = kazImageCreate(c.w, c.h, format);
  if (format == 1) {
    for (int32_t y = 0; y < c.h; ++y)
      for (int32_t x = 0; x < c.w; ++x) {
        const Rgb& p = c.px[size_t(y) * c.w + x];
        uint8_t* d = img.data[0] + int64_t(y) * img.stride[0] + 3 * x;
        d[0] = p.b, d[1] = p.g, d[2] = p.r;
      }
    return img;
  }
  auto clip = [](double v) { return uint8_t(std::min(255.0, std::max(0.0, floor(v + 0.5)))); };
  for (int32_t y = 0; y < c.h; ++y)
    for (int32_t x = 0; x < c.w; ++x) {
      const Rgb& p = c.px[size_t(y) * c.w + x];
      img.data[0][int64_t(y) * img.stride[0] + x] =
          clip(16 + 0.257 * p.r + 0.504 * p.g + 0.098 * p.b);
      if ((x & 1) == 0 && (y & 1) == 0) {
        uint8_t* vu = img.data[1] + int64_t(y / 2) * img.stride[1] + x;
        vu[0] = clip(128 + 0.439 * p.r - 0.368 * p.g - 0.071 * p.b);
        vu[1] = clip(128 - 0.148 * p.r - 0.291 * p.g + 0.439 * p.b);
      }
    }
  return img;
}

// A w x h picture with one synthetic face in the box (x, y, side, side).
inline KAZ_IMAGE MakeFaceImage(int32_t w, int32_t h, int32_t x, int32_t y, int32_t side,
                               int32_t format) {
  Canvas c(w, h, Rgb{90, 110, 140});
  DrawFace(c, FaceFrame(x, y, side));
  return ToImage(c, format);
}

// The 41 key points of the built-in shape, (x, y) pairs in crop pixels.
inline std::vector<float> KeyShape41() {
  static const int kContour[9] = {0, 2, 4, 6, 9, 12, 14, 16, 18};
  std::vector<float> k(82);
  for (int i = 0; i < 41; ++i) {
    const int l = i < 9 ? kContour[i] : i + 10;
    k[2 * i] = kLandmarkMeanShape[2 * l];
    k[2 * i + 1] = kLandmarkMeanShape[2 * l + 1];
  }
  return k;
}

// A face slot with every buffer and no networks (made in a mode that detection refuses), with the
// model tables in use when it is made.
struct BareSlot {
  OutlineFaceContext* s;
  BareSlot() {
    const OutlineInitParams p{1, 0, 3, 0, 0, 1};
    s = kazfoCreateSlot(1, nullptr, nullptr, &p);
  }
  ~BareSlot() { kazfoFreeSlot(&s, 1); }
  BareSlot(const BareSlot&) = delete;
  BareSlot& operator=(const BareSlot&) = delete;
};

}  // namespace facefix

#endif
