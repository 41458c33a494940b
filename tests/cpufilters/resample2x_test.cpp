// resample2x_test.cpp: the 2x resampling kernels: worked values, the kernels against their formulas
// (and the vector forms against the scalar ones) on widths around the vector steps, bands against
// the whole plane, and no read past the named pixels.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "cpufilters/cpufilters_internal.h"
#include "cpufilters/resample2x.h"
#include "tests/cpufilters/cpufilters_fixture.h"
#include "tests/util/guard_buffer.h"

using kaztest::BytePlane;
using kaztest::FillRandom;
using kaztest::FirstMismatch;

namespace {

const int32_t kWidths[] = {1, 2, 3, 7, 8, 9, 10, 15, 16, 17, 24, 29, 48, 64};

// The formulas of the kernels, one output at a time, as the models the kernels are held to.
namespace model {

void UpScale2BilinearRows(const uint8_t* src, uint8_t* dst, int32_t w, int32_t rows,
                          int32_t srcStep, int32_t dstStep) {
  for (int32_t i = 0; i < rows; ++i) {
    const uint8_t* a = src + (i - 1) * srcStep;
    const uint8_t* b = src + i * srcStep;
    uint8_t* u = dst + (2 * i - 1) * dstStep;
    uint8_t* l = dst + 2 * i * dstStep;
    u[0] = a[0];
    l[0] = b[0];
    for (int32_t x = 0; x + 1 < w; ++x) {
      u[2 * x + 1] = static_cast<uint8_t>((9 * a[x] + 3 * a[x + 1] + 3 * b[x] + b[x + 1] + 8) >> 4);
      u[2 * x + 2] = static_cast<uint8_t>((3 * a[x] + 9 * a[x + 1] + b[x] + 3 * b[x + 1] + 8) >> 4);
      l[2 * x + 1] = static_cast<uint8_t>((3 * a[x] + a[x + 1] + 9 * b[x] + 3 * b[x + 1] + 8) >> 4);
      l[2 * x + 2] = static_cast<uint8_t>((a[x] + 3 * a[x + 1] + 3 * b[x] + 9 * b[x + 1] + 8) >> 4);
    }
    u[2 * w - 1] = a[w - 1];
    l[2 * w - 1] = b[w - 1];
  }
}

int Mean4(int a, int b, int c, int d) { return (a + b + c + d + 2) >> 2; }

void DownScale2Average(uint8_t* dst, const uint8_t* src, int32_t sw, int32_t sh, int32_t srcStep,
                       int32_t dstStep) {
  for (int32_t j = 0; j < sh / 2; ++j) {
    const uint8_t* s0 = src + 2 * j * srcStep;
    const uint8_t* s1 = s0 + srcStep;
    for (int32_t x = 0; x < sw / 2; ++x) {
      dst[j * dstStep + x] =
          static_cast<uint8_t>(Mean4(s0[2 * x], s0[2 * x + 1], s1[2 * x], s1[2 * x + 1]));
    }
  }
}

void DownScale4Average(uint8_t* dst, const uint8_t* src, int32_t sw, int32_t sh, int32_t srcStep,
                       int32_t dstStep) {
  for (int32_t j = 0; j < sh / 4; ++j) {
    for (int32_t x = 0; x < sw / 4; ++x) {
      auto q = [&](int32_t r, int32_t c) {
        const uint8_t* p = src + (4 * j + r) * srcStep + 4 * x + c;
        return Mean4(p[0], p[1], p[srcStep], p[srcStep + 1]);
      };
      dst[j * dstStep + x] = static_cast<uint8_t>(Mean4(q(0, 0), q(0, 2), q(2, 0), q(2, 2)));
    }
  }
}

}  // namespace model

// Whole-plane 2x bilinear of src into a fresh plane.
BytePlane UpWhole(const BytePlane& src) {
  BytePlane out(2 * src.width, 2 * src.height, 2, 0xEE);
  UpScale2BilinearWhole(out.bytes.data(), src.bytes.data(), src.width, src.height, src.stride,
                        out.stride);
  return out;
}

}  // namespace

TEST(UpScale2Bilinear, WorkedValues) {
  // Row pair A = (0, 0) above B = (0, 8).
  uint8_t src[2][2] = {{0, 0}, {0, 8}};
  uint8_t dst[3][4];
  memset(dst, 0xEE, sizeof(dst));
  UpScale2BilinearRows(&src[1][0], &dst[1][0], 2, 1, 2, 4);
  EXPECT_EQ(dst[1][0], 0);  // L(0)
  EXPECT_EQ(dst[1][1], 2);  // L(1): (0 + 3 x 8 + 8) >> 4
  EXPECT_EQ(dst[1][3], 8);  // L(3)
  EXPECT_EQ(dst[0][0], 0);  // U(0)
  EXPECT_EQ(dst[0][1], 1);  // U(1): (0 + 8 + 8) >> 4
  EXPECT_EQ(dst[2][0], 0xEE);

  // 1x1 with both flags: a 2x2 of the pixel.
  BytePlane one(1, 1, 0, 77);
  const BytePlane o1 = UpWhole(one);
  for (int32_t y = 0; y < 2; ++y) {
    EXPECT_EQ(o1.at(y, 0), 77);
    EXPECT_EQ(o1.at(y, 1), 77);
  }
  // One row: both output rows are the row with every pixel doubled.
  BytePlane row(3, 1);
  row.at(0, 0) = 10;
  row.at(0, 1) = 20;
  row.at(0, 2) = 30;
  const BytePlane o2 = UpWhole(row);
  const uint8_t doubled[6] = {10, 10, 20, 20, 30, 30};
  for (int32_t y = 0; y < 2; ++y) EXPECT_EQ(memcmp(o2.row(y), doubled, 6), 0) << y;
  // One column: interior output rows are two copies of the nearer source row's pixel.
  BytePlane col(1, 3);
  col.at(0, 0) = 0;
  col.at(1, 0) = 100;
  col.at(2, 0) = 200;
  const BytePlane o3 = UpWhole(col);
  const uint8_t want[6] = {0, 0, 100, 100, 200, 200};
  for (int32_t y = 0; y < 6; ++y) {
    EXPECT_EQ(o3.at(y, 0), want[y]);
    EXPECT_EQ(o3.at(y, 1), want[y]);
  }
  // A flat plane stays flat.
  BytePlane flat(19, 5, 1, 123);
  const BytePlane o4 = UpWhole(flat);
  for (int32_t y = 0; y < 10; ++y) {
    for (int32_t x = 0; x < 38; ++x) ASSERT_EQ(o4.at(y, x), 123);
  }
}

TEST(UpScale2BilinearRows, MatchesTheFormulaOnEveryWidth) {
  for (int32_t w : kWidths) {
    SCOPED_TRACE(w);
    const int32_t rows = 4;
    BytePlane src(w, rows + 1, 3);  // row 0 is the row above the first
    FillRandom(src, 400 + w);
    BytePlane vec(2 * w, 2 * rows, 1, 0xEE), ref(2 * w, 2 * rows, 1, 0xEE);
    UpScale2BilinearRows(src.row(1), vec.row(1), w, rows, src.stride, vec.stride);
    model::UpScale2BilinearRows(src.row(1), ref.row(1), w, rows, src.stride, ref.stride);
    ASSERT_EQ(vec.bytes, ref.bytes) << FirstMismatch(vec, ref);
  }
}

TEST(UpScale2Bilinear, BandsProduceTheWholePlane) {
  for (int32_t w : {5, 16, 29}) {
    BytePlane src(w, 11, 2);
    FillRandom(src, 500 + w);
    const BytePlane whole = UpWhole(src);
    // Band cuts [r0, r1): each band writes output rows [2 r0 - 1, 2 r1 - 1).
    const std::vector<std::vector<int32_t>> splits = {{0, 5, 11}, {0, 1, 2, 11}, {0, 3, 6, 9, 11}};
    for (const auto& cuts : splits) {
      BytePlane banded(2 * w, 22, 2, 0xEE);
      for (size_t i = 0; i + 1 < cuts.size(); ++i) {
        const int32_t r0 = cuts[i], r1 = cuts[i + 1];
        UpScale2Bilinear(banded.row(2 * r0), src.row(r0), w, r1 - r0, src.stride, banded.stride,
                         i == 0, i + 2 == cuts.size());
      }
      ASSERT_EQ(banded.bytes, whole.bytes) << "w " << w << " bands " << cuts.size() - 1;
    }
  }
}

TEST(UpScale2BilinearRows, ReadsNothingPastItsRow) {
  // Source rows end at a guard page: the vector steps must not load past column width - 1.
  for (int32_t w : {9, 16, 17, 33}) {
    kaztest::GuardBuffer src(2 * static_cast<size_t>(w));
    FillRandom(src.data(), w, 2, w, 600 + w);
    std::vector<uint8_t> out(4 * static_cast<size_t>(w));
    UpScale2BilinearRows(src.data() + w, out.data() + 2 * w, w, 1, w, 2 * w);
    std::vector<uint8_t> ref(out.size());
    model::UpScale2BilinearRows(src.data() + w, ref.data() + 2 * w, w, 1, w, 2 * w);
    EXPECT_EQ(out, ref);
  }
}

TEST(DownScale2Average, WorkedValuesAndOddSizes) {
  uint8_t a[2][2] = {{0, 0}, {0, 2}};
  uint8_t o = 9;
  DownScale2Average(&o, &a[0][0], 2, 2, 2, 1);
  EXPECT_EQ(o, 1);
  a[1][1] = 1;
  DownScale2Average(&o, &a[0][0], 2, 2, 2, 1);
  EXPECT_EQ(o, 0);
  // 33 x 17 gives 16 x 8: the last column and row are ignored.
  BytePlane src(33, 17);
  FillRandom(src, 1);
  BytePlane dst(17, 9, 0, 0xEE);
  DownScale2Average(dst.bytes.data(), src.bytes.data(), 33, 17, src.stride, dst.stride);
  for (int32_t x = 0; x < 17; ++x) EXPECT_EQ(dst.at(8, x), 0xEE);
  for (int32_t y = 0; y < 8; ++y) EXPECT_EQ(dst.at(y, 16), 0xEE);
  // One source row: nothing.
  BytePlane thin(8, 1, 0, 5);
  BytePlane none(4, 1, 0, 0xEE);
  DownScale2Average(none.bytes.data(), thin.bytes.data(), 8, 1, 8, 4);
  EXPECT_EQ(none.at(0, 0), 0xEE);
}

TEST(DownScale4Average, AveragesOfRoundedQuadrants) {
  // Top-left quadrant (2, 2 / 2, 0) gives (6 + 2) >> 2 = 2, then (2 + 2) >> 2 = 1; the rounded
  // mean of the 16 pixels would be 0.
  uint8_t a[4][4] = {};
  a[0][0] = a[0][1] = a[1][0] = 2;
  uint8_t o = 9;
  DownScale4Average(&o, &a[0][0], 4, 4, 4, 1);
  EXPECT_EQ(o, 1);
  BytePlane src(4, 3, 0, 200);
  DownScale4Average(&o, src.bytes.data(), 4, 3, 4, 1);  // fewer than 4 rows: nothing
  EXPECT_EQ(o, 1);
}

TEST(DownScaleAverages, MatchTheFormulasOnEveryWidth) {
  for (int32_t sw = 1; sw <= 80; ++sw) {
    SCOPED_TRACE(sw);
    BytePlane src(sw, 9, 3);
    FillRandom(src, 700 + sw);
    {
      BytePlane vec(sw / 2 + 1, 5, 0, 0xEE), ref(sw / 2 + 1, 5, 0, 0xEE);
      DownScale2Average(vec.bytes.data(), src.bytes.data(), sw, 9, src.stride, vec.stride);
      model::DownScale2Average(ref.bytes.data(), src.bytes.data(), sw, 9, src.stride, ref.stride);
      ASSERT_EQ(vec.bytes, ref.bytes) << FirstMismatch(vec, ref);
      BytePlane twin(sw / 2 + 1, 5, 0, 0xEE);
      DownScale2AverageTwin(twin.bytes.data(), src.bytes.data(), sw, 9, src.stride, twin.stride);
      ASSERT_EQ(twin.bytes, ref.bytes);
    }
    {
      BytePlane vec(sw / 4 + 1, 3, 0, 0xEE), ref(sw / 4 + 1, 3, 0, 0xEE);
      DownScale4Average(vec.bytes.data(), src.bytes.data(), sw, 9, src.stride, vec.stride);
      model::DownScale4Average(ref.bytes.data(), src.bytes.data(), sw, 9, src.stride, ref.stride);
      ASSERT_EQ(vec.bytes, ref.bytes) << FirstMismatch(vec, ref);
    }
  }
  for (int32_t px : {2, 4, 14, 16, 18, 30, 34, 64}) {
    SCOPED_TRACE(px);
    BytePlane src(3 * px, 6, 1);
    FillRandom(src, 800 + px);
    BytePlane vec(3 * px / 2, 3, 0, 0xEE), ref(3 * px / 2, 3, 0, 0xEE),
        twin(3 * px / 2, 3, 0, 0xEE);
    DownScale2AverageC3(vec.bytes.data(), src.bytes.data(), 3 * px, 6, src.stride, vec.stride);
    ref::DownScale2AverageC3(ref.bytes.data(), src.bytes.data(), 3 * px, 6, src.stride, ref.stride);
    DownScale2AverageC3Twin(twin.bytes.data(), src.bytes.data(), 3 * px, 6, src.stride,
                            twin.stride);
    ASSERT_EQ(vec.bytes, ref.bytes) << FirstMismatch(vec, ref);
    ASSERT_EQ(twin.bytes, ref.bytes);
  }
  // Exact-size source rows against a guard page.
  kaztest::GuardBuffer g(2 * 40);
  FillRandom(g.data(), 40, 2, 40, 9);
  std::vector<uint8_t> out(20), ref(20);
  DownScale2Average(out.data(), g.data(), 40, 2, 40, 20);
  model::DownScale2Average(ref.data(), g.data(), 40, 2, 40, 20);
  EXPECT_EQ(out, ref);
}

TEST(UpScale2Linear, WorkedValuesAndVectorAgainstScalar) {
  // T = (10, 11, ...), B = (20, 21, ...): row 0 starts 10, 11, 11; row 1 starts 15, 16.
  BytePlane src(8, 2);
  for (int32_t x = 0; x < 8; ++x) {
    src.at(0, x) = static_cast<uint8_t>(10 + x);
    src.at(1, x) = static_cast<uint8_t>(20 + x);
  }
  BytePlane dst(16, 2, 0, 0xEE);
  UpScale2LinearC1(src.bytes.data(), dst.bytes.data(), 8, 1, 8, 16);
  EXPECT_EQ(dst.at(0, 0), 10);
  EXPECT_EQ(dst.at(0, 1), 11);
  EXPECT_EQ(dst.at(0, 2), 11);
  EXPECT_EQ(dst.at(1, 0), 15);
  EXPECT_EQ(dst.at(1, 1), 16);
  EXPECT_EQ(dst.at(0, 15), 17);  // last column is its own right neighbour
  EXPECT_EQ(dst.at(1, 15), 22);

  for (int32_t w : kWidths) {
    SCOPED_TRACE(w);
    BytePlane s1(w, 4, 2);
    FillRandom(s1, 900 + w);
    BytePlane v1(2 * w, 6, 1, 0xEE), r1(2 * w, 6, 1, 0xEE);
    UpScale2LinearC1(s1.bytes.data(), v1.bytes.data(), w, 3, s1.stride, v1.stride);
    ref::UpScale2LinearC1(s1.bytes.data(), r1.bytes.data(), w, 3, s1.stride, r1.stride);
    ASSERT_EQ(v1.bytes, r1.bytes) << FirstMismatch(v1, r1);

    BytePlane s3(3 * w, 4, 2);
    FillRandom(s3, 1000 + w);
    BytePlane v3(6 * w, 6, 1, 0xEE), r3(6 * w, 6, 1, 0xEE);
    UpScale2LinearC3(s3.bytes.data(), v3.bytes.data(), 3 * w, 3, s3.stride, v3.stride);
    ref::UpScale2LinearC3(s3.bytes.data(), r3.bytes.data(), 3 * w, 3, s3.stride, r3.stride);
    ASSERT_EQ(v3.bytes, r3.bytes) << FirstMismatch(v3, r3);

    BytePlane vl(6 * w, 2, 1, 0xEE), rl(6 * w, 2, 1, 0xEE);
    UpScale2LinearC3LastRow(s3.bytes.data(), vl.bytes.data(), 3 * w, 12345, vl.stride);
    ref::UpScale2LinearC3LastRow(s3.bytes.data(), rl.bytes.data(), 3 * w, 0, rl.stride);
    ASSERT_EQ(vl.bytes, rl.bytes) << FirstMismatch(vl, rl);
    // Its two rows are the top row of the three-channel upsample.
    EXPECT_EQ(memcmp(vl.row(0), vl.row(1), 6 * w), 0);
    EXPECT_EQ(memcmp(vl.row(0), v3.row(0), 6 * w), 0);
  }
}
