// resize_model.h: per-pixel statements of the resize arithmetic for the resize tests (no row
// caches, no strips, no vector blocks), plus image helpers: shifted views, masks of written bytes.
// Read plane_image.h first.
#ifndef KAZ_TESTS_IMGPROC_RESIZE_MODEL_H
#define KAZ_TESTS_IMGPROC_RESIZE_MODEL_H

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kaz_luma_veil.h"
#include "tests/imgproc/plane_image.h"

namespace kaztest {

// A plane as a dense array, rows of `w` values.
template <typename T>
struct Plane {
  int w = 0, h = 0;
  std::vector<T> v;
  Plane() = default;
  Plane(int width, int height, T fill = T()) : w(width), h(height), v(size_t(width) * height, fill) {}
  T& at(int x, int y) { return v[size_t(y) * w + x]; }
  T at(int x, int y) const { return v[size_t(y) * w + x]; }
  bool operator==(const Plane& o) const { return w == o.w && h == o.h && v == o.v; }
};
using Plane8 = Plane<uint8_t>;

// Plane p of an image (rowBytes bytes per row) and back.
inline Plane8 ReadPlane(const KAZ_IMAGE* img, int p, int rowBytes, int rows) {
  Plane8 out(rowBytes, rows);
  for (int y = 0; y < rows; ++y) {
    memcpy(&out.at(0, y), img->data[p] + int64_t(y) * img->stride[p], size_t(rowBytes));
  }
  return out;
}
inline void WritePlane(KAZ_IMAGE* img, int p, const Plane8& in) {
  for (int y = 0; y < in.h; ++y) {
    memcpy(img->data[p] + int64_t(y) * img->stride[p], in.v.data() + size_t(y) * in.w, size_t(in.w));
  }
}
inline Plane8 RandomPlane(int w, int h, uint32_t seed) {
  Plane8 p(w, h);
  std::mt19937 rng(seed);
  for (auto& b : p.v) b = static_cast<uint8_t>(rng());
  return p;
}

// A record over `img` that starts `bytes` bytes into every used row (plane 1 of 4:2:0 formats by the
// same even count), keeping the strides: the image seen from an odd address. Make img `bytes`
// pixels wider than the view.
inline KAZ_IMAGE ShiftedView(const KAZ_IMAGE& img, int pixels, int bytesPerPixel = 1) {
  KAZ_IMAGE v = img;
  v.width -= pixels;
  v.data[0] += pixels * bytesPerPixel;
  if (img.format == 17 || img.format == 18) v.data[1] += pixels;  // pixels is even here
  return v;
}

// Runs fn twice on destinations pre-filled with two different bytes; a byte counts as written when
// both runs agree. Returns the written mask of plane p and the bytes of the first run.
struct WriteResult {
  Plane8 mask;  // 1 where written
  Plane8 bytes;
  int status = 0;
};
inline WriteResult RunTwice(int32_t format, int w, int h, int p, int rowBytes, int rows,
                            const std::function<int(KAZ_IMAGE*)>& fn) {
  // Odd row padding, except for 16-bit elements, whose rows stay 2-byte aligned.
  const int pad = format == 22 || format == 24 ? 4 : 3;
  PlaneImage a(format, w, h, pad, 0x00), b(format, w, h, pad, 0xFF);
  WriteResult r;
  r.status = fn(a.img());
  const int sb = fn(b.img());
  EXPECT_EQ(r.status, sb);
  r.bytes = ReadPlane(a.img(), p, rowBytes, rows);
  const Plane8 other = ReadPlane(b.img(), p, rowBytes, rows);
  r.mask = Plane8(rowBytes, rows);
  for (size_t i = 0; i < r.bytes.v.size(); ++i) r.mask.v[i] = r.bytes.v[i] == other.v[i];
  return r;
}

// First mismatch of two planes as text ("" when equal), for failure messages.
template <typename T>
std::string FirstMismatch(const Plane<T>& got, const Plane<T>& want) {
  if (got.w != want.w || got.h != want.h) return "size differs";
  for (int y = 0; y < got.h; ++y)
    for (int x = 0; x < got.w; ++x)
      if (got.at(x, y) != want.at(x, y)) {
        return "at (" + std::to_string(x) + ", " + std::to_string(y) + "): got " +
               std::to_string(+got.at(x, y)) + ", want " + std::to_string(+want.at(x, y));
      }
  return "";
}

namespace model {

// Centre-aligned taps in single precision, as the resize computes them.
struct Tap {
  int lo, hi, w;
};
inline Tap MapAxis(int src, int dst, int i) {
  const float r = float(src) / float(dst);
  const float f = r * (float(i) + 0.5f);
  Tap t;
  t.lo = int(std::max(f - 0.5f, 0.0f));
  t.hi = int(std::min(f + 0.5f, float(src - 1)));
  t.w = int(fabsf(f - 0.5f - float(t.lo)) * 256.0f);
  return t;
}

// The general bilinear path of one grey plane: horizontal pass into src*256 values, then the
// truncating or rounding vertical blend.
inline Plane8 BilinearGeneral(const Plane8& s, int dw, int dh, bool round) {
  Plane8 d(dw, dh);
  for (int y = 0; y < dh; ++y) {
    const Tap ty = MapAxis(s.h, dh, y);
    for (int x = 0; x < dw; ++x) {
      const Tap tx = MapAxis(s.w, dw, x);
      auto hp = [&](int r) { return uint32_t(s.at(tx.lo, r) * (256 - tx.w) + s.at(tx.hi, r) * tx.w); };
      const uint32_t v = hp(ty.lo) * (256 - ty.w) + hp(ty.hi) * ty.w + (round ? 32768 : 0);
      d.at(x, y) = uint8_t(v >> 16);
    }
  }
  return d;
}

// NV21 chroma of the general path: the source pair under the top-left luma sample of the
// destination's even row and column. s and the result are chroma planes (bytes).
inline Plane8 ChromaNearest(const Plane8& s, int sw, int sh, int dw, int dh) {
  Plane8 d(dw, dh / 2);
  for (int cy = 0; cy < dh / 2; ++cy) {
    const int sy = MapAxis(sh, dh, 2 * cy).lo / 2;
    for (int j = 0; j < dw / 2; ++j) {
      const int sx = MapAxis(sw, dw, 2 * j).lo & ~1;
      d.at(2 * j, cy) = s.at(sx, sy);
      d.at(2 * j + 1, cy) = s.at(sx + 1, sy);
    }
  }
  return d;
}

inline uint8_t Avg(int p, int q) { return uint8_t((p + q + 1) >> 1); }
inline uint8_t Mean4(int a, int b, int c, int d) { return uint8_t((a + b + c + d + 2) >> 2); }

// H2 sample k of a row of w samples given as a function of the column.
inline uint8_t H2(const std::function<int(int)>& s, int w, int k) {
  if (k == 0) return uint8_t(s(0));
  if (k == 2 * w - 1) return uint8_t(s(w - 1));
  const int i = (k + 1) / 2;  // between columns i-1 and i
  const uint8_t m = Avg(s(i - 1), s(i));
  return k & 1 ? Avg(s(i - 1), m) : Avg(s(i), m);
}

// Whole-plane 2x upscale of one channel: rows 0 and 2h-1 by H2, the rows between source rows j-1
// and j by the avg cascade (cascade=true) or the 9:3:3:1 weights.
inline Plane8 Up2(const std::function<int(int, int)>& s, int w, int h, bool cascade) {
  Plane8 d(2 * w, 2 * h);
  for (int y = 0; y < 2 * h; ++y) {
    for (int k = 0; k < 2 * w; ++k) {
      if (y == 0 || y == 2 * h - 1) {
        const int r = y == 0 ? 0 : h - 1;
        d.at(k, y) = H2([&](int x) { return s(x, r); }, w, k);
        continue;
      }
      const int j = (y + 1) / 2;  // band between rows j-1 (a) and j (b)
      const bool top = y & 1;
      if (k == 0 || k == 2 * w - 1) {
        d.at(k, y) = uint8_t(s(k == 0 ? 0 : w - 1, top ? j - 1 : j));
        continue;
      }
      const int i = (k - 1) / 2;  // columns i and i+1
      const bool left = k & 1;
      const int a0 = s(i, j - 1), a1 = s(i + 1, j - 1), b0 = s(i, j), b1 = s(i + 1, j);
      if (cascade) {
        const uint8_t p = Avg(a0, a1), q = Avg(b0, b1);
        const uint8_t A = left ? Avg(p, a0) : Avg(p, a1);
        const uint8_t B = left ? Avg(q, b0) : Avg(q, b1);
        d.at(k, y) = top ? Avg(A, Avg(A, B)) : Avg(B, Avg(A, B));
      } else {
        const int n = left ? (top ? a0 : b0) : (top ? a1 : b1);        // weight 9
        const int hz = left ? (top ? a1 : b1) : (top ? a0 : b0);       // weight 3, same row
        const int vt = left ? (top ? b0 : a0) : (top ? b1 : a1);       // weight 3, other row
        const int dg = left ? (top ? b1 : a1) : (top ? b0 : a0);       // weight 1
        d.at(k, y) = uint8_t((9 * n + 3 * hz + 3 * vt + dg + 8) >> 4);
      }
    }
  }
  return d;
}

// H4 sample k of a row of w samples.
inline uint8_t H4(const std::function<int(int)>& s, int w, int k) {
  if (k < 2) return uint8_t(s(0));
  if (k >= 4 * w - 2) return uint8_t(s(w - 1));
  const int x = (k - 2) / 4, j = (k - 2) % 4;
  return uint8_t((s(x) * (7 - 2 * j) + s(x + 1) * (1 + 2 * j) + 4) >> 3);
}

// Whole-plane 4x upscale of one channel.
inline Plane8 Up4(const std::function<int(int, int)>& s, int w, int h) {
  Plane8 d(4 * w, 4 * h);
  for (int y = 0; y < 4 * h; ++y) {
    for (int k = 0; k < 4 * w; ++k) {
      if (y < 2 || y >= 4 * h - 2) {
        const int r = y < 2 ? 0 : h - 1;
        d.at(k, y) = H4([&](int x) { return s(x, r); }, w, k);
        continue;
      }
      const int band = (y - 2) / 4, i = (y - 2) % 4;
      const int ha = H4([&](int x) { return s(x, band); }, w, k);
      const int hb = H4([&](int x) { return s(x, band + 1); }, w, k);
      d.at(k, y) = uint8_t((ha * (7 - 2 * i) + hb * (1 + 2 * i) + 4) >> 3);
    }
  }
  return d;
}

// 2x and 4x (two-stage) box downscales of one channel.
inline Plane8 Down2(const std::function<int(int, int)>& s, int dw, int dh) {
  Plane8 d(dw, dh);
  for (int y = 0; y < dh; ++y)
    for (int x = 0; x < dw; ++x)
      d.at(x, y) = Mean4(s(2 * x, 2 * y), s(2 * x + 1, 2 * y), s(2 * x, 2 * y + 1), s(2 * x + 1, 2 * y + 1));
  return d;
}
inline Plane8 Down4(const std::function<int(int, int)>& s, int dw, int dh) {
  Plane8 d(dw, dh);
  for (int y = 0; y < dh; ++y)
    for (int x = 0; x < dw; ++x) {
      auto q = [&](int ox, int oy) {
        const int X = 4 * x + ox, Y = 4 * y + oy;
        return Mean4(s(X, Y), s(X + 1, Y), s(X, Y + 1), s(X + 1, Y + 1));
      };
      d.at(x, y) = Mean4(q(0, 0), q(2, 0), q(0, 2), q(2, 2));
    }
  return d;
}

// Channel c (0 even bytes, 1 odd bytes) of an interleaved plane, and the interleave of two.
inline std::function<int(int, int)> Channel(const Plane8& p, int c) {
  return [&p, c](int x, int y) { return int(p.at(2 * x + c, y)); };
}
inline std::function<int(int, int)> Samples(const Plane8& p) {
  return [&p](int x, int y) { return int(p.at(x, y)); };
}
inline Plane8 Interleave(const Plane8& c0, const Plane8& c1) {
  Plane8 d(2 * c0.w, c0.h);
  for (int y = 0; y < c0.h; ++y)
    for (int x = 0; x < c0.w; ++x) {
      d.at(2 * x, y) = c0.at(x, y);
      d.at(2 * x + 1, y) = c1.at(x, y);
    }
  return d;
}

}  // namespace model
}  // namespace kaztest

#endif
