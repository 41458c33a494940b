// cli_yuv.cpp: host-side image records and the full-range BT.601 conversions of the tool.
#include "tools/cli_yuv.h"

#include <string.h>

#include <algorithm>

namespace kazcli {

namespace {

// Converts between packed Pixels and image records whose planes have their own strides, using
// integer arithmetic with factors scaled by 256. HostImage allocates the planes, the From
// functions fill them, and the To functions build new packed Pixels from a record. Chroma is
// averaged over 2x2 blocks on the way in and repeated over them on the way out. Results are
// clamped because rounding and saturated colours can leave the range 0 to 255.
inline uint8_t Clamp8(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

bool Is420(int32_t f) { return f == KAZ_FMT_NV21 || f == KAZ_FMT_NV12; }

// Byte offsets of U and V within one interleaved chroma pair.
int UOffset(int32_t f) { return f == KAZ_FMT_NV12 ? 0 : 1; }

}  // namespace

// One zeroed buffer holds all planes, and rec points into it, so resizing buf would invalidate
// rec. For 640x480 in 4:2:0, luma takes 307200 bytes and interleaved chroma 640 * 240 = 153600.
HostImage::HostImage(int32_t format, int32_t width, int32_t height) {
  rec.format = format;
  rec.width = width;
  rec.height = height;
  const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
  if (Is420(format)) {
    buf.assign(w * h + w * (h / 2), 0);
    rec.data[0] = buf.data();
    rec.data[1] = buf.data() + w * h;
    rec.stride[0] = rec.stride[1] = width;
  } else {
    const int32_t bpp = format == KAZ_FMT_RGBA ? 4 : 1;
    buf.assign(w * h * bpp, 0);
    rec.data[0] = buf.data();
    rec.stride[0] = width * bpp;
  }
}

// The target's size rules: rgba must be at least as wide and high, and anything beyond is cropped
// at the right and bottom. Targets other than RGBA need a chroma plane.
void FromRgba(const Pixels& rgba, HostImage* dst) {
  KAZ_IMAGE& d = dst->rec;
  const int w = d.width, h = d.height;
  if (d.format == KAZ_FMT_RGBA) {
    for (int y = 0; y < h; ++y)
      memcpy(d.data[0] + static_cast<size_t>(y) * d.stride[0],
             rgba.data.data() + static_cast<size_t>(y) * rgba.width * 4, static_cast<size_t>(w) * 4);
    return;
  }
  const int uo = UOffset(d.format);
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = rgba.data.data() + static_cast<size_t>(y) * rgba.width * 4;
    uint8_t* yrow = d.data[0] + static_cast<size_t>(y) * d.stride[0];
    for (int x = 0; x < w; ++x, s += 4)
      yrow[x] = Clamp8((77 * s[0] + 150 * s[1] + 29 * s[2] + 128) >> 8);
  }
  // Only whole 2x2 blocks are averaged; an odd last row or column adds nothing to the chroma.
  for (int y = 0; y + 1 < h; y += 2) {
    uint8_t* c = d.data[1] + static_cast<size_t>(y / 2) * d.stride[1];
    for (int x = 0; x + 1 < w; x += 2) {
      int r = 0, g = 0, b = 0;
      for (int k = 0; k < 4; ++k) {
        // k / 2 picks the row and k % 2 the column, so k = 0..3 visits the block's four pixels.
        const uint8_t* s = rgba.data.data() + (static_cast<size_t>(y + k / 2) * rgba.width + x + k % 2) * 4;
        r += s[0];
        g += s[1];
        b += s[2];
      }
      // Sums of four pixels: the extra factor of 4 goes into the shift.
      c[x + uo] = Clamp8(((-43 * r - 85 * g + 128 * b + 512) >> 10) + 128);
      // The factors add up to 0, so greys land on 128. Four pure red pixels give r = 1020, then
      // (130560 + 512) >> 10 = 128, plus 128 is 256, which the clamp lowers to 255.
      c[x + 1 - uo] = Clamp8(((128 * r - 107 * g - 21 * b + 512) >> 10) + 128);
    }
  }
}

Pixels ToRgba(const KAZ_IMAGE& src) {
  Pixels p;
  p.width = src.width;
  p.height = src.height;
  p.channels = 4;
  // Filling with 255 makes the YUV path opaque, as its loop writes only three of every four bytes.
  p.data.assign(static_cast<size_t>(p.width) * p.height * 4, 255);
  if (src.format == KAZ_FMT_RGBA) {
    for (int y = 0; y < p.height; ++y)
      memcpy(p.data.data() + static_cast<size_t>(y) * p.width * 4,
             src.data[0] + static_cast<size_t>(y) * src.stride[0], static_cast<size_t>(p.width) * 4);
    return p;
  }
  const int uo = UOffset(src.format);
  for (int y = 0; y < p.height; ++y) {
    const uint8_t* yrow = src.data[0] + static_cast<size_t>(y) * src.stride[0];
    const uint8_t* c = src.data[1] + static_cast<size_t>(y / 2) * src.stride[1];
    uint8_t* d = p.data.data() + static_cast<size_t>(y) * p.width * 4;
    for (int x = 0; x < p.width; ++x, d += 4) {
      // The 128 rounds the later shift by 8; with neutral chroma, luma 100 gives 25728 >> 8 = 100
      // again.
      const int yy = yrow[x] * 256 + 128;
      // x & ~1 makes neighbours share a pair: columns 4 and 5 both read bytes 4 and 5 of the
      // chroma row.
      const int u = c[(x & ~1) + uo] - 128, v = c[(x & ~1) + 1 - uo] - 128;
      d[0] = Clamp8((yy + 359 * v) >> 8);
      d[1] = Clamp8((yy - 88 * u - 183 * v) >> 8);
      d[2] = Clamp8((yy + 454 * u) >> 8);
    }
  }
  return p;
}

void FromGrey(const Pixels& grey, HostImage* dst) {
  for (int y = 0; y < dst->rec.height; ++y)
    memcpy(dst->rec.data[0] + static_cast<size_t>(y) * dst->rec.stride[0],
           grey.data.data() + static_cast<size_t>(y) * grey.width, static_cast<size_t>(dst->rec.width));
}

Pixels ToGrey(const KAZ_IMAGE& src) {
  Pixels p;
  p.width = src.width;
  p.height = src.height;
  p.channels = 1;
  p.data.resize(static_cast<size_t>(p.width) * p.height);
  for (int y = 0; y < p.height; ++y)
    memcpy(p.data.data() + static_cast<size_t>(y) * p.width,
           src.data[0] + static_cast<size_t>(y) * src.stride[0], static_cast<size_t>(p.width));
  return p;
}

// Copies whole source strides, padding included, so each destination row needs at least
// src.stride[p] bytes. The source alone decides format and row count.
void CopyPlanes(const KAZ_IMAGE& src, KAZ_IMAGE* dst) {
  const int planes = Is420(src.format) ? 2 : 1;
  for (int p = 0; p < planes; ++p) {
    const int rows = p == 0 ? src.height : src.height / 2;
    for (int y = 0; y < rows; ++y)
      memcpy(dst->data[p] + static_cast<size_t>(y) * dst->stride[p],
             src.data[p] + static_cast<size_t>(y) * src.stride[p], static_cast<size_t>(src.stride[p]));
  }
}

}  // namespace kazcli
