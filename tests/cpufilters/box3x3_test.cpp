// box3x3_test.cpp: the 3x3 box mean: the two row rules (truncating border rows, Q15 middle rows),
// the centre-row stand-in for missing side neighbours, vector against scalar, bands against the
// whole plane.
#include <gtest/gtest.h>

#include <vector>

#include "cpufilters/box3x3.h"
#include "cpufilters/cpufilters_internal.h"
#include "tests/cpufilters/cpufilters_fixture.h"

using kaztest::BytePlane;
using kaztest::FillRandom;
using kaztest::FirstMismatch;

namespace {

BytePlane Filter(const BytePlane& src, int32_t row0, int32_t row1, uint8_t fill = 0xEE) {
  BytePlane dst(src.width, src.height, 3, fill);
  BoxFilter3x3Rows(src.bytes.data(), src.width, src.height, src.stride, dst.bytes.data(),
                   dst.stride, row0, row1);
  return dst;
}

}  // namespace

TEST(BoxFilter3x3, FlatPlanesStayFlat) {
  for (int v = 0; v < 256; ++v) {
    BytePlane src(21, 5, 0, static_cast<uint8_t>(v));
    const BytePlane dst = Filter(src, 0, 5);
    for (int32_t y = 0; y < 5; ++y) {
      for (int32_t x = 0; x < 21; ++x) ASSERT_EQ(dst.at(y, x), v) << y << "," << x;
    }
  }
}

TEST(BoxFilter3x3, BorderRowsTruncateMiddleRowsRound) {
  // A 5 at (1, 10): its 3x3 block is 1 in the middle rows ((5 x 3640 + 16384) >> 15) and 0 in
  // row 0 (5 / 9).
  for (int32_t w : {12, 40}) {
    SCOPED_TRACE(w);
    BytePlane src(w, 6);
    src.at(1, 10) = 5;
    const BytePlane dst = Filter(src, 0, 6);
    for (int32_t y = 0; y < 6; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        const bool near = y <= 2 && x >= 9 && x <= 11;
        ASSERT_EQ(dst.at(y, x), near && y > 0 ? 1 : 0) << y << "," << x;
      }
    }
  }
  // Only row height-2 holds 90: the last row sums it once per column -> 90 x 3 / 9.
  BytePlane src(20, 6);
  for (int32_t x = 0; x < 20; ++x) src.at(4, x) = 90;
  const BytePlane dst = Filter(src, 0, 6);
  for (int32_t x = 0; x < 20; ++x) EXPECT_EQ(dst.at(5, x), 30);
}

TEST(BoxFilter3x3, MiddleRowSumsMapThroughQ15) {
  // Every sum 0..2295 in a middle-row window, on the vector path (width 40) and the narrow path
  // (width 5): the result is S / 9 rounded half up, one less for the 27 sums 2057 + 9k.
  for (int32_t w : {5, 40}) {
    const int32_t cx = w / 2;
    for (int32_t s = 0; s <= 2295; ++s) {
      BytePlane src(w, 3);
      int32_t left = s;
      for (int32_t dy = 0; dy < 3; ++dy) {
        for (int32_t dx = -1; dx <= 1; ++dx) {
          const int32_t v = left > 255 ? 255 : left;
          src.at(dy, cx + dx) = static_cast<uint8_t>(v);
          left -= v;
        }
      }
      const BytePlane dst = Filter(src, 1, 2);
      const int32_t rounded = (2 * s + 9) / 18;
      const bool low = s >= 2057 && (s - 2057) % 9 == 0;
      ASSERT_EQ(dst.at(1, cx), rounded - (low ? 1 : 0)) << "w " << w << " sum " << s;
    }
  }
  BytePlane top(16, 3, 0, 255);
  EXPECT_EQ(Filter(top, 1, 2).at(1, 8), 255);
}

TEST(BoxFilter3x3, MissingSideNeighboursComeFromTheCentreRow) {
  // Column 0 of a middle row: the three left neighbours are the centre row's 0, so
  // S = 100 + 100 = 200 -> 22 (replicating each row would give 400 -> 44). The same at the right
  // end, on both paths.
  for (int32_t w : {2, 9, 16, 23}) {
    SCOPED_TRACE(w);
    BytePlane src(w, 3);
    src.at(0, 0) = 100;
    src.at(2, 0) = 100;
    src.at(0, w - 1) = 100;
    src.at(2, w - 1) = 100;
    const BytePlane dst = Filter(src, 1, 2);
    if (w == 2) {
      EXPECT_EQ(dst.at(1, 0), 44);  // the right neighbour of column 0 is column 1 here
    } else {
      EXPECT_EQ(dst.at(1, 0), 22);
      EXPECT_EQ(dst.at(1, w - 1), 22);
    }
  }
}

TEST(BoxFilter3x3, VectorMatchesScalarAndBandsMatchTheWhole) {
  for (int32_t w : {1, 2, 7, 8, 9, 14, 15, 16, 17, 31, 100}) {
    for (int32_t h : {1, 2, 3, 5, 9}) {
      SCOPED_TRACE(testing::Message() << w << "x" << h);
      BytePlane src(w, h, 5);
      FillRandom(src, 300 + w * 16 + h);
      const BytePlane whole = Filter(src, 0, h);
      BytePlane ref(w, h, 3, 0xEE);
      ref::BoxFilter3x3Rows(src.bytes.data(), w, h, src.stride, ref.bytes.data(), ref.stride, 0, h);
      ASSERT_EQ(whole.bytes, ref.bytes) << FirstMismatch(whole, ref);
      for (int32_t cut = 1; cut < h; ++cut) {
        BytePlane banded(w, h, 3, 0xEE);
        BoxFilter3x3Rows(src.bytes.data(), w, h, src.stride, banded.bytes.data(), banded.stride,
                         0, cut);
        // Before the second band runs, its rows are untouched.
        for (int32_t x = 0; x < w; ++x) ASSERT_EQ(banded.at(cut, x), 0xEE);
        BoxFilter3x3Rows(src.bytes.data(), w, h, src.stride, banded.bytes.data(), banded.stride,
                         cut, h);
        ASSERT_EQ(banded.bytes, whole.bytes) << "cut " << cut;
      }
    }
  }
  BytePlane src(10, 4);
  EXPECT_EQ(BoxFilter3x3(src.bytes.data(), 10, 4, 10, src.bytes.data(), 10), 0);
}

TEST(BoxFilter3x3, OutOfRangeRowsAreClamped) {
  BytePlane src(12, 6);
  FillRandom(src, 7);
  const BytePlane whole = Filter(src, 0, 6);
  const BytePlane wide = Filter(src, -4, 40);
  EXPECT_EQ(wide.bytes, whole.bytes);
  const BytePlane none = Filter(src, 4, 2);
  for (uint8_t b : none.bytes) ASSERT_EQ(b, 0xEE);
}
