// area_resize.cpp: area resize of a grey plane (mode 5 of kazResize): block means for integer
// downscales, area-weight tables for other downscales, area-positioned linear interpolation for
// upscales. The precision of every step (double ratios, float weights and sums) is part of the
// result and is kept as written.
#include <float.h>
#include <math.h>
#include <string.h>

#include "base/kaz_alloc.h"
#include "base/kaz_log.h"
#include "src/imgproc/kaz_resize.h"
#include "src/imgproc/resize_internal.h"

namespace {

const char kResizePath[] = "././../../src/imgproc/kaz_resize.cpp";
constexpr int kFloatRowsLine = 2571;

// trunc(v + 0.5) for v >= 0, trunc(v - 0.5) otherwise, clamped to a byte.
inline uint8_t RoundToByte(double v) {
  const double r = v >= 0 ? trunc(v + 0.5) : trunc(v - 0.5);
  return static_cast<uint8_t>(r < 0 ? 0 : (r > 255 ? 255 : r));
}

// Block bytes as int32 when they fit the allocator, else -1.
int32_t Bytes(int64_t count, int64_t size) {
  const int64_t b = count * size;
  return count >= 0 && b <= INT32_MAX ? static_cast<int32_t>(b) : -1;
}

template <typename T>
struct Block {
  T* p = nullptr;
  ~Block() {
    if (p) iacFree(p);
  }
  // False (nothing taken) when the size does not fit; p stays null when memory is short.
  bool Take(int64_t count) {
    const int32_t b = Bytes(count, sizeof(T));
    if (b < 0) return false;
    p = static_cast<T*>(iacMalloc(b));
    return true;
  }
};

// Path 1: integer downscale ratios kx, ky: means of kx x ky blocks.
int32_t BlockMeans(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t kx, int32_t ky) {
  const int32_t sw = src->width, sh = src->height, dw = dst->width, dh = dst->height;
  const int64_t area = static_cast<int64_t>(kx) * ky;
  const int64_t rowSpan = static_cast<int64_t>(ky - 1) * src->stride[0] + kx;
  if (rowSpan > INT32_MAX || static_cast<int64_t>(kx) * dw > INT32_MAX) return 3;
  Block<int32_t> table;
  if (!table.Take(area + dw)) return 3;
  if (!table.p) return 5;
  int32_t* ofs = table.p;  // offsets of the block's pixels
  int32_t* xs = table.p + area;  // block start of each destination column
  for (int32_t k = 0, dy = 0; dy < ky; ++dy) {
    for (int32_t dx = 0; dx < kx; ++dx) ofs[k++] = dy * src->stride[0] + dx;
  }
  for (int32_t dx = 0; dx < dw; ++dx) xs[dx] = dx * kx;
  const float scale = 1.0f / static_cast<float>(area);

  for (int32_t dy = 0; dy < dh; ++dy) {
    uint8_t* out = kazRow(dst, 0, dy);
    const int64_t sy0 = static_cast<int64_t>(dy) * ky;
    if (sy0 >= sh) {
      memset(out, 0, static_cast<size_t>(dw));
      continue;
    }
    const int32_t full = sy0 + ky <= sh ? sw / kx : 0;
    const uint8_t* s = kazRow(src, 0, sy0);
    int32_t dx = 0;
    for (; dx < std::min(full, dw); ++dx) {
      const uint8_t* b = s + xs[dx];
      int64_t sum = 0;
      for (int64_t k = 0; k < area; ++k) sum += b[ofs[k]];
      out[dx] = RoundToByte(static_cast<float>(sum) * scale);
    }
    for (; dx < dw; ++dx) {  // blocks that reach past the source
      const int64_t sx0 = static_cast<int64_t>(dx) * kx;
      int64_t sum = 0, count = 0;
      for (int64_t y = sy0; y < std::min<int64_t>(sy0 + ky, sh); ++y) {
        const uint8_t* r = kazRow(src, 0, y);
        for (int64_t x = sx0; x < std::min<int64_t>(sx0 + kx, sw); ++x, ++count) sum += r[x];
      }
      out[dx] = count ? RoundToByte(static_cast<float>(sum) / static_cast<float>(count)) : 0;
    }
  }
  return 0;
}

// Path 2: other downscales, through the column and row area tables.
int32_t WeightedMeans(const KAZ_IMAGE* src, KAZ_IMAGE* dst, double scaleX, double scaleY) {
  const int32_t sw = src->width, sh = src->height, dw = dst->width, dh = dst->height;
  Block<kazAreaTableEntry> tables;
  if (!tables.Take((static_cast<int64_t>(sw) + sh) * 2)) return 3;
  if (!tables.p) return 5;
  kazAreaTableEntry* xtab = tables.p;
  kazAreaTableEntry* ytab = tables.p + 2 * static_cast<int64_t>(sw);
  const int32_t xn = kazAreaTable(sw, dw, 1, xtab, scaleX);
  const int32_t yn = kazAreaTable(sh, dh, 1, ytab, scaleY);

  Block<int32_t> rowStart;  // first row-table entry of each destination row, then the count
  if (!rowStart.Take(static_cast<int64_t>(dh) + 1)) return 3;
  if (!rowStart.p) return 5;
  for (int32_t k = 0; k < yn; ++k) {
    if (k == 0 || ytab[k].di != ytab[k - 1].di) rowStart.p[ytab[k].di] = k;
  }
  rowStart.p[dh] = yn;

  Block<float> buf, sum;
  if (!buf.Take(dw) || !sum.Take(dw)) return 3;
  if (!buf.p || !sum.p) {
    KAZ_LOG_DBG("%s %d ptr=%p\n", kResizePath, kFloatRowsLine, static_cast<const void*>(nullptr));
    return 5;
  }
  for (int32_t x = 0; x < dw; ++x) sum.p[x] = 0.0f;

  auto writeRow = [&](int32_t dy) {
    uint8_t* out = kazRow(dst, 0, dy);
    for (int32_t x = 0; x < dw; ++x) out[x] = RoundToByte(sum.p[x]);
  };
  int32_t prev = yn > 0 ? ytab[0].di : 0;
  for (int32_t k = 0; k < yn; ++k) {
    const uint8_t* s = kazRow(src, 0, ytab[k].si);
    const float beta = ytab[k].alpha;
    for (int32_t x = 0; x < dw; ++x) buf.p[x] = 0.0f;
    for (int32_t j = 0; j < xn; ++j) {
      buf.p[xtab[j].di] += xtab[j].alpha * static_cast<float>(s[xtab[j].si]);
    }
    if (ytab[k].di != prev) {
      writeRow(prev);
      for (int32_t x = 0; x < dw; ++x) sum.p[x] = beta * buf.p[x];
      prev = ytab[k].di;
    } else {
      for (int32_t x = 0; x < dw; ++x) sum.p[x] += beta * buf.p[x];
    }
  }
  if (yn > 0) writeRow(prev);
  return 0;
}

// Coefficients of one axis of path 3: source index, the two 2048-scaled weights, the fraction.
struct Coef {
  int32_t index;
  int16_t c0;
  int16_t c1;
  float frac;
};
static_assert(sizeof(Coef) == 12, "12 bytes per coefficient");

// Rounded half away from zero, saturated to int16.
inline int16_t Coef2048(float v) {
  const float r = roundf(v * 2048.0f);
  return static_cast<int16_t>(r < -32768.0f ? -32768.0f : (r > 32767.0f ? 32767.0f : r));
}

// Path 3: an upscale in at least one direction: linear interpolation at area positions.
int32_t AreaLinear(const KAZ_IMAGE* src, KAZ_IMAGE* dst, double ix, double iy, double scaleX,
                   double scaleY) {
  const int32_t sw = src->width, sh = src->height, dw = dst->width, dh = dst->height;
  Block<Coef> coefs;
  if (!coefs.Take(static_cast<int64_t>(dw) + dh)) return 3;
  if (!coefs.p) return 5;
  Coef* cx = coefs.p;
  Coef* cy = coefs.p + dw;

  int32_t xmax = dw;
  for (int32_t dx = 0; dx < dw; ++dx) {
    int32_t sx = static_cast<int32_t>(trunc(dx * scaleX));
    float fx = static_cast<float>((dx + 1) - (sx + 1) * ix);
    fx = fx <= 0 ? 0.0f : fx - truncf(fx);
    if (sx < 0) {
      sx = 0;
      fx = 0;
    }
    if (sx + 1 >= sw) {
      if (xmax == dw) xmax = dx;
      if (!(sx < sw - 1)) fx = 0;
      sx = std::min(sx, sw - 1);
    }
    cx[dx] = {sx, Coef2048(1.0f - fx), Coef2048(fx), fx};
  }
  for (int32_t dy = 0; dy < dh; ++dy) {
    const int32_t sy = static_cast<int32_t>(trunc(dy * scaleY));
    float fy = static_cast<float>((dy + 1) - (sy + 1) * iy);
    fy = fy <= 0 ? 0.0f : fy - truncf(fy);
    cy[dy] = {sy, Coef2048(1.0f - fy), Coef2048(fy), fy};
  }

  const int64_t padded = (static_cast<int64_t>(dw) + 15) & ~static_cast<int64_t>(15);
  Block<int32_t> rowA, rowB;
  if (!rowA.Take(padded) || !rowB.Take(padded)) return 3;
  if (!rowA.p || !rowB.p) return 5;

  auto hpass = [&](int32_t sy, int32_t* h) {
    const uint8_t* s = kazRow(src, 0, sy);
    int32_t dx = 0;
    for (; dx < xmax; ++dx) h[dx] = s[cx[dx].index] * cx[dx].c0 + s[cx[dx].index + 1] * cx[dx].c1;
    for (; dx < dw; ++dx) h[dx] = s[cx[dx].index] * 2048;
  };
  // Two current source rows, tagged by row number; a row still among them is not redone.
  int32_t* rows[2] = {rowA.p, rowB.p};
  int32_t tags[2] = {-1, -1};
  auto fetch = [&](int32_t sy) -> const int32_t* {
    for (int i = 0; i < 2; ++i) {
      if (tags[i] == sy) return rows[i];
    }
    return nullptr;
  };
  for (int32_t dy = 0; dy < dh; ++dy) {
    const int32_t s0 = std::min(std::max(cy[dy].index, 0), sh - 1);
    const int32_t s1 = std::min(std::max(cy[dy].index + 1, 0), sh - 1);
    for (int32_t want : {s0, s1}) {
      if (fetch(want)) continue;
      // Reuse the slot that holds neither wanted row.
      const int slot = (tags[0] == s0 || tags[0] == s1) ? 1 : 0;
      hpass(want, rows[slot]);
      tags[slot] = want;
    }
    const int32_t* h0 = fetch(s0);
    const int32_t* h1 = fetch(s1);
    const int32_t b0 = cy[dy].c0, b1 = cy[dy].c1;
    uint8_t* out = kazRow(dst, 0, dy);
    for (int32_t dx = 0; dx < dw; ++dx) {
      const int32_t v = ((((h0[dx] >> 4) * b0) >> 16) + (((h1[dx] >> 4) * b1) >> 16) + 2) >> 2;
      out[dx] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
  }
  return 0;
}

// kazAreaTable with the room of the table stated, so a scale outside the downscale contract can
// never write past it.
int32_t BuildAreaTable(int32_t n, int32_t m, int32_t mult, kazAreaTableEntry* table,
                       double scale, int64_t room) {
  int32_t k = 0;
  auto put = [&](int64_t s, int64_t i, double weight) {
    if (k < room) table[k++] = {static_cast<int32_t>(s * mult), static_cast<int32_t>(i * mult),
                                static_cast<float>(weight)};
  };
  for (int32_t i = 0; i < m; ++i) {
    const double f1 = i * scale, f2 = f1 + scale;
    const double cell = std::min(scale, n - f1);
    const int64_t s2 = std::min(static_cast<int64_t>(trunc(f2)), static_cast<int64_t>(n) - 1);
    const int64_t s1 = std::min(static_cast<int64_t>(trunc(f1)) + 1, s2);
    if (s1 - f1 > 0.001) put(s1 - 1, i, (s1 - f1) / cell);
    for (int64_t s = s1; s < s2; ++s) put(s, i, 1.0 / cell);
    if (f2 - s2 > 0.001) put(s2, i, std::min(std::min(f2 - s2, 1.0), cell) / cell);
  }
  return k;
}

}  // namespace

int32_t kazAreaTable(int32_t n, int32_t m, int32_t mult, kazAreaTableEntry* table, double scale) {
  if (!table) return 0;
  return BuildAreaTable(n, m, mult, table, scale, 2 * static_cast<int64_t>(n));
}

int32_t kazAreaResize(const KAZ_IMAGE* src, KAZ_IMAGE* dst) {
  if (!src || !dst) return 3;
  if (src->format != KAZ_FMT_GRAY || dst->format != KAZ_FMT_GRAY) return 4;
  if (!kazPlaneOk(src, 0, src->width) || !kazPlaneOk(dst, 0, dst->width)) return 3;
  const double ix = static_cast<double>(dst->width) / src->width;
  const double iy = static_cast<double>(dst->height) / src->height;
  const double scaleX = 1 / ix, scaleY = 1 / iy;
  if (scaleX >= 1 && scaleY >= 1) {
    const int32_t kx = static_cast<int32_t>(trunc(scaleX + 0.5));
    const int32_t ky = static_cast<int32_t>(trunc(scaleY + 0.5));
    if (fabs(scaleX - kx) < DBL_EPSILON && fabs(scaleY - ky) < DBL_EPSILON) {
      return BlockMeans(src, dst, kx, ky);
    }
    return WeightedMeans(src, dst, scaleX, scaleY);
  }
  return AreaLinear(src, dst, ix, iy, scaleX, scaleY);
}
