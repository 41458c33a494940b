// guidedfilter_sums_test.cpp: the guided filters' window sums: running-window means and sums
// exactly against brute-force window sums under each border rule, strips against the whole image,
// worked values, refusals and missing memory; the replicated-edge signed mean (also in place); the
// streaming context; the strip integrals; and the NEON row kernels bit for bit against their
// references.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/kaz_alloc.h"
#include "src/imgproc/guidedfilter_internal.h"
#include "tests/imgproc/plane_image.h"
#include "tests/util/log_capture.h"
#include "tests/util/test_data.h"

using kaztest::PlaneImage;

namespace {

// Row rules: above, -k reads k; below, the means repeat the edge row, the sums do not; reflected
// again until the row lands inside. Columns mirror on the left and repeat the last on the right.
int RowOf(int y, int h, bool repeatEdge) {
  if (h == 1) return 0;
  while (y < 0 || y >= h) y = y < 0 ? -y : (repeatEdge ? 2 * h - 1 - y : 2 * h - 2 - y);
  return y;
}
int ColOf(int x, int w) { return std::min(x < 0 ? -x : x, w - 1); }

// Window sum of a (or of a * b) around (x, y).
uint64_t Brute(const PlaneImage& a, const PlaneImage* b, int x, int y, int r, bool repeatEdge) {
  const int w = a.img()->width, h = a.img()->height;
  uint64_t s = 0;
  for (int dy = -r; dy <= r; ++dy)
    for (int dx = -r; dx <= r; ++dx) {
      const int yy = RowOf(y + dy, h, repeatEdge), xx = ColOf(x + dx, w);
      const uint64_t v = a.row(0, yy)[xx];
      s += b ? v * b->row(0, yy)[xx] : v;
    }
  return s;
}

template <typename T>
T At(const PlaneImage& img, int x, int y) {
  return reinterpret_cast<const T*>(img.row(0, y))[x];
}

enum class Kind { kMean16, kProduct32, kProduct16, kSum16 };

uint64_t Expected(Kind k, uint64_t d, int r) {
  const uint64_t n = uint64_t(2 * r + 1) * uint64_t(2 * r + 1);
  switch (k) {
    case Kind::kMean16: return (d * ((uint64_t{1} << 22) / n) + (1u << 14)) >> 15;
    case Kind::kProduct32: return (d * (((uint64_t{1} << 22) / n) * 128) + (1u << 21)) >> 22;
    case Kind::kProduct16: return (d * ((uint64_t{1} << 31) / n) + (uint64_t{1} << 30)) >> 31;
    case Kind::kSum16: return std::min<uint64_t>(d, 65535);
  }
  return 0;
}

int32_t RunKind(Kind k, const PlaneImage& a, const PlaneImage& b, PlaneImage& dst, int r, int y0,
            int y1) {
  switch (k) {
    case Kind::kMean16: return kazBoxMean16(a.img(), dst.img(), r, y0, y1);
    case Kind::kProduct32: return kazBoxMeanProduct32(a.img(), b.img(), dst.img(), r, y0, y1);
    case Kind::kProduct16: return kazBoxMeanProduct16(a.img(), b.img(), dst.img(), r, y0, y1);
    case Kind::kSum16: return kazBoxSum16(a.img(), dst.img(), r, y0, y1);
  }
  return -1;
}

struct Shape {
  int w, h, r, pad;
};
// Widths around the 8-sample groups, radii up to W - 1 and H - 1, and windows wider or taller
// than the image (the mirrors fold).
const Shape kShapes[] = {{1, 1, 0, 0},   {3, 2, 1, 5},    {8, 5, 4, 0},  {9, 9, 8, 3},
                         {17, 6, 5, 0},  {31, 13, 12, 8}, {40, 30, 3, 1}, {1, 1, 3, 0},
                         {2, 3, 7, 1},   {5, 2, 9, 0},    {12, 4, 13, 2}};

TEST(kazBoxRunningWindow, MatchesBruteForceWholeAndInStrips) {
  SCOPED_TRACE(kaztest::Seed());
  for (Kind k : {Kind::kMean16, Kind::kProduct32, Kind::kProduct16, Kind::kSum16}) {
    const int outFormat = k == Kind::kProduct32 ? 23 : 24;
    const bool product = k == Kind::kProduct32 || k == Kind::kProduct16;
    for (const Shape& s : kShapes) {
      SCOPED_TRACE(testing::Message() << int(k) << " " << s.w << "x" << s.h << " r" << s.r);
      PlaneImage a(9, s.w, s.h, s.pad), b(9, s.w, s.h, s.pad + 1);
      a.Randomize(kaztest::Seed() + s.w);
      b.Randomize(kaztest::Seed() + s.h);
      PlaneImage whole(outFormat, s.w, s.h, 4 * s.pad, 0xEE), strips(outFormat, s.w, s.h, 0, 0xEE);
      ASSERT_EQ(RunKind(k, a, b, whole, s.r, 0, s.h), 0);
      // Strips in reverse order: every strip's first window reads its rows by itself.
      const int cut1 = s.h / 3, cut2 = (2 * s.h) / 3;
      ASSERT_EQ(RunKind(k, a, b, strips, s.r, cut2, s.h), 0);
      ASSERT_EQ(RunKind(k, a, b, strips, s.r, cut1, cut2), 0);
      ASSERT_EQ(RunKind(k, a, b, strips, s.r, 0, cut1), 0);
      for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
          const uint64_t want = Expected(k, Brute(a, product ? &b : nullptr, x, y, s.r,
                                                  k != Kind::kSum16), s.r);
          const uint64_t got = outFormat == 23 ? At<uint32_t>(whole, x, y) : At<uint16_t>(whole, x, y);
          ASSERT_EQ(got, want) << x << "," << y;
          ASSERT_TRUE(whole.RowEquals(0, y, strips));
        }
    }
  }
}

TEST(kazBoxRunningWindow, WorkedValuesAndEdgeRows) {
  // r = 0: 128 x the sample (floor(2^22 / 1) = 2^22).
  PlaneImage a(9, 5, 4), m(24, 5, 4);
  a.Randomize(3);
  ASSERT_EQ(kazBoxMean16(a.img(), m.img(), 0, 0, 4), 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(At<uint16_t>(m, x, y), 128 * a.row(0, y)[x]);
  // Constant 255 planes: the mean product is 65025 everywhere, the last columns included.
  PlaneImage c(9, 13, 6, 0, 255), p(24, 13, 6);
  ASSERT_EQ(kazBoxMeanProduct16(c.img(), c.img(), p.img(), 2, 0, 6), 0);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 13; ++x) ASSERT_EQ(At<uint16_t>(p, x, y), 65025);
  // One column of rows 0, 10, 20, 30, r = 1 at the last row: the means add row 3 again
  // (20 + 30 + 30), the sums add row 2 (20 + 30 + 20); columns mirror, so x 0 sums 3 columns of 1.
  PlaneImage col(9, 2, 4), mean(24, 2, 4), sum(24, 2, 4);
  for (int y = 0; y < 4; ++y) col.row(0, y)[0] = col.row(0, y)[1] = uint8_t(10 * y);
  ASSERT_EQ(kazBoxMean16(col.img(), mean.img(), 1, 3, 4), 0);
  ASSERT_EQ(kazBoxSum16(col.img(), sum.img(), 1, 3, 4), 0);
  EXPECT_EQ(At<uint16_t>(sum, 0, 3), 3 * (20 + 30 + 20));
  EXPECT_EQ(At<uint16_t>(mean, 0, 3), (3 * (20 + 30 + 30) * ((1u << 22) / 9) + 16384) >> 15);
}

TEST(kazBoxRunningWindow, RefusalsAndMissingMemory) {
  PlaneImage a(9, 8, 6), b(9, 8, 6), d16(24, 8, 6, 0, 0xEE), d32(23, 8, 6, 0, 0xEE);
  PlaneImage wrong(24, 8, 6), narrow(24, 7, 6);
  // Format or size mismatches: 4 for the mean and the sum, 3 for the products.
  EXPECT_EQ(kazBoxMean16(wrong.img(), d16.img(), 1, 0, 6), 4);
  EXPECT_EQ(kazBoxMean16(a.img(), narrow.img(), 1, 0, 6), 4);
  EXPECT_EQ(kazBoxSum16(a.img(), d32.img(), 1, 0, 6), 4);
  EXPECT_EQ(kazBoxMeanProduct32(a.img(), wrong.img(), d32.img(), 1, 0, 6), 3);
  EXPECT_EQ(kazBoxMeanProduct16(a.img(), b.img(), d32.img(), 1, 0, 6), 3);
  // Radii whose prefix row cannot be held, bad ranges, null records.
  EXPECT_EQ(kazBoxMean16(a.img(), d16.img(), 1 << 29, 0, 6), 3);
  EXPECT_EQ(kazBoxSum16(a.img(), d16.img(), 1 << 29, 0, 6), 3);
  EXPECT_EQ(kazBoxMean16(a.img(), d16.img(), -1, 0, 6), 3);
  EXPECT_EQ(kazBoxMean16(a.img(), d16.img(), 1, 4, 7), 3);
  EXPECT_EQ(kazBoxMean16(nullptr, d16.img(), 1, 0, 6), 3);
  EXPECT_EQ(kazBoxMeanProduct32(a.img(), nullptr, d32.img(), 1, 0, 6), 3);
  EXPECT_EQ(kazBoxMean16(a.img(), d16.img(), 1, 3, 3), 0);
  EXPECT_TRUE(d16.RowAll(0, 3, 0xEE));

  // Missing prefix row: 5, nothing written; the product kernels and the signed mean report it.
  struct Case {
    std::function<int32_t()> run;
    std::vector<std::string> lines;
  };
  std::vector<int16_t> s16(48), o16(48, 7);
  const Case cases[] = {
      {[&] { return kazBoxMean16(a.img(), d16.img(), 1, 0, 6); }, {}},
      {[&] { return kazBoxSum16(a.img(), d16.img(), 1, 0, 6); }, {}},
      {[&] { return kazBoxMeanProduct32(a.img(), b.img(), d32.img(), 1, 0, 6); },
       {"src/imgproc/kaz_guidedfilter 801 ptr=(nil)\n", "src/imgproc/kaz_guidedfilter 823 ret=5\n"}},
      {[&] { return kazBoxMeanProduct16(a.img(), b.img(), d16.img(), 1, 0, 6); },
       {"src/imgproc/kaz_guidedfilter 420 ptr=(nil)\n", "src/imgproc/kaz_guidedfilter 442 ret=5\n"}},
      {[&] { return kazBoxMeanS16(s16.data(), 8, 6, 8, 3, o16.data(), 8); },
       {"src/imgproc/kaz_guidedfilter 1148 ptr=(nil)\n",
        "src/imgproc/kaz_guidedfilter 1170 ret=5\n"}},
  };
  for (const Case& c : cases) {
    kaztest::LogCapture log;
    kazAllocFailNth(1);
    EXPECT_EQ(c.run(), 5);
    kazAllocFailNth(0);
    EXPECT_EQ(log.texts("LOG_DBG"), c.lines);
  }
  for (int y = 0; y < 6; ++y) EXPECT_TRUE(d16.RowAll(0, y, 0xEE) && d32.RowAll(0, y, 0xEE));
  EXPECT_TRUE(std::all_of(o16.begin(), o16.end(), [](int16_t v) { return v == 7; }));
}

// Replicated-edge mean of a signed plane, (D * floor(2^31 / n) + 2^30) >> 31 with D signed.
std::vector<int16_t> BruteS16(const std::vector<int16_t>& src, int w, int h, int stride, int side) {
  const int k = side >= 1 ? (side - 1) / 2 : 0;
  const int64_t n = (2 * k + 1) * (2 * k + 1), m = (int64_t{1} << 31) / n;
  std::vector<int16_t> out(w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int64_t d = 0;
      for (int dy = -k; dy <= k; ++dy)
        for (int dx = -k; dx <= k; ++dx)
          d += src[std::clamp(y + dy, 0, h - 1) * stride + std::clamp(x + dx, 0, w - 1)];
      out[y * w + x] = int16_t((d * m + (int64_t{1} << 30)) >> 31);
    }
  return out;
}

TEST(kazBoxMeanS16, ReplicatedEdgesSidesAndInPlace) {
  SCOPED_TRACE(kaztest::Seed());
  std::mt19937 rng(kaztest::Seed());
  std::uniform_int_distribution<int> d(-32768, 32767);
  const int w = 13, h = 9, stride = 16;
  std::vector<int16_t> src(stride * h);
  for (auto& v : src) v = int16_t(d(rng));
  for (int side : {0, 1, 2, 3, 4, 5, 9, 25}) {
    SCOPED_TRACE(side);
    std::vector<int16_t> out(w * h, 0);
    ASSERT_EQ(kazBoxMeanS16(src.data(), w, h, stride, side, out.data(), w), 0);
    EXPECT_EQ(out, BruteS16(src, w, h, stride, side));
    if (side <= 2) {  // a 1 x 1 window copies
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) ASSERT_EQ(out[y * w + x], src[y * stride + x]);
    }
  }
  EXPECT_EQ(BruteS16(src, w, h, stride, 3), BruteS16(src, w, h, stride, 4));
  // In place as the colour filter uses it: the interior starts h + 1 rows below the output.
  for (int side : {3, 5, 7}) {
    const int k = (side - 1) / 2, top = k + 1;
    std::vector<int16_t> plane(stride * (h + top), 0);
    for (int y = 0; y < h; ++y)
      std::copy(src.begin() + y * stride, src.begin() + y * stride + w, plane.begin() + (y + top) * stride + 2);
    ASSERT_EQ(kazBoxMeanS16(plane.data() + top * stride + 2, w, h, stride, side, plane.data(), stride), 0);
    const auto want = BruteS16(src, w, h, stride, side);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) ASSERT_EQ(plane[y * stride + x], want[y * w + x]) << side;
  }
}

TEST(kazBoxSumContext, StreamsTheSumsOfKazBoxSum16) {
  SCOPED_TRACE(kaztest::Seed());
  PlaneImage img(9, 29, 12, 3), direct(24, 29, 12), streamed(24, 29, 12, 2, 0xEE);
  img.Randomize(kaztest::Seed());
  for (int y = 0; y < 12; ++y)  // a sparse mask: zero groups only carry the running sum
    for (int x = 0; x < 29; ++x)
      if (x < 10 || y % 3 != 0) img.row(0, y)[x] = 0;
  for (int r : {0, 1, 4, 11, 30}) {
    SCOPED_TRACE(r);
    ASSERT_EQ(kazBoxSum16(img.img(), direct.img(), r, 2, 12), 0);
    kazBoxSumContext* ctx = kazBoxSumCreate(img.img(), r, 2, 12);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(kazBoxSumRun(ctx, streamed.img()), 0);
    for (int y = 2; y < 12; ++y) ASSERT_TRUE(direct.RowEquals(0, y, streamed));
    EXPECT_TRUE(streamed.RowAll(0, 0, 0xEE));
    ASSERT_EQ(kazBoxSumDestroy(ctx), 0);
    // Update then Emit is one Step.
    ASSERT_EQ(kazBoxSum16(img.img(), direct.img(), r, 0, 2), 0);
    ctx = kazBoxSumCreate(img.img(), r, 0, 12);
    std::vector<uint16_t> row(29);
    for (int y = 0; y < 12; ++y) {
      ASSERT_EQ(kazBoxSumUpdate(ctx, y), ctx->prefix);
      ASSERT_EQ(kazBoxSumEmit(ctx, row.data()), 0);
      ASSERT_EQ(memcmp(row.data(), direct.row(0, y), 58), 0) << y;
    }
    kazBoxSumDestroy(ctx);
  }
  PlaneImage u16(24, 29, 12);
  EXPECT_EQ(kazBoxSumCreate(u16.img(), 1, 0, 12), nullptr);
  EXPECT_EQ(kazBoxSumCreate(img.img(), 1 << 29, 0, 12), nullptr);
  kazAllocFailNth(2);  // the prefix row: nothing is left allocated
  EXPECT_EQ(kazBoxSumCreate(img.img(), 1, 0, 12), nullptr);
  kazAllocFailNth(0);
  uint16_t out[4];
  EXPECT_EQ(kazBoxSumStep(nullptr, out, 0), 3);
  EXPECT_EQ(kazBoxSumEmit(nullptr, out), 3);
  EXPECT_EQ(kazBoxSumRun(nullptr, streamed.img()), 3);
  EXPECT_EQ(kazBoxSumUpdate(nullptr, 0), nullptr);
  EXPECT_EQ(kazBoxSumDestroy(nullptr), 3);
}

// A reduced plane with a mirrored border of half samples, and its sr x sr window sums.
struct Reduced {
  int sw, sh, half, stride;
  std::vector<uint8_t> a, b;
  Reduced(int w, int h, int sr, uint32_t seed) : sw(w), sh(h), half(sr / 2), stride(w + 2 * half + 3) {
    a = kaztest::RandomBytes(stride * (sh + 2 * half), seed);
    b = kaztest::RandomBytes(stride * (sh + 2 * half), seed + 1);
    EXPECT_EQ(kazMirrorPad8(pa(), sw, sh, stride, half), 0);
    EXPECT_EQ(kazMirrorPad8(pb(), sw, sh, stride, half), 0);
  }
  uint8_t* pa() { return a.data() + half * stride + half; }
  uint8_t* pb() { return b.data() + half * stride + half; }
  // Window of (x, y): rows and columns -half .. h1 around it; sample value through f.
  template <typename F>
  double Sum(int x, int y, int sr, F f) {
    const int h1 = (sr - 1) / 2;
    double s = 0;
    for (int dy = -half; dy <= h1; ++dy)
      for (int dx = -half; dx <= h1; ++dx) s += f((y + dy) * stride + x + dx);
    return s;
  }
};

TEST(kazStripBoxSums, MatchBruteForceForEveryStripHeight) {
  SCOPED_TRACE(kaztest::Seed());
  for (int sr : {1, 2, 3, 6, 7}) {
    for (int limit : {1, 2, 1000}) {
      SCOPED_TRACE(testing::Message() << "sr " << sr << " limit " << limit);
      Reduced z(23, 19, sr, kaztest::Seed() + sr);
      const int k = z.sw * z.sh;
      std::vector<int32_t> sq(2 * k), sum(k * 2, -1), prod(k);
      std::vector<uint8_t> work(size_t(kazStripWorkspaceBytes(z.sw, z.sh, z.stride, sr, limit)));
      ASSERT_EQ(kazStripBoxSumSquares(z.pa(), z.sw, z.sh, z.stride, sr, sq.data(), limit), 0);
      ASSERT_EQ(kazStripBoxSum(z.pa(), z.sw, z.sh, z.stride, work.data(), sr, sum.data(), 2 * z.sw, limit), 0);
      ASSERT_EQ(kazStripBoxSumProduct(z.pa(), z.pb(), z.sw, z.sh, z.stride, work.data(), sr, prod.data(), limit), 0);
      const uint8_t* A = z.pa();
      const uint8_t* B = z.pb();
      for (int y = 0; y < z.sh; ++y)
        for (int x = 0; x < z.sw; ++x) {
          const int i = y * z.sw + x;
          ASSERT_EQ(sq[i], z.Sum(x, y, sr, [&](int o) { return A[o]; })) << x << "," << y;
          ASSERT_EQ(sq[k + i], z.Sum(x, y, sr, [&](int o) { return A[o] * A[o]; }));
          ASSERT_EQ(sum[y * 2 * z.sw + x], sq[i]);
          ASSERT_EQ(sum[y * 2 * z.sw + z.sw + x], -1);  // outStride gap untouched
          ASSERT_EQ(prod[i], z.Sum(x, y, sr, [&](int o) { return A[o] * B[o]; }));
        }
    }
  }
}

TEST(kazStripBoxMeanF32, MeansAndInPlaceOutput) {
  SCOPED_TRACE(kaztest::Seed());
  std::mt19937 rng(kaztest::Seed());
  std::uniform_real_distribution<float> d(-300.0f, 300.0f);
  for (int sr : {1, 4, 5}) {
    SCOPED_TRACE(sr);
    const int sw = 21, sh = 17, half = sr / 2, P = (sw + 2 * half + 2 + 3) & ~3;
    const int origin = (sr + 1) * P + half + 1;
    std::vector<float> plane(P * (sh + 2 * (sr + 1)), 0.0f);
    float* in = plane.data() + origin;
    for (int y = 0; y < sh; ++y)
      for (int x = 0; x < sw; ++x) in[y * P + x] = d(rng);
    ASSERT_EQ(kazMirrorPad32(reinterpret_cast<uint32_t*>(in), sw, sh, P, half), 0);
    const std::vector<float> copy = plane;
    std::vector<uint8_t> work(size_t(kazStripWorkspaceBytes(sw, sh, P, sr, 3)));
    // Written from the plane's first element over the rows it is still reading.
    ASSERT_EQ(kazStripBoxMeanF32(in, sw, sh, P, work.data(), sr, sr * sr, plane.data(), P, 3), 0);
    const int h1 = (sr - 1) / 2;
    for (int y = 0; y < sh; ++y)
      for (int x = 0; x < sw; ++x) {
        double s = 0;
        for (int dy = -half; dy <= h1; ++dy)
          for (int dx = -half; dx <= h1; ++dx) s += copy[origin + (y + dy) * P + x + dx];
        // Float integrals of up to (17 + 4) x 25 values of |v| <= 300 lose about 2^-24 of 1.6e5.
        ASSERT_NEAR(plane[y * P + x], s / (sr * sr), 0.05) << x << "," << y;
      }
  }
}

TEST(kazStripBoxSums, RefuseWindowsAndStripsTheyCannotServe) {
  Reduced z(12, 9, 3, 5);
  std::vector<int32_t> out(2 * 12 * 9);
  std::vector<uint8_t> work(4096);
  EXPECT_EQ(kazStripBoxSumSquares(z.pa(), 12, 9, z.stride, 0, out.data(), 10), 3);  // sr < 1
  EXPECT_EQ(kazStripBoxSumSquares(z.pa(), 12, 7, z.stride, 3, out.data(), 10), 3);  // sh / 8 = 0
  EXPECT_EQ(kazStripBoxSum(z.pa(), 12, 9, z.stride, work.data(), 3, out.data(), 12, 0), 3);
  EXPECT_EQ(kazStripBoxSumProduct(z.pa(), nullptr, 12, 9, z.stride, work.data(), 3, out.data(), 1), 3);
  EXPECT_EQ(kazStripWorkspaceBytes(12, 7, z.stride, 3, 10), 0);
  kazAllocFailNth(1);
  EXPECT_EQ(kazStripBoxSumSquares(z.pa(), 12, 9, z.stride, 3, out.data(), 10), 5);
  kazAllocFailNth(0);
}

// ---- NEON row kernels against their references

TEST(kazGfRowKernels, SimdMatchesReference) {
  SCOPED_TRACE(kaztest::Seed());
  std::mt19937 rng(kaztest::Seed());
  for (int w : {1, 7, 8, 9, 15, 16, 29, 100}) {
    for (int r : {0, 1, std::max(0, w / 2), w - 1, w + 3}) {
      SCOPED_TRACE(testing::Message() << "w " << w << " r " << r);
      const auto rows = kaztest::RandomBytes(4 * (w + 1), rng());
      const uint8_t* a = rows.data() + 1;  // odd offset
      const uint8_t* b = a + w;
      const uint8_t* c = b + w;
      const uint8_t* d = c + w;
      const int n = w + 2 * r + 1;
      std::vector<uint32_t> p(n), q(n);
      for (int i = 0; i < n; ++i) p[i] = q[i] = uint32_t(rng());
      kazGfAccumulateRow(p.data(), a, nullptr, w, r);
      ref::kazGfAccumulateRow(q.data(), a, nullptr, w, r);
      kazGfAccumulateRow(p.data(), b, c, w, r);
      ref::kazGfAccumulateRow(q.data(), b, c, w, r);
      kazGfAccumulateProductRow(p.data(), a, b, c, d, w, r);
      ref::kazGfAccumulateProductRow(q.data(), a, b, c, d, w, r);
      kazGfAccumulateProductRow(p.data(), d, a, nullptr, nullptr, w, r);
      ref::kazGfAccumulateProductRow(q.data(), d, a, nullptr, nullptr, w, r);
      ASSERT_EQ(p, q);
      // Outputs from a prefix row with large and wrapping differences.
      for (int i = 0; i < n; ++i) p[i] = uint32_t(rng()) >> (i % 3 == 0 ? 0 : 12);
      const uint32_t m = (1u << 22) / uint32_t((2 * r + 1) * (2 * r + 1));
      std::vector<uint16_t> o1(w), o2(w);
      std::vector<uint32_t> o3(w), o4(w);
      kazGfMean16Row(p.data(), o1.data(), w, r, m);
      ref::kazGfMean16Row(p.data(), o2.data(), w, r, m);
      EXPECT_EQ(o1, o2);
      kazGfMeanProduct32Row(p.data(), o3.data(), w, r, m);
      ref::kazGfMeanProduct32Row(p.data(), o4.data(), w, r, m);
      EXPECT_EQ(o3, o4);
      kazGfMeanProduct16Row(p.data(), o1.data(), w, r, m << 9);
      ref::kazGfMeanProduct16Row(p.data(), o2.data(), w, r, m << 9);
      EXPECT_EQ(o1, o2);
      kazGfSum16Row(p.data(), o1.data(), w, r);
      ref::kazGfSum16Row(p.data(), o2.data(), w, r);
      EXPECT_EQ(o1, o2);
    }
    // Integral rows over an odd offset, with a row above of wrapping values; window rows.
    const auto src = kaztest::RandomBytes(2 * w + 3, rng());
    std::vector<uint32_t> up(w), i1(w), i2(w);
    for (auto& v : up) v = uint32_t(rng());
    kazGfIntegralRow(src.data() + 1, up.data(), i1.data(), w);
    ref::kazGfIntegralRow(src.data() + 1, up.data(), i2.data(), w);
    ASSERT_EQ(i1, i2);
    kazGfIntegralRowProduct(src.data() + 1, src.data() + w + 2, up.data(), i1.data(), w);
    ref::kazGfIntegralRowProduct(src.data() + 1, src.data() + w + 2, up.data(), i2.data(), w);
    ASSERT_EQ(i1, i2);
    std::vector<float> fs(w), fu(w), f1(w), f2(w);
    std::uniform_real_distribution<float> fd(-1000.0f, 1000.0f);
    for (int i = 0; i < w; ++i) fs[i] = fd(rng), fu[i] = fd(rng) * 100.0f;
    kazGfIntegralRowF32(fs.data(), fu.data(), f1.data(), w);
    ref::kazGfIntegralRowF32(fs.data(), fu.data(), f2.data(), w);
    ASSERT_EQ(f1, f2);
    for (int span : {1, 2, 7}) {
      std::vector<uint32_t> hi(w + span), lo(w + span);
      std::vector<float> fh(w + span), fl(w + span);
      for (int i = 0; i < w + span; ++i)
        hi[i] = uint32_t(rng()), lo[i] = uint32_t(rng()), fh[i] = fd(rng), fl[i] = fd(rng);
      std::vector<int32_t> s1(w), s2(w);
      kazGfWindowSumRow(hi.data(), lo.data(), s1.data(), w, span);
      ref::kazGfWindowSumRow(hi.data(), lo.data(), s2.data(), w, span);
      ASSERT_EQ(s1, s2);
      kazGfWindowMeanRowF32(fh.data(), fl.data(), f1.data(), w, span, 1.0f / 9.0f);
      ref::kazGfWindowMeanRowF32(fh.data(), fl.data(), f2.data(), w, span, 1.0f / 9.0f);
      ASSERT_EQ(f1, f2);
    }
  }
}

}  // namespace
