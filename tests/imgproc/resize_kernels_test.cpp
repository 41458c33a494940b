// resize_kernels_test.cpp: the x-table, the row kernels of kazResize (nearest, 12-bit, BGR24,
// RGBA into BGR24, 16-bit) against per-pixel statements of their arithmetic, their worked values,
// refusals and missing memory, and the vector passes against the scalar ones.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/kaz_alloc.h"
#include "src/imgproc/kaz_resize.h"
#include "src/imgproc/resize_passes.h"
#include "tests/imgproc/resize_model.h"
#include "tests/util/log_capture.h"
#include "tests/util/test_data.h"

namespace {

using kaztest::PlaneImage;
using kaztest::Plane8;
namespace model = kaztest::model;

using Kernel = int32_t (*)(const KAZ_IMAGE*, KAZ_IMAGE*, uint32_t, uint32_t);

struct XTable {
  std::vector<uint16_t> uv, w, x0, x1;
};
XTable ReadTable(int sw, int dw) {
  uint16_t* t = kazBuildXTable(sw, dw);
  EXPECT_NE(nullptr, t);
  XTable r;
  if (!t) return r;
  r.uv.assign(t, t + (dw + 1) / 2);
  r.w.assign(t + 3 * dw, t + 4 * dw);
  r.x0.assign(t + 4 * dw, t + 5 * dw);
  r.x1.assign(t + 5 * dw, t + 6 * dw);
  iacFree(t);
  return r;
}

using V = std::vector<uint16_t>;

TEST(kazBuildXTable, WorkedValues) {
  const XTable up = ReadTable(4, 8);
  EXPECT_EQ(up.x0, (V{0, 0, 0, 1, 1, 2, 2, 3}));
  EXPECT_EQ(up.x1, (V{0, 1, 1, 2, 2, 3, 3, 3}));
  EXPECT_EQ(up.w, (V{64, 64, 192, 64, 192, 64, 192, 64}));
  EXPECT_EQ(up.uv, (V{0, 0, 0, 2}));
  const XTable down = ReadTable(8, 4);
  EXPECT_EQ(down.x0, (V{0, 2, 4, 6}));
  EXPECT_EQ(down.x1, (V{1, 3, 5, 7}));
  EXPECT_EQ(down.w, (V{128, 128, 128, 128}));
  EXPECT_EQ(down.uv, (V{0, 4}));
  // Every entry agrees with the mapping, for an odd width and a ratio that is not a fraction of 2.
  for (auto [sw, dw] : {std::pair<int, int>{4000, 1332}, {13, 7}, {7, 13}}) {
    const XTable t = ReadTable(sw, dw);
    for (int x = 0; x < dw; ++x) {
      const model::Tap tap = model::MapAxis(sw, dw, x);
      ASSERT_EQ(tap.lo, t.x0[x]);
      ASSERT_EQ(tap.hi, t.x1[x]);
      ASSERT_EQ(tap.w, t.w[x]);
      if (x % 2 == 0) {
        ASSERT_EQ(tap.lo & ~1, t.uv[x / 2]);
      }
    }
  }
}

TEST(kazBuildXTable, EmptyDestinationGivesAnUnfilledBlock) {
  uint16_t* t = kazBuildXTable(10, 0);
  ASSERT_NE(nullptr, t);
  iacFree(t);
  kazAllocFailNth(1);
  EXPECT_EQ(nullptr, kazBuildXTable(10, 20));
  kazAllocFailNth(0);
}

// Per-pixel statements of the kernels. Rows of modes 2 and 3 use the centre-aligned taps; the
// 12-bit kernel its own corner-aligned rows with 4096 steps.
struct Kind {
  const char* name;
  int32_t srcFormat, dstFormat;
  int srcBpp, dstBpp;
  Kernel kernel;
  std::function<void(const Plane8&, int, int, Plane8*)> model;  // source bytes -> dest bytes
};

template <typename T>
T Sample(const Plane8& p, int x, int y) {
  T v;
  memcpy(&v, p.v.data() + size_t(y) * p.w + x * sizeof(T), sizeof(T));
  return v;
}
template <typename T>
void Store(Plane8* p, int x, int y, T v) {
  memcpy(&p->at(0, y) + x * sizeof(T), &v, sizeof(T));
}

void NearestModel(const Plane8& s, int dw, int dh, Plane8* d) {
  for (int y = 0; y < dh; ++y) {
    const model::Tap ty = model::MapAxis(s.h, dh, y);
    for (int x = 0; x < dw; ++x) {
      const model::Tap tx = model::MapAxis(s.w, dw, x);
      d->at(x, y) = s.at(tx.w < 128 ? tx.lo : tx.hi, ty.w < 128 ? ty.lo : ty.hi);
    }
  }
}

void Bilinear12Model(const Plane8& s, int dw, int dh, Plane8* d) {
  const float q = float(s.h - 1) / float(dh);
  for (int y = 0; y < dh; ++y) {
    const float f = q * float(y);
    const int y0 = std::min(int(f), s.h - 1), y1 = std::min(int(f + 1.0f), s.h - 1);
    const uint32_t wy = uint32_t(fabsf(f - float(y0)) * 4096.0f);
    for (int x = 0; x < dw; ++x) {
      const model::Tap tx = model::MapAxis(s.w, dw, x);
      auto h = [&](int r) { return (4096u - 16 * tx.w) * s.at(tx.lo, r) + 16u * tx.w * s.at(tx.hi, r); };
      d->at(x, y) = uint8_t(std::min<uint32_t>(255, (h(y0) * (4096 - wy) + h(y1) * wy) >> 24));
    }
  }
}

// Three 8-bit channels out of `bpp`-byte pixels; channel c reads byte pick(c).
void ThreeChannelModel(const Plane8& s, int sw, int bpp, bool swap, int dw, int dh, Plane8* d) {
  for (int y = 0; y < dh; ++y) {
    const model::Tap ty = model::MapAxis(s.h, dh, y);
    for (int x = 0; x < dw; ++x) {
      const model::Tap tx = model::MapAxis(sw, dw, x);
      for (int c = 0; c < 3; ++c) {
        const int k = swap ? 2 - c : c;
        auto h = [&](int r) {
          return uint32_t((256 - tx.w) * s.at(bpp * tx.lo + k, r) + tx.w * s.at(bpp * tx.hi + k, r));
        };
        const uint32_t v = (h(ty.lo) * (256 - ty.w) + h(ty.hi) * ty.w + 32768) >> 16;
        d->at(3 * x + c, y) = uint8_t(std::min<uint32_t>(255, v));
      }
    }
  }
}

template <typename T>
void Element16Model(const Plane8& s, int sw, int dw, int dh, Plane8* d) {
  for (int y = 0; y < dh; ++y) {
    const model::Tap ty = model::MapAxis(s.h, dh, y);
    for (int x = 0; x < dw; ++x) {
      const model::Tap tx = model::MapAxis(sw, dw, x);
      auto h = [&](int r) {
        return int64_t(256 - tx.w) * Sample<T>(s, tx.lo, r) + int64_t(tx.w) * Sample<T>(s, tx.hi, r);
      };
      const int64_t v = h(ty.lo) * (256 - ty.w) + h(ty.hi) * ty.w;
      Store<T>(d, x, y, T(v >> 16));  // floor for signed samples
    }
  }
}

std::vector<Kind> Kinds() {
  return {
      {"nearest", 9, 9, 1, 1, kazResizeNearestRows,
       [](const Plane8& s, int dw, int dh, Plane8* d) { NearestModel(s, dw, dh, d); }},
      {"bilinear12", 9, 9, 1, 1, kazResizeBilinear12Rows,
       [](const Plane8& s, int dw, int dh, Plane8* d) { Bilinear12Model(s, dw, dh, d); }},
      {"bgr", 1, 1, 3, 3, kazResizeBGRRows,
       [](const Plane8& s, int dw, int dh, Plane8* d) { ThreeChannelModel(s, s.w / 3, 3, false, dw, dh, d); }},
      {"rgba_to_bgr", 7, 1, 4, 3, kazResizeRGBAToBGRRows,
       [](const Plane8& s, int dw, int dh, Plane8* d) { ThreeChannelModel(s, s.w / 4, 4, true, dw, dh, d); }},
      {"u16", 24, 24, 2, 2, kazResizeU16Rows,
       [](const Plane8& s, int dw, int dh, Plane8* d) { Element16Model<uint16_t>(s, s.w / 2, dw, dh, d); }},
      {"s16", 22, 22, 2, 2, kazResizeS16Rows,
       [](const Plane8& s, int dw, int dh, Plane8* d) { Element16Model<int16_t>(s, s.w / 2, dw, dh, d); }},
  };
}

struct Size4 {
  int sw, sh, dw, dh;
};

// Whole images and row ranges (odd counts, single rows, ranges that start mid-image) equal the
// per-pixel statement, from sources seen one pixel off their start with wide strides.
TEST(ResizeKernels, MatchPerPixelStatement) {
  const uint32_t seed = kaztest::Seed();
  SCOPED_TRACE("seed " + std::to_string(seed));
  const Size4 sizes[] = {{4, 3, 8, 6}, {20, 10, 17, 7}, {17, 3, 50, 31}, {33, 40, 9, 11}, {9, 2, 9, 5}};
  const std::pair<int, int> ranges[] = {{0, -1}, {0, 5}, {2, 3}, {3, 7}};  // -1: to the end
  for (const Kind& k : Kinds()) {
    for (const Size4& z : sizes) {
      PlaneImage src(k.srcFormat, z.sw + 1, z.sh, k.srcBpp == 2 ? 24 : 23);
      src.Randomize(seed + z.sw);
      const KAZ_IMAGE view = kaztest::ShiftedView(*src.img(), 1, k.srcBpp);
      const Plane8 s = kaztest::ReadPlane(&view, 0, z.sw * k.srcBpp, z.sh);
      Plane8 want(z.dw * k.dstBpp, z.dh);
      k.model(s, z.dw, z.dh, &want);
      for (auto [r0, r1] : ranges) {
        if (r1 < 0) r1 = z.dh;
        if (r1 > z.dh) continue;
        SCOPED_TRACE(std::string(k.name) + " " + std::to_string(z.sw) + "x" + std::to_string(z.sh) +
                     "->" + std::to_string(z.dw) + "x" + std::to_string(z.dh) + " rows " +
                     std::to_string(r0) + ".." + std::to_string(r1));
        auto r = kaztest::RunTwice(k.dstFormat, z.dw, z.dh, 0, z.dw * k.dstBpp, z.dh, [&](KAZ_IMAGE* d) {
          return k.kernel(&view, d, uint32_t(r0), uint32_t(r1));
        });
        ASSERT_EQ(0, r.status);
        for (int y = 0; y < z.dh; ++y) {
          const bool inside = y >= r0 && y < r1;
          for (int x = 0; x < z.dw * k.dstBpp; ++x) {
            ASSERT_EQ(inside, r.mask.at(x, y) == 1) << "(" << x << ", " << y << ")";
            if (inside) {
              ASSERT_EQ(want.at(x, y), r.bytes.at(x, y)) << "(" << x << ", " << y << ")";
            }
          }
        }
      }
    }
  }
}

TEST(ResizeKernels, WorkedValues) {
  // Nearest 4 -> 8 columns: w = 192 and w = 128 pick the right column, w = 64 the left one.
  {
    PlaneImage src(9, 4, 1), dst(9, 8, 1);
    const uint8_t row[4] = {10, 20, 30, 40};
    memcpy(src.row(0, 0), row, 4);
    ASSERT_EQ(0, kazResizeNearestRows(src.img(), dst.img(), 0, 1));
    EXPECT_EQ(std::vector<uint8_t>(dst.row(0, 0), dst.row(0, 0) + 8),
              (std::vector<uint8_t>{10, 10, 20, 20, 30, 30, 40, 40}));
  }
  // Signed 16-bit exact 4x: a 1x1 source fills every pixel; (0, 800) gives phases 0, 0, 100, 300,
  // 500, 700, 800, 800 on each row; negative blends take the floor.
  {
    PlaneImage one(22, 1, 1), big(22, 4, 4);
    const int16_t v = -1234;
    memcpy(one.row(0, 0), &v, 2);
    ASSERT_EQ(0, kazResizeS16Rows(one.img(), big.img(), 0, 4));
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) EXPECT_EQ(v, Sample<int16_t>(kaztest::ReadPlane(big.img(), 0, 8, 4), x, y));
    PlaneImage two(22, 2, 1), out(22, 8, 4);
    const int16_t pair[2] = {0, 800};
    memcpy(two.row(0, 0), pair, 4);
    ASSERT_EQ(0, kazResizeS16Rows(two.img(), out.img(), 0, 4));
    const Plane8 o = kaztest::ReadPlane(out.img(), 0, 16, 4);
    for (int y = 0; y < 4; ++y) {
      std::vector<int16_t> got;
      for (int x = 0; x < 8; ++x) got.push_back(Sample<int16_t>(o, x, y));
      EXPECT_EQ(got, (std::vector<int16_t>{0, 0, 100, 300, 500, 700, 800, 800}));
    }
    const int16_t neg[2] = {-3, 0};
    memcpy(two.row(0, 0), neg, 4);
    ASSERT_EQ(0, kazResizeS16Rows(two.img(), out.img(), 0, 4));
    const Plane8 n = kaztest::ReadPlane(out.img(), 0, 16, 4);
    EXPECT_EQ(-3, Sample<int16_t>(n, 0, 0));  // (3*-3 + 5*-3 + 4) >> 3 = -20 >> 3 = -3
    EXPECT_EQ(-2, Sample<int16_t>(n, 3, 0));  // (5*-3 + 3*0 + 4) >> 3 = -11 >> 3 = -2
  }
  // The exact 4x path writes whole groups of four rows: [0, 6) makes rows 0-3 only.
  {
    PlaneImage src(22, 3, 2);
    src.Randomize(4);
    auto r = kaztest::RunTwice(22, 12, 8, 0, 24, 8, [&](KAZ_IMAGE* d) { return kazResizeS16Rows(src.img(), d, 0, 6); });
    for (int y = 0; y < 8; ++y) EXPECT_EQ(y < 4, r.mask.at(0, y) == 1) << y;
  }
  // Unsigned 16-bit values keep their range: 65535 stays 65535.
  {
    PlaneImage src(24, 13, 7), dst(24, 30, 9);
    for (int y = 0; y < 7; ++y) memset(src.row(0, y), 0xFF, 26);
    ASSERT_EQ(0, kazResizeU16Rows(src.img(), dst.img(), 0, 9));
    for (int y = 0; y < 9; ++y) EXPECT_TRUE(dst.RowAll(0, y, 0xFF)) << y;
  }
}

// Refusals come before anything is written; an empty range answers 0 and writes nothing.
TEST(ResizeKernels, Refusals) {
  for (const Kind& k : Kinds()) {
    SCOPED_TRACE(k.name);
    PlaneImage src(k.srcFormat, 20, 10);
    auto run = [&](uint32_t r0, uint32_t r1, const std::function<void(KAZ_IMAGE*, KAZ_IMAGE*)>& spoil) {
      return kaztest::RunTwice(k.dstFormat, 13, 7, 0, 13 * k.dstBpp, 7, [&](KAZ_IMAGE* d) {
        KAZ_IMAGE s = *src.img(), dd = *d;
        spoil(&s, &dd);
        return k.kernel(&s, &dd, r0, r1);
      });
    };
    auto keep = [](KAZ_IMAGE*, KAZ_IMAGE*) {};
    auto none = [](const kaztest::WriteResult& r) {
      return std::none_of(r.mask.v.begin(), r.mask.v.end(), [](uint8_t m) { return m; });
    };
    for (auto spoil : std::vector<std::function<void(KAZ_IMAGE*, KAZ_IMAGE*)>>{
             [](KAZ_IMAGE* s, KAZ_IMAGE*) { s->data[0] = nullptr; },
             [](KAZ_IMAGE*, KAZ_IMAGE* d) { d->data[0] = nullptr; },
             [](KAZ_IMAGE* s, KAZ_IMAGE*) { s->width = 0; },
             [&](KAZ_IMAGE*, KAZ_IMAGE* d) { d->stride[0] = d->width * k.dstBpp - 1; }}) {
      const auto r = run(0, 7, spoil);
      EXPECT_EQ(3, r.status);
      EXPECT_TRUE(none(r));
    }
    if (k.srcBpp == 2) {  // 16-bit elements must be 2-byte aligned
      const auto odd = run(0, 7, [](KAZ_IMAGE* s, KAZ_IMAGE*) { s->data[0] += 1; s->width -= 1; });
      EXPECT_EQ(3, odd.status);
      EXPECT_TRUE(none(odd));
    }
    const auto beyond = run(0, 8, keep);
    EXPECT_EQ(3, beyond.status);
    EXPECT_TRUE(none(beyond));
    const auto empty = run(4, 4, keep);
    EXPECT_EQ(0, empty.status);
    EXPECT_TRUE(none(empty));
  }
}

// Missing memory: each block failing in turn is reported with its line and answered with 5.
TEST(ResizeKernels, MissingMemoryReported) {
  struct Case {
    Kernel k;
    int32_t sf, df;
    std::vector<int> lines;  // x-table, then buffers A and B
  };
  const Case cases[] = {{kazResizeNearestRows, 9, 9, {1760}},
                        {kazResizeBilinear12Rows, 9, 9, {1558, 1577, 1578}},
                        {kazResizeBGRRows, 1, 1, {266, 277, 278}},
                        {kazResizeRGBAToBGRRows, 7, 1, {431, 442, 443}},
                        {kazResizeU16Rows, 24, 24, {873, 887, 888}},
                        {kazResizeS16Rows, 22, 22, {1367, 1381, 1382}}};
  for (const Case& c : cases) {
    PlaneImage src(c.sf, 20, 10), dst(c.df, 13, 7);
    for (size_t nth = 1; nth <= c.lines.size(); ++nth) {
      kaztest::LogCapture log;
      kazAllocFailNth(int(nth));
      const int st = c.k(src.img(), dst.img(), 0, 7);
      kazAllocFailNth(0);
      EXPECT_EQ(5, st) << c.lines[0] << " allocation " << nth;
      const auto texts = log.texts("LOG_DBG");
      ASSERT_EQ(1u, texts.size()) << c.lines[0] << " allocation " << nth;
      EXPECT_EQ("././../../src/imgproc/kaz_resize.cpp " + std::to_string(c.lines[nth - 1]) + " ptr=(nil)\n",
                texts[0]);
    }
  }
}

// The vector passes equal the scalar passes around the 8-lane block and at one real width, on real
// x-tables (including right columns past the source for the clamped pass) and extreme inputs.
TEST(ResizePasses, VectorMatchesScalar) {
  const uint32_t seed = kaztest::Seed();
  SCOPED_TRACE("seed " + std::to_string(seed));
  for (int n : {1, 7, 8, 9, 29, 4000}) {
    SCOPED_TRACE("n=" + std::to_string(n));
    const int sw = n / 3 + 2;
    uint16_t* t = kazBuildXTable(sw, n);
    ASSERT_NE(nullptr, t);
    const uint16_t *w = t + 3 * n, *x0 = t + 4 * n, *x1 = t + 5 * n;
    std::vector<uint16_t> w16(n), x1far(n);
    for (int i = 0; i < n; ++i) {
      w16[i] = uint16_t(16 * w[i]);
      x1far[i] = uint16_t(x1[i] + (i % 3));  // past the row end for the clamped pass
    }
    const auto bytes = kaztest::RandomBytes(size_t(8 * sw + 64), seed + n);
    const uint8_t* src = bytes.data() + 1;
    std::vector<uint16_t> s16(sw + 1), ra(n), rb(n);  // one spare sample for the shifted read
    std::vector<int16_t> s16s(sw + 1);
    for (int i = 0; i <= sw; ++i) {
      s16[i] = uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
      s16s[i] = int16_t(s16[i]);
    }
    for (int i = 0; i < n; ++i) {
      ra[i] = uint16_t(bytes[i % bytes.size()] << 8 | bytes[(i + 5) % bytes.size()]);  // up to 65535
      rb[i] = uint16_t(bytes[(i + 9) % bytes.size()] << 8 | bytes[(i + 3) % bytes.size()]);
    }
    auto eq = [&](auto simd, auto scalar, size_t count, auto fill) {
      using T = decltype(fill);
      std::vector<T> a(count, fill), b(count, T(fill + 1));
      simd(a.data());
      scalar(b.data());
      return a == b;
    };
    EXPECT_TRUE(eq([&](uint16_t* o) { kazHResizeBGR(src, o, n, x0, x1, w); },
                   [&](uint16_t* o) { ref::kazHResizeBGR(src, o, n, x0, x1, w); }, 3 * size_t(n), uint16_t(7)));
    EXPECT_TRUE(eq([&](uint16_t* o) { kazHResizeRGBAToBGR(src, o, n, x0, x1, w); },
                   [&](uint16_t* o) { ref::kazHResizeRGBAToBGR(src, o, n, x0, x1, w); }, 3 * size_t(n),
                   uint16_t(7)));
    for (int shift : {8, 12}) {
      const uint16_t* ws = shift == 12 ? w16.data() : w;
      EXPECT_TRUE(eq([&](uint32_t* o) { kazHResize32(src, o, n, x0, x1, ws, shift); },
                     [&](uint32_t* o) { ref::kazHResize32(src, o, n, x0, x1, ws, shift); }, size_t(n), 7u));
    }
    for (int shift : {4, 8, 10}) {
      EXPECT_TRUE(eq([&](uint16_t* o) { kazHResizeClamped(src, sw, o, n, x0, x1far.data(), w, shift); },
                     [&](uint16_t* o) { ref::kazHResizeClamped(src, sw, o, n, x0, x1far.data(), w, shift); },
                     size_t(n), uint16_t(7)));
    }
    std::vector<uint32_t> a32(n), b32(n);
    std::vector<int32_t> a32s(n), b32s(n);
    kazHResize32(src, a32.data(), n, x0, x1, w16.data(), 12);
    ref::kazHResize32(src + 7, b32.data(), n, x0, x1, w16.data(), 12);
    kazHResizeS16(s16s.data(), a32s.data(), n, x0, x1, w);
    ref::kazHResizeS16(s16s.data() + 1, b32s.data(), n, x0, x1, w);
    for (int wy : {0, 1, 128, 255, 256}) {
      EXPECT_TRUE(eq([&](uint8_t* o) { kazVResizeRound(ra.data(), rb.data(), o, n, wy); },
                     [&](uint8_t* o) { ref::kazVResizeRound(ra.data(), rb.data(), o, n, wy); }, size_t(n),
                     uint8_t(7)));
      EXPECT_TRUE(eq([&](uint8_t* o) { kazVResizeTrunc(ra.data(), rb.data(), o, n, wy); },
                     [&](uint8_t* o) { ref::kazVResizeTrunc(ra.data(), rb.data(), o, n, wy); }, size_t(n),
                     uint8_t(7)));
      EXPECT_TRUE(eq([&](uint8_t* o) { kazVBlend8(src, src + n / 2, o, n, wy); },
                     [&](uint8_t* o) { ref::kazVBlend8(src, src + n / 2, o, n, wy); }, size_t(n), uint8_t(7)));
      EXPECT_TRUE(eq([&](uint16_t* o) { kazVResizeU16(a32.data(), b32.data(), o, n, wy); },
                     [&](uint16_t* o) { ref::kazVResizeU16(a32.data(), b32.data(), o, n, wy); }, size_t(n),
                     uint16_t(7)));
      EXPECT_TRUE(eq([&](int16_t* o) { kazVResizeS16(a32s.data(), b32s.data(), o, n, wy); },
                     [&](int16_t* o) { ref::kazVResizeS16(a32s.data(), b32s.data(), o, n, wy); }, size_t(n),
                     int16_t(7)));
    }
    for (int wy : {0, 1, 2048, 4095, 4096}) {
      EXPECT_TRUE(eq([&](uint8_t* o) { kazVResize12(a32.data(), b32.data(), o, n, wy); },
                     [&](uint8_t* o) { ref::kazVResize12(a32.data(), b32.data(), o, n, wy); }, size_t(n),
                     uint8_t(7)));
    }
    EXPECT_TRUE(eq([&](uint32_t* o) { kazHResizeU16(s16.data(), o, n, x0, x1, w); },
                   [&](uint32_t* o) { ref::kazHResizeU16(s16.data(), o, n, x0, x1, w); }, size_t(n), 7u));
    EXPECT_TRUE(eq([&](int32_t* o) { kazHResizeS16(s16s.data(), o, n, x0, x1, w); },
                   [&](int32_t* o) { ref::kazHResizeS16(s16s.data(), o, n, x0, x1, w); }, size_t(n), 7));
    iacFree(t);
  }
}

}  // namespace
