// refocus_scene.h: synthetic back-camera scenes for the refocus driver, pipeline and end-to-end
// tests and the refocus benchmark: a photo with a sharp checkered subject (an ellipse) on a
// textured background, a flat dark patch holding one bright point, faces inside the subject, and a
// depth map that is 0 on the subject and 255 elsewhere. Images come from kazImageCreate (compact).
#ifndef KAZ_TESTS_REFOCUS_REFOCUS_SCENE_H
#define KAZ_TESTS_REFOCUS_REFOCUS_SCENE_H

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <vector>

#include "base/kaz_image.h"
#include "kaz_luma_veil.h"
#include "src/imgproc/kaz_convert.h"

namespace refocus_scene {

// An owned image; moves only.
class Image {
 public:
  Image() { memset(&img_, 0, sizeof img_); }
  Image(int32_t w, int32_t h, int32_t format) : img_(kazImageCreate(w, h, format)) {}
  Image(Image&& o) noexcept : img_(o.img_) { memset(&o.img_, 0, sizeof o.img_); }
  Image& operator=(Image&& o) noexcept {
    if (this != &o) {
      Free();
      img_ = o.img_;
      memset(&o.img_, 0, sizeof o.img_);
    }
    return *this;
  }
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  ~Image() { Free(); }

  KAZ_IMAGE* img() { return &img_; }
  const KAZ_IMAGE* img() const { return &img_; }
  bool ok() const { return img_.data[0] != nullptr; }
  uint8_t* row(int p, int32_t y) { return img_.data[p] + int64_t{y} * img_.stride[p]; }
  const uint8_t* row(int p, int32_t y) const { return img_.data[p] + int64_t{y} * img_.stride[p]; }
  // Planes and their pixel row bytes and rows.
  int planes() const {
    return img_.format == KAZ_FMT_YV12 ? 3 : (img_.format == KAZ_FMT_NV12 || img_.format == KAZ_FMT_NV21) ? 2 : 1;
  }
  int32_t rowBytes(int p) const {
    if (img_.format == KAZ_FMT_RGBA) return 4 * img_.width;
    if (img_.format == KAZ_FMT_YV12 && p > 0) return img_.width / 2;
    return img_.width;
  }
  int32_t rows(int p) const { return p == 0 ? img_.height : img_.height / 2; }
  void Fill(uint8_t v) {
    for (int p = 0; p < planes(); ++p)
      for (int32_t y = 0; y < rows(p); ++y) memset(row(p, y), v, static_cast<size_t>(rowBytes(p)));
  }
  bool SameBytes(const Image& o) const {
    for (int p = 0; p < planes(); ++p)
      for (int32_t y = 0; y < rows(p); ++y)
        if (memcmp(row(p, y), o.row(p, y), static_cast<size_t>(rowBytes(p))) != 0) return false;
    return true;
  }

 private:
  void Free() {
    if (img_.data[0] != nullptr) kazImageFree(&img_);
  }
  KAZ_IMAGE img_;
};

struct Scene {
  int32_t w = 0, h = 0, format = 0;
  Image photo, depth;
  double cx = 0, cy = 0, rx = 0, ry = 0;  // subject ellipse in photo pixels
  KAZ_RECT patch{};                       // flat dark background patch
  int32_t spotX = 0, spotY = 0, spotSize = 0;  // bright point (top-left corner, side)
  std::vector<KAZ_RECT> faces;
  std::vector<int32_t> rolls;

  // Inside the subject ellipse shrunk by factor k (1: the ellipse itself).
  bool InSubject(double x, double y, double k = 1.0) const {
    const double dx = (x - cx) / (rx * k), dy = (y - cy) / (ry * k);
    return dx * dx + dy * dy < 1.0;
  }
};

inline uint8_t Clamp(double v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Luma, V and U of the scene at (x, y); noise from rng.
struct Pixel {
  uint8_t y, u, v;
};

// A scene of w x h (format 7, 17, 18 or 20; RGBA from the NV21 form with alpha), a square depth
// map of depthSide, faceCount faces (1 or 2) inside the subject, spot luma spotLuma.
inline Scene MakeScene(int32_t format, int32_t w, int32_t h, int32_t depthSide, int32_t faceCount,
                       uint32_t seed, uint8_t alpha = 255) {
  Scene s;
  s.w = w;
  s.h = h;
  s.format = format;
  s.cx = 0.36 * w;
  s.cy = 0.56 * h;
  s.rx = 0.2 * w;
  s.ry = 0.32 * h;
  s.patch = KAZ_RECT{static_cast<int32_t>(0.66 * w), static_cast<int32_t>(0.08 * h),
                     static_cast<int32_t>(0.96 * w), static_cast<int32_t>(0.42 * h)};
  s.spotSize = std::max<int32_t>(6, (w / 160) & ~1);  // survives the downscaling as a highlight
  s.spotX = (s.patch.left + s.patch.right) / 2 - s.spotSize / 2;
  s.spotY = (s.patch.top + s.patch.bottom) / 2 - s.spotSize / 2;

  const int32_t fw = static_cast<int32_t>(0.1 * w), fh = static_cast<int32_t>(0.12 * h);
  const int32_t fx = static_cast<int32_t>(s.cx) - fw / 2;
  s.faces.push_back(KAZ_RECT{fx, static_cast<int32_t>(s.cy - 0.22 * h), fx + fw,
                             static_cast<int32_t>(s.cy - 0.22 * h) + fh});
  s.rolls.push_back(0);
  if (faceCount >= 2) {
    s.faces.push_back(KAZ_RECT{fx, static_cast<int32_t>(s.cy + 0.06 * h), fx + fw,
                               static_cast<int32_t>(s.cy + 0.06 * h) + fh});
    s.rolls.push_back(0);
  }

  // The NV21 form at even sides (an odd RGBA photo takes its top-left).
  const int32_t we = w + (w & 1), he = h + (h & 1);
  Image nv(we, he, KAZ_FMT_NV21);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> noise(-24, 24);
  auto at = [&](int32_t x, int32_t y) -> Pixel {
    if (s.InSubject(x, y)) {
      // Sharp checker of 8 pixels: any blur inside the subject would show.
      const bool on = ((x >> 3) + (y >> 3)) & 1;
      return Pixel{static_cast<uint8_t>(on ? 190 : 60), static_cast<uint8_t>(on ? 150 : 110),
                   static_cast<uint8_t>(on ? 100 : 160)};
    }
    if (x >= s.patch.left && x < s.patch.right && y >= s.patch.top && y < s.patch.bottom) {
      const bool spot = x >= s.spotX && x < s.spotX + s.spotSize && y >= s.spotY &&
                        y < s.spotY + s.spotSize;
      return Pixel{static_cast<uint8_t>(spot ? 255 : 20), 128, 128};
    }
    const double t = 110 + 55 * sin(x / 9.0) * cos(y / 13.0);
    return Pixel{Clamp(t + noise(rng)), Clamp(128 + 30 * sin(y / 21.0) + noise(rng) / 4),
                 Clamp(128 + 30 * cos(x / 17.0) + noise(rng) / 4)};
  };
  for (int32_t y = 0; y < he; ++y) {
    uint8_t* yr = nv.row(0, y);
    uint8_t* cr = nv.row(1, y / 2);
    for (int32_t x = 0; x < we; ++x) {
      const Pixel p = at(x, y);
      yr[x] = p.y;
      if ((x & 1) == 0 && (y & 1) == 0) {
        cr[x] = p.v;
        cr[x + 1] = p.u;
      }
    }
  }

  if (format == KAZ_FMT_NV21) {
    s.photo = std::move(nv);
  } else {
    s.photo = Image(w, h, format);
    if (format != KAZ_FMT_RGBA)
      for (int32_t y = 0; y < h; ++y)
        memcpy(s.photo.row(0, y), nv.row(0, y), static_cast<size_t>(w));
    if (format == KAZ_FMT_NV12) {
      for (int32_t y = 0; y < h / 2; ++y)
        for (int32_t x = 0; x < w; x += 2) {
          s.photo.row(1, y)[x] = nv.row(1, y)[x + 1];
          s.photo.row(1, y)[x + 1] = nv.row(1, y)[x];
        }
    } else if (format == KAZ_FMT_YV12) {
      for (int32_t y = 0; y < h / 2; ++y)
        for (int32_t x = 0; x < w / 2; ++x) {
          s.photo.row(1, y)[x] = nv.row(1, y)[2 * x];
          s.photo.row(2, y)[x] = nv.row(1, y)[2 * x + 1];
        }
    } else if (format == KAZ_FMT_RGBA) {
      Image rgba(we, he, KAZ_FMT_RGBA);
      kazNV21ToRGBA(nv.img(), rgba.img(), alpha);
      for (int32_t y = 0; y < h; ++y)
        memcpy(s.photo.row(0, y), rgba.row(0, y), static_cast<size_t>(4 * w));
    }
  }

  s.depth = Image(depthSide, depthSide, KAZ_FMT_GRAY);
  for (int32_t y = 0; y < depthSide; ++y)
    for (int32_t x = 0; x < depthSide; ++x)
      s.depth.row(0, y)[x] =
          s.InSubject((x + 0.5) * w / depthSide, (y + 0.5) * h / depthSide) ? 0 : 255;
  return s;
}

}  // namespace refocus_scene

#endif
