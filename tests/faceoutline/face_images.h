// face_images.h: test images for the face crops: KAZ_IMAGE views over vectors of their own, in
// BGR24, NV12, NV21 and YV12, with free strides, filled from functions of the pixel position,
// and the 13-bit and 20-bit BT.601 conversions written out independently.
#ifndef KAZ_TESTS_FACEOUTLINE_FACE_IMAGES_H
#define KAZ_TESTS_FACEOUTLINE_FACE_IMAGES_H

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

#include "kaz_luma_veil.h"

namespace faceimg {

// An image that owns its planes.
struct Image {
  std::vector<uint8_t> plane[3];
  KAZ_IMAGE img{};
  Image() = default;
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  KAZ_IMAGE* get() { return &img; }
  uint8_t* at(int p, int row) { return img.data[p] + static_cast<size_t>(row) * img.stride[p]; }
};

using Channel = std::function<uint8_t(int x, int y)>;

// BGR24 of w x h at a stride (>= 3 w) from b, g, r; padding bytes hold 0xEE.
inline void MakeBgr(Image* im, int w, int h, int stride, const Channel& b, const Channel& g,
                    const Channel& r) {
  im->plane[0].assign(static_cast<size_t>(stride) * h, 0xEE);
  im->img = KAZ_IMAGE{};
  im->img.format = KAZ_FMT_BGR24, im->img.width = w, im->img.height = h;
  im->img.data[0] = im->plane[0].data();
  im->img.stride[0] = stride;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = im->at(0, y) + 3 * x;
      p[0] = b(x, y), p[1] = g(x, y), p[2] = r(x, y);
    }
}

// NV12 or NV21 with luma from yf and the chroma of each 2 x 2 block from uf and vf at the
// block's chroma position (x / 2, y / 2).
inline void MakeNv(Image* im, int format, int w, int h, int lumaStride, int chromaStride,
                   const Channel& yf, const Channel& uf, const Channel& vf) {
  im->plane[0].assign(static_cast<size_t>(lumaStride) * h, 0xEE);
  im->plane[1].assign(static_cast<size_t>(chromaStride) * (h / 2), 0xEE);
  im->img = KAZ_IMAGE{};
  im->img.format = format, im->img.width = w, im->img.height = h;
  im->img.data[0] = im->plane[0].data();
  im->img.data[1] = im->plane[1].data();
  im->img.stride[0] = lumaStride;
  im->img.stride[1] = chromaStride;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) im->at(0, y)[x] = yf(x, y);
  for (int y = 0; y < h / 2; ++y)
    for (int x = 0; x < w / 2; ++x) {
      uint8_t* p = im->at(1, y) + 2 * x;
      const uint8_t u = uf(x, y), v = vf(x, y);
      p[0] = format == KAZ_FMT_NV21 ? v : u;
      p[1] = format == KAZ_FMT_NV21 ? u : v;
    }
}

// YV12: plane 1 V, plane 2 U, each of half width and height at its own stride.
inline void MakeYv12(Image* im, int w, int h, int lumaStride, int chromaStride, const Channel& yf,
                     const Channel& uf, const Channel& vf) {
  im->plane[0].assign(static_cast<size_t>(lumaStride) * h, 0xEE);
  im->plane[1].assign(static_cast<size_t>(chromaStride) * (h / 2), 0xEE);
  im->plane[2].assign(static_cast<size_t>(chromaStride) * (h / 2), 0xEE);
  im->img = KAZ_IMAGE{};
  im->img.format = KAZ_FMT_YV12, im->img.width = w, im->img.height = h;
  for (int p = 0; p < 3; ++p) {
    im->img.data[p] = im->plane[p].data();
    im->img.stride[p] = p == 0 ? lumaStride : chromaStride;
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) im->at(0, y)[x] = yf(x, y);
  for (int y = 0; y < h / 2; ++y)
    for (int x = 0; x < w / 2; ++x) {
      im->at(1, y)[x] = vf(x, y);
      im->at(2, y)[x] = uf(x, y);
    }
}

// A packed BGR24 destination.
inline void MakeDst(Image* im, int w, int h, int stride = 0) {
  if (stride == 0) stride = 3 * w;
  im->plane[0].assign(static_cast<size_t>(stride) * h, 0xAB);
  im->img = KAZ_IMAGE{};
  im->img.format = KAZ_FMT_BGR24, im->img.width = w, im->img.height = h;
  im->img.data[0] = im->plane[0].data();
  im->img.stride[0] = stride;
}

inline uint8_t Sat(int64_t v, int bits) {
  if (v < 0) return 0;
  if (v >= (int64_t(256) << bits)) return 255;
  return static_cast<uint8_t>(v >> bits);
}

// BT.601 limited range in 13 fractional bits: B, G, R.
inline std::array<uint8_t, 3> Yuv13(int y, int u, int v) {
  const int64_t l = int64_t(std::max(y - 16, 0)) * 9535;
  return {Sat(l + 16531 * (u - 128) + 4096, 13), Sat(l - 6660 * (v - 128) - 3203 * (u - 128) + 4096, 13),
          Sat(l + 13074 * (v - 128) + 4096, 13)};
}

// The same in 20 fractional bits.
inline std::array<uint8_t, 3> Yuv20(int y, int u, int v) {
  const int64_t l = int64_t(std::max(y - 16, 0)) * 1220543;
  return {Sat(l + 2116026 * int64_t(u - 128) + 524288, 20),
          Sat(l - 852492 * int64_t(v - 128) - 409993 * int64_t(u - 128) + 524288, 20),
          Sat(l + 1673527 * int64_t(v - 128) + 524288, 20)};
}

inline std::array<uint8_t, 3> Pixel(const KAZ_IMAGE& im, int x, int y) {
  const uint8_t* p = im.data[0] + static_cast<size_t>(y) * im.stride[0] + 3 * x;
  return {p[0], p[1], p[2]};
}

}  // namespace faceimg

#endif
