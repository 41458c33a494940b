// resize_v1_model.h: images of any row layout over page-guarded planes, and per-sample statements
// of the second-generation resampler arithmetic (no caches, strips or vector steps) for the
// resize_v1_* tests. Read plane_image.h first.
#ifndef KAZ_TESTS_IMGPROC_RESIZE_V1_MODEL_H
#define KAZ_TESTS_IMGPROC_RESIZE_V1_MODEL_H

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kaz_luma_veil.h"
#include "tests/util/guard_buffer.h"
#include "tests/util/log_capture.h"

namespace kaztest {

// A record with one or two planes that share stride[0] (the second-generation layouts): plane 0
// of rows0 rows of rowBytes0 bytes, plane 1 (when rows1 > 0) of rows1 rows of rowBytes1 bytes. The
// stride is the wider row plus pad bytes; each plane ends at the last byte of its last row, against
// a guard page. stride[1] is set to a value the resamplers must not use.
class V1Image {
 public:
  V1Image(int width, int height, int rowBytes0, int rows0, int rowBytes1 = 0, int rows1 = 0,
          int pad = 0, uint8_t fill = 0) {
    memset(&img_, 0, sizeof img_);
    img_.width = width;
    img_.height = height;
    stride_ = std::max(rowBytes0, rowBytes1) + pad;
    img_.stride[0] = stride_;
    img_.stride[1] = -12345;
    Add(0, rowBytes0, rows0, fill);
    if (rows1 > 0) Add(1, rowBytes1, rows1, fill);
  }

  KAZ_IMAGE* img() { return &img_; }
  const KAZ_IMAGE* img() const { return &img_; }
  int rowBytes(int p) const { return rowBytes_[p]; }
  int rows(int p) const { return rows_[p]; }
  uint8_t* row(int p, int y) { return img_.data[p] + int64_t(y) * stride_; }
  const uint8_t* row(int p, int y) const { return img_.data[p] + int64_t(y) * stride_; }
  float* rowF(int p, int y) { return reinterpret_cast<float*>(row(p, y)); }
  const float* rowF(int p, int y) const { return reinterpret_cast<const float*>(row(p, y)); }
  int32_t* rowI(int p, int y) { return reinterpret_cast<int32_t*>(row(p, y)); }

  void RandomBytes(uint32_t seed) {
    std::mt19937 rng(seed);
    for (int p = 0; p < 2; ++p)
      for (int y = 0; y < rows_[p]; ++y)
        for (int x = 0; x < rowBytes_[p]; ++x) row(p, y)[x] = uint8_t(rng());
  }
  // Floats in [lo, hi) with a few exact values mixed in.
  void RandomFloats(uint32_t seed, float lo = -4.0f, float hi = 4.0f) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(lo, hi);
    for (int p = 0; p < 2; ++p)
      for (int y = 0; y < rows_[p]; ++y)
        for (int x = 0; x < rowBytes_[p] / 4; ++x) rowF(p, y)[x] = (rng() % 7 == 0) ? 1.0f : d(rng);
  }
  bool RowEquals(int p, int y, const V1Image& o) const {
    return memcmp(row(p, y), o.row(p, y), size_t(rowBytes_[p])) == 0;
  }
  bool RowAll(int p, int y, uint8_t v) const {
    for (int x = 0; x < rowBytes_[p]; ++x)
      if (row(p, y)[x] != v) return false;
    return true;
  }
  // Rows of plane p written differently from fill (for images pre-filled with fill).
  std::vector<int> RowsTouched(int p, uint8_t fill) const {
    std::vector<int> r;
    for (int y = 0; y < rows_[p]; ++y)
      if (!RowAll(p, y, fill)) r.push_back(y);
    return r;
  }
  bool SamePixels(const V1Image& o) const {
    for (int p = 0; p < 2; ++p)
      for (int y = 0; y < rows_[p]; ++y)
        if (!RowEquals(p, y, o)) return false;
    return true;
  }

 private:
  void Add(int p, int rowBytes, int rows, uint8_t fill) {
    rowBytes_[p] = rowBytes;
    rows_[p] = rows;
    const size_t bytes = rows > 0 ? size_t(stride_) * (rows - 1) + rowBytes : 1;
    buf_[p].reset(new GuardBuffer(bytes > 0 ? bytes : 1, fill));
    img_.data[p] = buf_[p]->data();
  }

  KAZ_IMAGE img_;
  int stride_ = 0;
  int rowBytes_[2] = {0, 0};
  int rows_[2] = {0, 0};
  std::unique_ptr<GuardBuffer> buf_[2];
};

// Rows y0 .. y1 - 1 as a list, for comparing with RowsTouched.
inline std::vector<int> Rows(int y0, int y1) {
  std::vector<int> r;
  for (int y = y0; y < y1; ++y) r.push_back(y);
  return r;
}

// Bits of two floats agree, or both are NaN.
inline bool SameFloat(float a, float b) {
  uint32_t ua, ub;
  memcpy(&ua, &a, 4);
  memcpy(&ub, &b, 4);
  return ua == ub || (a != a && b != b);
}

// Exactly one "%s %d ptr=%p\n" line of the second-generation file with a null pointer, on the
// Android log and on standard output; line is checked when not 0.
inline void ExpectMissingBlockLine(const LogCapture& log, const std::string& out, int line = 0) {
  char nullText[32];
  snprintf(nullText, sizeof nullText, "%p", static_cast<void*>(nullptr));
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].prio, 6);
  EXPECT_EQ(lines[0].tag, "LOG_DBG");
  const std::string& text = lines[0].text;
  EXPECT_EQ(text.rfind("src/imgproc/kaz_resize_bilinear_V1 ", 0), 0u) << text;
  if (line != 0) {
    EXPECT_NE(text.find(" " + std::to_string(line) + " "), std::string::npos) << text;
  }
  EXPECT_NE(text.find(std::string(" ptr=") + nullText + "\n"), std::string::npos) << text;
  EXPECT_EQ(out, text);
}

namespace v1model {

// Centre-aligned taps as the resize computes them: r = S / D, f = (i + 0.5) r - 0.5 in single
// precision, i0 = trunc(f) limited to S - 1, i1 = min(trunc(f + 1), S - 1).
struct Tap {
  int i0, i1;
  float f;
  int w() const { return int(fabsf(f - float(i0)) * 256.0f); }
  float wf() const { return fabsf(f - float(i0)); }
};
inline Tap MapAxis(int s, int d, int i) {
  const float r = float(s) / float(d);
  Tap t;
  t.f = (float(i) + 0.5f) * r - 0.5f;
  t.i0 = std::min(int(t.f), s - 1);
  t.i1 = std::min(int(t.f + 1.0f), s - 1);
  return t;
}

// 8-bit bilinear of one channel from sample(x, y): the horizontal sum scaled by 256, blended
// vertically and rounded once (round16) or both passes rounded to 8 bits (otherwise).
inline uint8_t Bilinear8(const std::function<int(int, int)>& s, int sw, int sh, int dw, int dh, int x,
                         int y, bool round16) {
  const Tap tx = MapAxis(sw, dw, x), ty = MapAxis(sh, dh, y);
  const int wx = tx.w(), wy = ty.w();
  auto h = [&](int r) { return s(tx.i0, r) * (256 - wx) + s(tx.i1, r) * wx; };
  if (round16) return uint8_t((h(ty.i0) * (256 - wy) + h(ty.i1) * wy + 32768) >> 16);
  const int a = (h(ty.i0) + 128) >> 8, b = (h(ty.i1) + 128) >> 8;
  return uint8_t((a * (256 - wy) + b * wy + 128) >> 8);
}

// Float bilinear: H = S0 (1 - w) + S1 w per row, then A (1 - wy) + B wy.
inline float BilinearF(const std::function<float(int, int)>& s, int sw, int sh, int dw, int dh, int x,
                       int y) {
  const Tap tx = MapAxis(sw, dw, x), ty = MapAxis(sh, dh, y);
  const float w = tx.wf(), wy = ty.wf();
  auto h = [&](int r) { return s(tx.i0, r) * (1.0f - w) + s(tx.i1, r) * w; };
  return h(ty.i0) * (1.0f - wy) + h(ty.i1) * wy;
}

// 4x upscale of one channel, sample(x, y) on a W x H source: eighth weights, the horizontal value
// rounded to 8 bits before the vertical blend; outer pairs of rows and columns from the outer
// source samples alone.
inline uint8_t Up4(const std::function<int(int, int)>& s, int W, int H, int j, int y) {
  auto eighths = [](int a, int b, int p) { return (a * (7 - 2 * p) + b * (1 + 2 * p) + 4) >> 3; };
  auto h = [&](int row) {
    if (j <= 1) return s(0, row);
    const int k = (j - 2) >> 2;
    if (k >= W - 1) return s(W - 1, row);
    return eighths(s(k, row), s(k + 1, row), (j - 2) & 3);
  };
  if (y <= 1) return uint8_t(h(0));
  const int sy = (y - 2) >> 2;
  if (sy >= H - 1) return uint8_t(h(H - 1));
  return uint8_t(eighths(h(sy), h(sy + 1), (y - 2) & 3));
}

// Float 4x upscale of one channel: phases 0.125 .. 0.875; columns 0 and 1 as A (1 - wy) + B wy,
// every other column as top + wy (bottom - top) with top = A[k] + t (A[p] - A[k]).
inline float Up4F(const std::function<float(int, int)>& s, int W, int H, int j, int y) {
  static const float T[4] = {0.125f, 0.375f, 0.625f, 0.875f};
  int ra = 0, rb = 0;
  float wy = 0.0f;
  if (y > 1) {
    ra = (y - 2) >> 2;
    rb = std::min(ra + 1, H - 1);
    wy = T[(y - 2) & 3];
  }
  if (j <= 1) return s(0, ra) * (1.0f - wy) + s(0, rb) * wy;
  const int k = (j - 2) >> 2, p = std::min(k + 1, W - 1);
  const float t = T[(j - 2) & 3];
  const float top = s(k, ra) + t * (s(p, ra) - s(k, ra));
  const float bottom = s(k, rb) + t * (s(p, rb) - s(k, rb));
  return top + wy * (bottom - top);
}

// 5x upscale of a grey plane: rounded once, or with 8-bit intermediates (eightBit).
inline uint8_t Up5(const std::function<int(int, int)>& s, int W, int H, int j, int y, bool eightBit) {
  static const int kW[5] = {0, 51, 102, 153, 204};
  auto tap = [&](int i, int n, int* q, int* qn, int* w) {
    if (i <= 1) {
      *q = *qn = 0;
      *w = 0;
      return;
    }
    *q = (i - 2) / 5;
    *qn = std::min(*q + 1, n - 1);
    *w = kW[(i - 2) % 5];
  };
  int x, xn, wx, r, rn, wy;
  tap(j, W, &x, &xn, &wx);
  tap(y, H, &r, &rn, &wy);
  const int hu = s(x, r) * (256 - wx) + s(xn, r) * wx;
  const int hv = s(x, rn) * (256 - wx) + s(xn, rn) * wx;
  if (!eightBit) return uint8_t((hu * (256 - wy) + hv * wy + 32768) >> 16);
  const int a = (hu + 128) >> 8, b = (hv + 128) >> 8;
  return uint8_t((a * (256 - wy) + b * wy + 128) >> 8);
}

}  // namespace v1model
}  // namespace kaztest

#endif
