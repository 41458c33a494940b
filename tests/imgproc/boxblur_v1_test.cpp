// boxblur_v1_test.cpp: the second box blur: 16-bit means against a brute-force replicated-border
// mean, worked rounding values, radius and size limits, strips against the whole image, the
// grey strip driver on its pool, the 3 x 3 mean, and NEON kernels against their references.
#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <vector>

#include "base/kaz_alloc.h"
#include "base/kaz_box_blur.h"
#include "platform/system.h"
#include "src/imgproc/box_rows.h"
#include "src/imgproc/kaz_boxblur_v1.h"
#include "tests/imgproc/plane_image.h"
#include "tests/util/log_capture.h"
#include "tests/util/test_data.h"

#if KAZ_HAVE_ORACLES
#include <opencv2/imgproc.hpp>
#endif

using kaztest::PlaneImage;

namespace {

template <typename T>
T* Row16(PlaneImage& img, int y) {
  return reinterpret_cast<T*>(img.row(0, y));
}

// (S * m + 2^30) >> 31, on |S| with the sign put back for signed samples.
int64_t Mean(int64_t s, int r) {
  const uint64_t n = static_cast<uint64_t>((2 * r + 1) * (2 * r + 1));
  const uint64_t m = 0x80000000u / n;
  const uint64_t a = static_cast<uint64_t>(s < 0 ? -s : s);
  const int64_t q = static_cast<int64_t>((a * m + (1u << 30)) >> 31);
  return s < 0 ? -q : q;
}

template <typename T>
std::vector<T> BruteForce(PlaneImage& src, int r) {
  const int w = src.img()->width, h = src.img()->height;
  std::vector<T> out(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int64_t s = 0;
      for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx)
          s += Row16<T>(src, std::clamp(y + dy, 0, h - 1))[std::clamp(x + dx, 0, w - 1)];
      out[static_cast<size_t>(y) * w + x] = static_cast<T>(Mean(s, r));
    }
  return out;
}

template <typename T>
void ExpectPlane(PlaneImage& dst, const std::vector<T>& want, int row0, int row1) {
  const int w = dst.img()->width;
  for (int y = row0; y < row1; ++y)
    for (int x = 0; x < w; ++x)
      ASSERT_EQ(Row16<T>(dst, y)[x], want[static_cast<size_t>(y) * w + x])
          << "x " << x << " y " << y;
}

template <typename T>
void FillRandom(PlaneImage& img, uint32_t seed, int lo, int hi) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(lo, hi);
  for (int y = 0; y < img.img()->height; ++y)
    for (int x = 0; x < img.img()->width; ++x) Row16<T>(img, y)[x] = static_cast<T>(d(rng));
}

struct Shape {
  int w, h, r, pad;
};
// Widths around the 8-sample block, radii up to the width limit, padded strides.
const Shape kShapes[] = {{1, 2, 0, 0},  {3, 4, 1, 2},   {7, 9, 2, 0},   {8, 12, 3, 6},
                         {9, 10, 4, 0}, {17, 20, 5, 4}, {29, 31, 6, 2}, {64, 40, 12, 0}};

template <typename T>
void CheckAgainstBruteForce(int32_t format, int lo, int hi) {
  SCOPED_TRACE(kaztest::Seed());
  for (const Shape& s : kShapes) {
    SCOPED_TRACE("w " + std::to_string(s.w) + " h " + std::to_string(s.h) + " r " +
                 std::to_string(s.r));
    PlaneImage src(format, s.w, s.h, s.pad), dst(format, s.w, s.h, s.pad + 2, 0xA5);
    FillRandom<T>(src, kaztest::Seed() + s.w, lo, hi);
    const auto want = BruteForce<T>(src, s.r);
    ASSERT_EQ(kazBoxBlurV1Rows(src.img(), dst.img(), s.r, 0, s.h), 0);
    ExpectPlane(dst, want, 0, s.h);
    // Strips [0, a), [a, b), [b, h) give the same rows; rows outside a range stay untouched.
    PlaneImage strips(format, s.w, s.h, s.pad, 0x5A);
    const int a = s.h / 3, b = (2 * s.h) / 3;
    ASSERT_EQ(kazBoxBlurV1Rows(src.img(), strips.img(), s.r, a, b), 0);
    for (int y = 0; y < a; ++y) ASSERT_TRUE(strips.RowAll(0, y, 0x5A));
    ASSERT_EQ(kazBoxBlurV1Rows(src.img(), strips.img(), s.r, 0, a), 0);
    ASSERT_EQ(kazBoxBlurV1Rows(src.img(), strips.img(), s.r, b, s.h), 0);
    ExpectPlane(strips, want, 0, s.h);
  }
}

TEST(kazBoxBlurV1Rows, UnsignedMatchesBruteForce) {
  CheckAgainstBruteForce<uint16_t>(24, 0, 65535);
}

TEST(kazBoxBlurV1Rows, SignedMatchesBruteForce) {
  CheckAgainstBruteForce<int16_t>(22, -32768, 32767);
}

TEST(kazBoxBlurV1Rows, ConstantPlaneAndRadiusZero) {
  // A constant stays constant for small radii (the truncated m loses it only near the limits).
  for (int r : {1, 2, 5, 20}) {
    PlaneImage u(24, 2 * r + 3, 2 * r + 4), du(24, 2 * r + 3, 2 * r + 4);
    PlaneImage s(22, 2 * r + 3, 2 * r + 4), ds(22, 2 * r + 3, 2 * r + 4);
    for (int y = 0; y < u.img()->height; ++y)
      for (int x = 0; x < u.img()->width; ++x) {
        Row16<uint16_t>(u, y)[x] = 65535;
        Row16<int16_t>(s, y)[x] = -32768;
      }
    ASSERT_EQ(kazBoxBlurV1Rows(u.img(), du.img(), r, 0, u.img()->height), 0);
    ASSERT_EQ(kazBoxBlurV1Rows(s.img(), ds.img(), r, 0, s.img()->height), 0);
    for (int y = 0; y < u.img()->height; ++y)
      for (int x = 0; x < u.img()->width; ++x) {
        ASSERT_EQ(Row16<uint16_t>(du, y)[x], 65535) << r;
        ASSERT_EQ(Row16<int16_t>(ds, y)[x], -32768) << r;
      }
  }
  PlaneImage src(22, 11, 5), dst(22, 11, 5);
  FillRandom<int16_t>(src, kaztest::Seed(), -32768, 32767);
  ASSERT_EQ(kazBoxBlurV1Rows(src.img(), dst.img(), 0, 0, 5), 0);
  for (int y = 0; y < 5; ++y) EXPECT_TRUE(dst.RowEquals(0, y, src));
}

TEST(kazBoxBlurV1Rows, SignedRoundingHalfAwayFromZero) {
  // One non-zero sample at (1, 1) of a 4 x 4 image with r = 1: the window of (1, 1) sums to it.
  // m = 238609294; -3: (3m + 2^30) >> 31 = 0; -5: 1 -> -1 (-0.56); 4: 0 (0.44); 5: 1.
  const struct {
    int16_t v;
    int16_t mean;
  } kCases[] = {{-3, 0}, {-5, -1}, {4, 0}, {5, 1}, {-4, 0}, {9, 1}, {-9, -1}};
  for (const auto& c : kCases) {
    PlaneImage src(22, 4, 4), dst(22, 4, 4);
    Row16<int16_t>(src, 1)[1] = c.v;
    ASSERT_EQ(kazBoxBlurV1Rows(src.img(), dst.img(), 1, 0, 4), 0);
    EXPECT_EQ(Row16<int16_t>(dst, 1)[1], c.mean) << c.v;
  }
}

TEST(kazBoxBlurV1Rows, RadiusAndSizeLimits) {
  struct Case {
    int32_t format, w, h, r, status;
  };
  const Case kCases[] = {
      {24, 181, 182, 90, 0},  {24, 183, 184, 91, 4},   // (2r+1)^2 * 65535 < 2^31
      {22, 255, 256, 127, 0}, {22, 257, 258, 128, 4},  // (2r+1)^2 * 32767 < 2^31
      {24, 9, 12, 4, 0},      {24, 9, 12, 5, 4},       // the width must hold 2r + 1
      {24, 12, 9, 4, 4},      {24, 12, 10, 4, 0},      // the height must exceed 2r + 1
      {24, 1, 1, 0, 4},                                // one row is not taller than the window
  };
  for (const Case& c : kCases) {
    PlaneImage src(c.format, c.w, c.h), dst(c.format, c.w, c.h);
    EXPECT_EQ(kazBoxBlurV1Rows(src.img(), dst.img(), c.r, 0, c.h), c.status)
        << c.format << " " << c.w << "x" << c.h << " r " << c.r;
  }
}

TEST(kazBoxBlurV1Rows, RefusesBadArguments) {
  PlaneImage u(24, 16, 16), u2(24, 16, 16), s(22, 16, 16), g(9, 32, 32), small(24, 16, 15);
  PlaneImage rgba(7, 16, 16);
  EXPECT_EQ(kazBoxBlurV1Rows(nullptr, u2.img(), 1, 0, 16), 3);
  EXPECT_EQ(kazBoxBlurV1Rows(u.img(), nullptr, 1, 0, 16), 3);
  EXPECT_EQ(kazBoxBlurV1Rows(u.img(), u2.img(), -1, 0, 16), 3);
  EXPECT_EQ(kazBoxBlurV1Rows(u.img(), s.img(), 1, 0, 16), 3);      // formats differ
  EXPECT_EQ(kazBoxBlurV1Rows(u.img(), small.img(), 1, 0, 16), 3);  // sizes differ
  EXPECT_EQ(kazBoxBlurV1Rows(rgba.img(), rgba.img(), 1, 0, 16), 3);
  EXPECT_EQ(kazBoxBlurV1Rows(u.img(), u2.img(), 1, -1, 16), 3);
  EXPECT_EQ(kazBoxBlurV1Rows(u.img(), u2.img(), 1, 0, 17), 3);
  EXPECT_EQ(kazBoxBlurV1Rows(u.img(), u2.img(), 1, 9, 8), 3);
  EXPECT_EQ(kazBoxBlurV1Rows(u.img(), u2.img(), 1, 7, 7), 0);  // empty range
  KAZ_IMAGE narrow = *u2.img();
  narrow.stride[0] = 30;  // below 16 samples
  EXPECT_EQ(kazBoxBlurV1Rows(u.img(), &narrow, 1, 0, 16), 3);
  narrow.stride[0] = 33;  // rows of whole samples only
  EXPECT_EQ(kazBoxBlurV1Rows(u.img(), &narrow, 1, 0, 16), 3);
  KAZ_IMAGE hollow = *u.img();
  hollow.data[0] = nullptr;
  EXPECT_EQ(kazBoxBlurV1Rows(&hollow, u2.img(), 1, 0, 16), 3);
  EXPECT_EQ(kazBoxBlurV1Rows(g.img(), u.img(), 1, 0, 16), 3);
}

TEST(kazBoxBlurV1Rows, GreyGoesToTheGreyBoxBlur) {
  PlaneImage src(9, 40, 30), a(9, 40, 30, 0, 1), b(9, 40, 30, 0, 2);
  src.Randomize(kaztest::Seed());
  ASSERT_EQ(kazBoxBlurV1Rows(src.img(), a.img(), 3, 5, 25), 0);
  ASSERT_EQ(kazBoxBlur(src.img(), b.img(), 3, 5, 25), 0);
  for (int y = 5; y < 25; ++y) EXPECT_TRUE(a.RowEquals(0, y, b)) << y;
  EXPECT_TRUE(a.RowAll(0, 4, 1) && a.RowAll(0, 25, 1));
  PlaneImage shortGrey(9, 40, 20), out(9, 40, 20);  // the grey blur wants 24 rows
  EXPECT_EQ(kazBoxBlurV1Rows(shortGrey.img(), out.img(), 3, 0, 20), 4);
}

TEST(kazBoxBlurV1Rows, MissingPrefixRowIsReported) {
  const struct {
    int32_t format;
    const char* ptrLine;
    const char* retLine;
  } kCases[] = {
      {24, "src/imgproc/kaz_boxblurV1 1074 ptr=", "src/imgproc/kaz_boxblurV1 1096 ret=5"},
      {22, "src/imgproc/kaz_boxblurV1 1428 ptr=", "src/imgproc/kaz_boxblurV1 1450 ret=5"}};
  for (const auto& c : kCases) {
    PlaneImage src(c.format, 16, 16), dst(c.format, 16, 16, 0, 0x77);
    kaztest::LogCapture log;
    testing::internal::CaptureStdout();
    kazAllocFailNth(1);
    const int32_t ret = kazBoxBlurV1Rows(src.img(), dst.img(), 2, 0, 16);
    kazAllocFailNth(0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ret, 5);
    for (int y = 0; y < 16; ++y) EXPECT_TRUE(dst.RowAll(0, y, 0x77));
    const auto lines = log.texts("LOG_DBG");
    ASSERT_EQ(lines.size(), 2u);
    char nullText[32];
    snprintf(nullText, sizeof nullText, "%p", static_cast<void*>(nullptr));
    EXPECT_EQ(lines[0], std::string(c.ptrLine) + nullText + "\n");
    EXPECT_EQ(lines[1], std::string(c.retLine) + "\n");
    EXPECT_EQ(out, lines[0] + lines[1]);
  }
}

// Counts the workers that the strip driver's pool binds to the big cores.
std::atomic<int> gBinds{0};
int CountBind(const unsigned char*, size_t, void*) {
  ++gBinds;
  return 0;
}

TEST(kazBoxBlurV1, StripsOnlyWhenEachStripIsTallerThanTheWindow) {
  PlaneImage src(9, 64, 100), whole(9, 64, 100);
  src.Randomize(kaztest::Seed());
  const struct {
    int r, threads;
    bool strips;
  } kCases[] = {{5, 4, true}, {12, 4, false}, {5, 1, false}, {2, 20, true}};
  for (const auto& c : kCases) {
    PlaneImage dst(9, 64, 100, 0, 0xEE);
    ASSERT_EQ(kazBoxBlur(src.img(), whole.img(), c.r, 0, 100), 0);
    gBinds = 0;
    kazPlatformSetAffinityHook(CountBind, nullptr);
    const int32_t ret = kazBoxBlurV1(src.img(), dst.img(), c.r, c.threads);
    kazPlatformSetAffinityHook(nullptr, nullptr);
    ASSERT_EQ(ret, 0);
    EXPECT_EQ(gBinds.load() > 0, c.strips) << "r " << c.r << " threads " << c.threads;
    for (int y = 0; y < 100; ++y) ASSERT_TRUE(dst.RowEquals(0, y, whole)) << y;
  }
}

TEST(kazBoxBlurV1, RefusalsAndFailures) {
  PlaneImage u(24, 40, 40), u2(24, 40, 40), g(9, 40, 40), g2(9, 40, 41);
  EXPECT_EQ(kazBoxBlurV1(u.img(), u2.img(), 2, 4), 3);  // grey only
  EXPECT_EQ(kazBoxBlurV1(g.img(), g2.img(), 2, 4), 3);
  EXPECT_EQ(kazBoxBlurV1(nullptr, g.img(), 2, 4), 3);
  EXPECT_EQ(kazBoxBlurV1(g.img(), g.img(), -1, 4), 3);
  EXPECT_EQ(kazBoxBlurV1(g.img(), u.img(), 2, 4), 3);
  PlaneImage g3(9, 40, 40);
  EXPECT_EQ(kazBoxBlurV1(g.img(), g3.img(), 20, 4), 4);  // 41 columns needed

  // A pool that cannot start runs the strips on the calling thread.
  PlaneImage src(9, 48, 96), want(9, 48, 96), dst(9, 48, 96, 0, 0x11);
  src.Randomize(kaztest::Seed() + 1);
  ASSERT_EQ(kazBoxBlur(src.img(), want.img(), 3, 0, 96), 0);
  kazPlatformFailNthThreadStart(1);
  ASSERT_EQ(kazBoxBlurV1(src.img(), dst.img(), 3, 4), 0);
  kazPlatformFailNthThreadStart(0);
  for (int y = 0; y < 96; ++y) ASSERT_TRUE(dst.RowEquals(0, y, want)) << y;

  // Every failing allocation either is survived (pool set-up falls back) or is reported: a strip
  // that could not run is never answered with 0.
  bool reported = false;
  for (int nth = 1; nth <= 24; ++nth) {
    PlaneImage out(9, 48, 96, 0, 0x22);
    kazAllocFailNth(nth);
    const int32_t ret = kazBoxBlurV1(src.img(), out.img(), 3, 4);
    kazAllocFailNth(0);
    ASSERT_TRUE(ret == 0 || ret == 5) << nth;
    if (ret == 5) reported = true;
    if (ret != 0) continue;
    for (int y = 0; y < 96; ++y) ASSERT_TRUE(out.RowEquals(0, y, want)) << nth << " " << y;
  }
  EXPECT_TRUE(reported);
}

// 3 x 3 mean with repeated edges, computed directly.
uint8_t Mean3x3(const PlaneImage& img, int x, int y) {
  const int w = img.img()->width, h = img.img()->height;
  uint32_t s = 0;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      s += img.row(0, std::clamp(y + dy, 0, h - 1))[std::clamp(x + dx, 0, w - 1)];
  return static_cast<uint8_t>(std::min<uint32_t>((s * 3640 + 16384) >> 15, 255));
}

TEST(kazBoxBlur3x3Rows, MatchesDirectMeanAndKeepsItsRange) {
  SCOPED_TRACE(kaztest::Seed());
  for (int w : {1, 2, 8, 9, 10, 17, 18, 37}) {
    for (int h : {1, 2, 3, 7}) {
      PlaneImage src(9, w, h, 3), dst(9, w, h, 5, 0xC3);
      src.Randomize(kaztest::Seed() + w * 10 + h);
      ASSERT_EQ(kazBoxBlur3x3Rows(src.row(0, 0), w, h, src.img()->stride[0], dst.row(0, 0),
                                  dst.img()->stride[0], 0, h - 1),
                0);
      EXPECT_TRUE(dst.RowAll(0, h - 1, 0xC3)) << "row H - 1 is not in [0, H - 1)";
      ASSERT_EQ(kazBoxBlur3x3Rows(src.row(0, 0), w, h, src.img()->stride[0], dst.row(0, 0),
                                  dst.img()->stride[0], h - 1, h),
                0);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          ASSERT_EQ(dst.row(0, y)[x], Mean3x3(src, x, y)) << w << "x" << h << " " << x << "," << y;
    }
  }
  // A constant plane stays constant: 3640 = floor(2^15 / 9) and the rounding term make up for it.
  for (int v : {0, 1, 128, 254, 255}) {
    PlaneImage src(9, 20, 4, 0, static_cast<uint8_t>(v)), dst(9, 20, 4);
    ASSERT_EQ(kazBoxBlur3x3Rows(src.row(0, 0), 20, 4, 20, dst.row(0, 0), 20, -3, 99), 0);
    for (int y = 0; y < 4; ++y) EXPECT_TRUE(dst.RowAll(0, y, static_cast<uint8_t>(v))) << v;
  }
  PlaneImage p(9, 4, 4);
  EXPECT_EQ(kazBoxBlur3x3Rows(nullptr, 4, 4, 4, p.row(0, 0), 4, 0, 4), 3);
  EXPECT_EQ(kazBoxBlur3x3Rows(p.row(0, 0), 4, 4, 3, p.row(0, 0), 4, 0, 4), 3);
  EXPECT_EQ(kazBoxBlur3x3Rows(p.row(0, 0), 0, 4, 4, p.row(0, 0), 4, 0, 4), 3);
}

// NEON kernels against the scalar references, over widths around the 8-sample block, with a
// one-element source offset.
TEST(BoxRows16, SimdMatchesReference) {
  std::mt19937 rng(kaztest::Seed());
  for (int w : {1, 7, 8, 9, 15, 16, 17, 29, 64}) {
    for (int r : {0, 1, 3, 9}) {
      std::vector<uint16_t> a(w + 1), b(w + 1);
      for (auto& v : a) v = static_cast<uint16_t>(rng());
      for (auto& v : b) v = static_cast<uint16_t>(rng());
      const size_t n = static_cast<size_t>(w + 2 * r + 101);
      std::vector<uint32_t> p1(n, 7), p2(n, 7);
      kazBoxAccumulateU16(p1.data(), a.data() + 1, nullptr, w, r);
      ref::kazBoxAccumulateU16(p2.data(), a.data() + 1, nullptr, w, r);
      kazBoxAccumulateS16(p1.data(), reinterpret_cast<int16_t*>(a.data()) + 1,
                          reinterpret_cast<int16_t*>(b.data()) + 1, w, r);
      ref::kazBoxAccumulateS16(p2.data(), reinterpret_cast<int16_t*>(a.data()) + 1,
                               reinterpret_cast<int16_t*>(b.data()) + 1, w, r);
      ASSERT_EQ(p1, p2) << w << " " << r;
      // Window sums of the right sign range for each output.
      std::vector<uint32_t> p(n, 0);
      for (int k = 0; k < 2 * r + 1; ++k)
        ref::kazBoxAccumulateU16(p.data(), a.data() + 1, nullptr, w, r);
      const uint32_t m = 0x80000000u / static_cast<uint32_t>((2 * r + 1) * (2 * r + 1));
      std::vector<uint16_t> o1(w + 1, 1), o2(w + 1, 2);
      kazBoxMeanRowU16(p.data(), o1.data(), w, r, m);
      ref::kazBoxMeanRowU16(p.data(), o2.data(), w, r, m);
      ASSERT_TRUE(std::equal(o1.begin(), o1.begin() + w, o2.begin())) << w << " " << r;
      EXPECT_EQ(o1[w], 1);
      std::vector<uint32_t> ps(n, 0);
      for (int k = 0; k < 2 * r + 1; ++k)
        ref::kazBoxAccumulateS16(ps.data(), reinterpret_cast<int16_t*>(b.data()) + 1, nullptr, w,
                                 r);
      std::vector<int16_t> s1(w + 1, 1), s2(w + 1, 2);
      kazBoxMeanRowS16(ps.data(), s1.data(), w, r, m);
      ref::kazBoxMeanRowS16(ps.data(), s2.data(), w, r, m);
      ASSERT_TRUE(std::equal(s1.begin(), s1.begin() + w, s2.begin())) << w << " " << r;
    }
  }
}

TEST(BoxRows3x3, SimdMatchesReference) {
  std::mt19937 rng(kaztest::Seed());
  for (int w : {1, 2, 8, 9, 10, 16, 17, 18, 33, 100}) {
    std::vector<uint8_t> up(w + 1), mid(w + 1), down(w + 1);
    for (auto* v : {&up, &mid, &down})
      for (auto& b : *v) b = static_cast<uint8_t>(rng() % 2 ? 255 : rng());
    std::vector<uint8_t> o1(w, 1), o2(w, 2);
    kazBox3x3Row(up.data() + 1, mid.data() + 1, down.data() + 1, o1.data(), w);
    ref::kazBox3x3Row(up.data() + 1, mid.data() + 1, down.data() + 1, o2.data(), w);
    ASSERT_EQ(o1, o2) << w;
  }
}

#if KAZ_HAVE_ORACLES
// OpenCV's replicated-border box filter in floating point is within 1 of the fixed-point mean
// (the truncated m and the rounding term move a mean by less than one step).
TEST(kazBoxBlurV1Rows, CloseToOpenCvBoxFilter) {
  PlaneImage src(24, 61, 47), dst(24, 61, 47);
  FillRandom<uint16_t>(src, kaztest::Seed(), 0, 65535);
  ASSERT_EQ(kazBoxBlurV1Rows(src.img(), dst.img(), 4, 0, 47), 0);
  cv::Mat in(47, 61, CV_16UC1, src.row(0, 0), src.img()->stride[0]), want;
  cv::blur(in, want, cv::Size(9, 9), cv::Point(-1, -1), cv::BORDER_REPLICATE);
  for (int y = 0; y < 47; ++y)
    for (int x = 0; x < 61; ++x)
      ASSERT_NEAR(Row16<uint16_t>(dst, y)[x], want.at<uint16_t>(y, x), 1) << x << "," << y;
}
#endif

}  // namespace
