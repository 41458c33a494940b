// resize_v1_int32_test.cpp: the bilinear resize of signed 32-bit planes (64-bit blend over the
// whole int32 range, rounding, edges, strips, refusals, missing memory) and the four-byte row
// primitives with their block and tail forms.
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <vector>

#include "base/kaz_alloc.h"
#include "src/imgproc/kaz_resize_v1.h"
#include "src/imgproc/resize_v1_rows.h"
#include "tests/imgproc/resize_v1_model.h"
#include "tests/util/test_data.h"

using kaztest::V1Image;
namespace m = kaztest::v1model;

namespace {

V1Image Int32Plane(int w, int h, int padSamples = 0, uint8_t fill = 0) {
  return V1Image(w, h, 4 * w, h, 0, 0, 4 * padSamples, fill);
}

// The resize's blend, exact: column taps with the signed weight trunc((f - x0) * 256), rows by the
// shared mapping, (A * 256 + (B - A) * wy + 32768) >> 16 on the exact horizontal sums.
int32_t Model(V1Image& src, int dw, int dh, int x, int y) {
  const int sw = src.img()->width, sh = src.img()->height;
  const float r = float(sw) / float(dw);
  const float f = (float(x) + 0.5f) * r - 0.5f;
  const int x0 = std::min(int(f), sw - 1), x1 = std::min(int(f + 1.0f), sw - 1);
  const int w = int((f - float(x0)) * 256.0f);
  const m::Tap ty = m::MapAxis(sh, dh, y);
  auto h = [&](int row) {
    return int64_t(src.rowI(0, row)[x0]) * (256 - w) + int64_t(src.rowI(0, row)[x1]) * w;
  };
  const int64_t a = h(ty.i0), b = h(ty.i1);
  return int32_t((a * 256 + (b - a) * ty.w() + 32768) >> 16);
}

void ExpectModel(V1Image& src, V1Image& dst, int row0, int row1) {
  const int dw = dst.img()->width, dh = dst.img()->height;
  for (int y = row0; y < row1; ++y)
    for (int x = 0; x < dw; ++x) ASSERT_EQ(dst.rowI(0, y)[x], Model(src, dw, dh, x, y)) << x << "," << y;
}

void Fill(V1Image& img, uint32_t seed, int64_t lo, int64_t hi) {
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<int64_t> d(lo, hi);
  for (int y = 0; y < img.img()->height; ++y)
    for (int x = 0; x < img.img()->width; ++x) img.rowI(0, y)[x] = int32_t(d(rng));
}

}  // namespace

TEST(kazResizeInt32Rows, EqualSizesGiveTheSourceBackOverTheWholeRange) {
  const int32_t values[] = {0, 1, -1, 32767, -32768, 1 << 20, -(1 << 23) - 7, 65535 * 2048,
                            std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()};
  const int n = sizeof values / sizeof values[0];
  V1Image src = Int32Plane(n, 3, 1), dst = Int32Plane(n, 3, 2, 0xEE);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < n; ++x) src.rowI(0, y)[x] = values[(x + y) % n];
  ASSERT_EQ(kazResizeInt32Rows(src.img(), dst.img(), 0, 3), 0);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < n; ++x) EXPECT_EQ(dst.rowI(0, y)[x], values[(x + y) % n]) << x << "," << y;
}

TEST(kazResizeInt32Rows, MatchesTheExactBlend) {
  struct Case {
    int sw, sh, dw, dh;
    int64_t lo, hi;
  };
  const Case cases[] = {
      {13, 9, 27, 20, -70000, 70000},          // coefficient-like values, enlargement
      {40, 31, 11, 7, INT32_MIN, INT32_MAX},   // the whole range, reduction
      {7, 7, 7, 12, INT32_MIN, INT32_MAX},     // equal widths, taller
      {1, 5, 9, 3, -(1LL << 28), 1LL << 28},   // one column
      {33, 2, 5, 17, 0, 65535LL * 2048},       // bright offsets of the 16-bit guided filter
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh);
    V1Image src = Int32Plane(c.sw, c.sh, 1), dst = Int32Plane(c.dw, c.dh, 3, 0xEE);
    Fill(src, kaztest::Seed() + c.sw, c.lo, c.hi);
    ASSERT_EQ(kazResizeInt32Rows(src.img(), dst.img(), 0, c.dh), 0);
    ExpectModel(src, dst, 0, c.dh);
  }
}

TEST(kazResizeInt32Rows, EdgesRoundingAndConstants) {
  // Enlargement: column 0 comes from source column 0 alone, and a constant plane stays constant.
  V1Image src = Int32Plane(6, 4), dst = Int32Plane(19, 13);
  Fill(src, kaztest::Seed(), -1000000, 1000000);
  ASSERT_EQ(kazResizeInt32Rows(src.img(), dst.img(), 0, 13), 0);
  for (int y = 0; y < 13; ++y) {
    const m::Tap ty = m::MapAxis(4, 13, y);
    const int64_t a = int64_t(src.rowI(0, ty.i0)[0]) * 256, b = int64_t(src.rowI(0, ty.i1)[0]) * 256;
    EXPECT_EQ(dst.rowI(0, y)[0], int32_t((a * 256 + (b - a) * ty.w() + 32768) >> 16)) << y;
  }
  for (int32_t v : {-123456789, 2000000000}) {
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) src.rowI(0, y)[x] = v;
    ASSERT_EQ(kazResizeInt32Rows(src.img(), dst.img(), 0, 13), 0);
    for (int y = 0; y < 13; ++y)
      for (int x = 0; x < 19; ++x) ASSERT_EQ(dst.rowI(0, y)[x], v) << x << "," << y;
  }
  // Halves round up: -2 and -3 blend to -2.5, which becomes -2.
  V1Image pair = Int32Plane(2, 1), one = Int32Plane(1, 1);
  pair.rowI(0, 0)[0] = -2;
  pair.rowI(0, 0)[1] = -3;
  ASSERT_EQ(kazResizeInt32Rows(pair.img(), one.img(), 0, 1), 0);
  EXPECT_EQ(one.rowI(0, 0)[0], -2);
}

TEST(kazResizeInt32Rows, StripsEqualOneCall) {
  V1Image src = Int32Plane(23, 17);
  Fill(src, kaztest::Seed(), INT32_MIN, INT32_MAX);
  V1Image whole = Int32Plane(31, 40), strips = Int32Plane(31, 40, 1, 0xEE);
  ASSERT_EQ(kazResizeInt32Rows(src.img(), whole.img(), 0, 40), 0);
  // The guided filter's split: task i of n takes rows H i / n .. H (i + 1) / n.
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(kazResizeInt32Rows(src.img(), strips.img(), 40 * i / 3, 40 * (i + 1) / 3), 0);
  EXPECT_TRUE(strips.SamePixels(whole));
}

TEST(kazResizeInt32Rows, RefusalsAndMissingMemory) {
  V1Image src = Int32Plane(8, 8), dst = Int32Plane(4, 4, 0, 0xEE);
  EXPECT_EQ(kazResizeInt32Rows(src.img(), dst.img(), 2, 2), 0);
  EXPECT_EQ(kazResizeInt32Rows(src.img(), dst.img(), 3, 1), 0);
  EXPECT_EQ(kazResizeInt32Rows(nullptr, dst.img(), 0, 4), 3);
  EXPECT_EQ(kazResizeInt32Rows(src.img(), dst.img(), 0, 5), 3);
  KAZ_IMAGE shortStride = *dst.img();
  shortStride.stride[0] = 12;  // three samples for rows of four
  EXPECT_EQ(kazResizeInt32Rows(src.img(), &shortStride, 0, 4), 3);
  KAZ_IMAGE misaligned = *src.img();
  misaligned.data[0] += 2;
  misaligned.width = 7;
  EXPECT_EQ(kazResizeInt32Rows(&misaligned, dst.img(), 0, 4), 3);
  KAZ_IMAGE noPlane = *src.img();
  noPlane.data[0] = nullptr;
  EXPECT_EQ(kazResizeInt32Rows(&noPlane, dst.img(), 0, 4), 3);
  EXPECT_TRUE(dst.RowsTouched(0, 0xEE).empty());
  for (int nth = 1; nth <= 2; ++nth) {  // the column table, then the row block
    SCOPED_TRACE(nth);
    kaztest::LogCapture log;
    testing::internal::CaptureStdout();
    kazAllocFailNth(nth);
    const int ret = kazResizeInt32Rows(src.img(), dst.img(), 0, 4);
    kazAllocFailNth(0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ret, 5);
    EXPECT_TRUE(dst.RowsTouched(0, 0xEE).empty());
    kaztest::ExpectMissingBlockLine(log, out);
  }
}

TEST(kazLerpRowsInt32, SaturatesInWholeGroupsOfFourAndWrapsInTheTail) {
  // A = B = 2^24, wy = 0: in a group of four A * 256 saturates to INT32_MAX, and INT32_MAX + 32768
  // wraps to 0x80007FFF, which shifts to -32768; in the tail A * 256 wraps to 0 and gives 0.
  std::vector<int32_t> a(5, 1 << 24), out(5, 7);
  kazLerpRowsInt32(a.data(), a.data(), out.data(), 5, 0);
  EXPECT_EQ(out, (std::vector<int32_t>{-32768, -32768, -32768, -32768, 0}));
  std::vector<int32_t> out2(5, 7);
  ref::kazLerpRowsInt32(a.data(), a.data(), out2.data(), 5, 0);
  EXPECT_EQ(out2, out);
}

TEST(kazLerpRowsFloat, UsesTheBlockFormInGroupsOfFour) {
  // (1 - w) A + w B and A + (B - A) w round differently for these values.
  const float A = 16777216.0f, B = 3.0f, w = 0.1f;
  const float blockForm = (1.0f - w) * A + w * B, tailForm = A + (B - A) * w;
  ASSERT_NE(blockForm, tailForm);
  std::vector<float> a(5, A), b(5, B), out(5);
  kazLerpRowsFloat(a.data(), b.data(), out.data(), 5, w);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], blockForm) << i;
  EXPECT_EQ(out[4], tailForm);
  std::vector<float> s = {A, B}, h(5), ws(5, w);
  std::vector<uint16_t> x0(5, 0), x1(5, 1);
  kazBilinearRowFloat(s.data(), h.data(), 5, x0.data(), x1.data(), ws.data());
  const float hBlock = A + w * (B - A), hTail = (1.0f - w) * A + w * B;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(h[i], hBlock) << i;
  EXPECT_EQ(h[4], hTail);
}

TEST(kazRowPrimitives, VectorMatchesScalar) {
  std::mt19937 rng(kaztest::Seed());
  for (int n : {1, 3, 4, 5, 7, 8, 9, 13, 31}) {
    SCOPED_TRACE(n);
    const int srcN = 40;
    std::vector<int32_t> si(srcN), wi(n);
    std::vector<float> sf(srcN), wf(n);
    std::vector<uint16_t> x0(n), x1(n);
    for (int k = 0; k < srcN; ++k) {
      si[k] = int32_t(rng());
      sf[k] = float(int32_t(rng())) / 65536.0f;
    }
    si[0] = INT32_MIN;
    si[1] = INT32_MAX;
    for (int i = 0; i < n; ++i) {
      x0[i] = uint16_t(i < 2 ? i : rng() % srcN);
      x1[i] = uint16_t(rng() % srcN);
      wi[i] = int32_t(rng() % 384) - 127;  // negative weights occur at the left edge
      wf[i] = float(rng() % 1000) / 1000.0f;
    }
    std::vector<int32_t> i1(n, 1), i2(n, 2);
    kazBilinearRowInt32(si.data(), i1.data(), n, x0.data(), x1.data(), wi.data());
    ref::kazBilinearRowInt32(si.data(), i2.data(), n, x0.data(), x1.data(), wi.data());
    EXPECT_EQ(i1, i2);
    std::vector<int64_t> h1(n, 1), h2(n, 2);
    kazBilinearRowInt32Wide(si.data(), h1.data(), n, x0.data(), x1.data(), wi.data());
    ref::kazBilinearRowInt32Wide(si.data(), h2.data(), n, x0.data(), x1.data(), wi.data());
    EXPECT_EQ(h1, h2);
    std::vector<int32_t> a(n), b(n);
    std::vector<int64_t> a64(n), b64(n);
    for (int i = 0; i < n; ++i) {
      a[i] = int32_t(rng());
      b[i] = int32_t(rng());
      a64[i] = int64_t(int32_t(rng())) * 256;
      b64[i] = int64_t(int32_t(rng())) * 256;
    }
    a64[0] = int64_t(INT32_MIN) * 256;
    b64[0] = int64_t(INT32_MAX) * 256;
    for (int wy : {0, 1, 128, 255}) {
      std::vector<int32_t> l1(n, 1), l2(n, 2), m1(n, 1), m2(n, 2);
      kazLerpRowsInt32(a.data(), b.data(), l1.data(), n, wy);
      ref::kazLerpRowsInt32(a.data(), b.data(), l2.data(), n, wy);
      EXPECT_EQ(l1, l2) << "wy " << wy;
      kazLerpRowsInt64(a64.data(), b64.data(), m1.data(), n, wy);
      ref::kazLerpRowsInt64(a64.data(), b64.data(), m2.data(), n, wy);
      EXPECT_EQ(m1, m2) << "wy " << wy;
    }
    std::vector<float> f1(n, 1), f2(n, 2), g1(n, 1), g2(n, 2);
    kazBilinearRowFloat(sf.data(), f1.data(), n, x0.data(), x1.data(), wf.data());
    ref::kazBilinearRowFloat(sf.data(), f2.data(), n, x0.data(), x1.data(), wf.data());
    kazLerpRowsFloat(sf.data(), sf.data() + 3, g1.data(), n, 0.3f);
    ref::kazLerpRowsFloat(sf.data(), sf.data() + 3, g2.data(), n, 0.3f);
    for (int i = 0; i < n; ++i) {
      EXPECT_TRUE(kaztest::SameFloat(f1[i], f2[i])) << i;
      EXPECT_TRUE(kaztest::SameFloat(g1[i], g2[i])) << i;
    }
  }
}
