// subject_mask_test.cpp: subject-mask preparation: the subject box, the level rules, the halves
// and quarters level maps (the worked ramps, the border test, overlaps, orientations by
// transposition), the subject crop and its refinement, and the subject rectangle in image
// coordinates with host sizes beyond 32-bit products.
#include "refocus/subject_mask.h"

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "base/kaz_thread_pool.h"
#include "refocus/depth_refine.h"

namespace {

Mat Plane(int32_t rows, int32_t cols, int value) {
  Mat m(rows, cols, 0);
  memset(m.data, value, static_cast<size_t>(rows) * cols);
  return m;
}

void FillRect(Mat& m, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int value) {
  for (int32_t y = y0; y < y1; ++y) memset(m.data + y * m.step + x0, value, x1 - x0);
}

uint8_t At(const Mat& m, int32_t y, int32_t x) { return m.data[y * m.step + x]; }

void Transpose(const Mat& src, Mat& dst) {
  for (int32_t y = 0; y < src.rows; ++y)
    for (int32_t x = 0; x < src.cols; ++x) dst.data[x * dst.step + y] = At(src, y, x);
}

bool Same(const Mat& a, const Mat& b) {
  if (a.rows != b.rows || a.cols != b.cols) return false;
  for (int32_t y = 0; y < a.rows; ++y)
    if (memcmp(a.data + y * a.step, b.data + y * b.step, a.cols) != 0) return false;
  return true;
}

// A 512 x 512 background (255) mask holding a subject (value 50) in rows top..bottom-1 and
// columns 200..299, with uncertain pixels (128) at (300, 0) and (100, 0) when top <= 100 and
// bottom > 300 (they count as subject for the box).
Mat SubjectMask(int32_t top, int32_t bottom) {
  Mat m(512, 512, 0);
  memset(m.data, 255, 512 * 512);
  FillRect(m, 200, top, 300, bottom, 50);
  if (top <= 100 && bottom > 300) {
    m.data[300 * 512] = 128;
    m.data[100 * 512] = 128;
  }
  return m;
}

}  // namespace

TEST(MaskSubjectBox, ExclusiveEndsAndEmptyMask) {
  Mat m = Plane(40, 60, 200);  // 200 is not below 200
  KAZ_RECT b = MaskSubjectBox(m);
  EXPECT_EQ(b.left, 0);
  EXPECT_EQ(b.top, 0);
  EXPECT_EQ(b.right, 0);
  EXPECT_EQ(b.bottom, 0);
  m.data[7 * 60 + 11] = 199;
  m.data[30 * 60 + 5] = 0;
  m.data[12 * 60 + 59] = 10;
  b = MaskSubjectBox(m);
  EXPECT_EQ(b.left, 5);
  EXPECT_EQ(b.top, 7);
  EXPECT_EQ(b.right, 60);
  EXPECT_EQ(b.bottom, 31);
}

// Sparse values below 200 in wide rows, against a scan of every pixel: the first and last columns
// fall at block starts and ends, inside blocks, in the bytes short of a block and at the row
// ends, and move outward from row to row. 200 itself never counts.
TEST(MaskSubjectBox, MatchesAFullScanAcrossBlocks) {
  std::mt19937 rng(7);
  for (const int32_t cols : {15, 16, 17, 31, 32, 33, 47, 100, 259}) {
    for (int trial = 0; trial < 40; ++trial) {
      Mat m = Plane(9, cols, 255);
      std::uniform_int_distribution<int32_t> col(0, cols - 1), row(0, 8), count(0, 6);
      const int32_t n = count(rng);
      for (int32_t i = 0; i < n; ++i) m.data[row(rng) * m.step + col(rng)] = i % 2 ? 199 : 0;
      m.data[row(rng) * m.step + col(rng)] = 200;
      int32_t top = -1, bottom = -1, left = cols, right = -1;
      for (int32_t y = 0; y < m.rows; ++y)
        for (int32_t x = 0; x < cols; ++x)
          if (At(m, y, x) < 200) {
            if (top < 0) top = y;
            bottom = y;
            left = std::min(left, x);
            right = std::max(right, x);
          }
      const KAZ_RECT b = MaskSubjectBox(m);
      SCOPED_TRACE(testing::Message() << "cols " << cols << " trial " << trial);
      if (top < 0) {
        EXPECT_EQ(b.left | b.top | b.right | b.bottom, 0);
        continue;
      }
      EXPECT_EQ(b.left, left);
      EXPECT_EQ(b.right, right + 1);
      EXPECT_EQ(b.top, top);
      EXPECT_EQ(b.bottom, bottom + 1);
    }
  }
}

TEST(MaskLevelRules, FullAndCapped) {
  EXPECT_EQ(MaskLevelScale(255, 10), 10);
  EXPECT_EQ(MaskLevelScale(0, 10), 0);
  EXPECT_EQ(MaskLevelScale(128, 10), 5);
  EXPECT_EQ(MaskLevelScale(254, 256), 254);  // 65024 / 255
  EXPECT_EQ(MaskLevelScale(255, 256), 255);  // 65280 > 65279
  EXPECT_EQ(MaskLevelFull(128, 10), 5);
  EXPECT_EQ(MaskLevelFull(255, 10), 10);
  EXPECT_EQ(MaskLevelCapped(255, 10, 8), 8);
  EXPECT_EQ(MaskLevelCapped(128, 10, 8), 2);
  EXPECT_EQ(MaskLevelCapped(0, 10, 8), 0);
  EXPECT_EQ(MaskLevelCapped(200, 10, 8), 7);
  EXPECT_EQ(MaskLevelCapped(250, 10, 3), 3);
  // Every level up to 255: the scale equals (v x m + L) >> 16 with m = min(257 L, 65535).
  for (int32_t L = 0; L <= 255; ++L) {
    const int32_t mul = std::min(257 * L, 65535);
    for (int32_t v = 0; v <= 255; ++v) {
      const int32_t alt = std::min((v * mul + L) >> 16, 255);
      ASSERT_EQ(MaskLevelScale(v, L), alt) << v << " level " << L;
    }
  }
}

// o = 0, L = 10, h = 5, box bottom 400 of 512 rows: full rule on rows 0..255, the ramp on rows
// 256..399 with span (144 + 4) / 5 = 29 from cap 9 down to 5, rows 400..511 are 0 (the whole row
// step).
TEST(MaskToLevelMapHalves, WorkedRampOfOrientation0) {
  Mat mask = SubjectMask(100, 400);
  std::vector<uint8_t> buffer(512 * 520, 77);
  Mat map(512, 512, 0, buffer.data());
  map.step = 520;
  MaskToLevelMapHalves(map, mask, 10, 0, 0, nullptr, 0.5f);
  EXPECT_EQ(At(map, 0, 0), 10);  // background, full rule
  EXPECT_EQ(At(map, 255, 511), 10);
  EXPECT_EQ(At(map, 150, 250), 1);  // subject 50: floor(500 / 255)
  EXPECT_EQ(At(map, 100, 0), 5);    // uncertain on the full side: scale(128)
  EXPECT_EQ(At(map, 256, 0), 9);    // ramp start
  EXPECT_EQ(At(map, 300, 1), 8);    // 9 - 44 / 29
  EXPECT_EQ(At(map, 300, 0), 2);    // uncertain in the ramp
  EXPECT_EQ(At(map, 399, 0), 5);    // 9 - 143 / 29
  EXPECT_EQ(At(map, 350, 250), 1);  // min(scale(50), cap)
  for (int32_t y = 400; y < 512; ++y)
    for (int32_t x = 0; x < 520; ++x) ASSERT_EQ(buffer[y * 520 + x], 0) << y << ", " << x;
  EXPECT_EQ(buffer[100 * 520 + 515], 77);  // the step bytes of other rows stay
}

TEST(MaskToLevelMapHalves, SmallFacesMoveTheRampFloor) {
  Mat map = Plane(512, 512, 77);
  // Ratio 0.01 with the box reaching the bottom border: h = 2, no zero side; span (256 + 7) / 8.
  Mat reaching = SubjectMask(100, 512);
  MaskToLevelMapHalves(map, reaching, 10, 0, 0, nullptr, 0.01f);
  EXPECT_EQ(At(map, 256, 0), 9);
  EXPECT_EQ(At(map, 511, 0 + 1), 2);  // 9 - 255 / 32
  // Ratio 0.01, box ending at 400: h = 0; span (144 + 9) / 10 = 15; last ramp row 9 - 143 / 15.
  Mat ending = SubjectMask(100, 400);
  MaskToLevelMapHalves(map, ending, 10, 0, 0, nullptr, 0.01f);
  EXPECT_EQ(At(map, 399, 1), 0);
  EXPECT_EQ(At(map, 300, 1), 7);  // 9 - 44 / 15
  // Ratio 0.02 counts as small; 0.021 does not.
  MaskToLevelMapHalves(map, ending, 10, 0, 0, nullptr, 0.021f);
  EXPECT_EQ(At(map, 399, 1), 5);
}

TEST(MaskToLevelMapHalves, OrientationsAndOverlaps) {
  // o = 180: zero rows 0..99, ramp from the box top (cap h + x, span (156 + 4) / 5 = 32), full side
  // from mid.
  Mat mask = SubjectMask(100, 400);
  Mat map = Plane(512, 512, 77);
  MaskToLevelMapHalves(map, mask, 10, 0, 1, std::vector<int32_t>{180}.data(), 0.5f);
  EXPECT_EQ(At(map, 99, 1), 0);
  EXPECT_EQ(At(map, 100, 1), 5);
  EXPECT_EQ(At(map, 255, 1), 9);  // 5 + 155 / 32
  EXPECT_EQ(At(map, 256, 1), 10);
  EXPECT_EQ(At(map, 450, 1), 10);

  // A box ending above mid: with o = 0 the zero side wins over the full side; a box starting
  // below mid: with o = 180 the full side wins over the zero side.
  Mat high = SubjectMask(20, 100);
  MaskToLevelMapHalves(map, high, 10, 0, 0, nullptr, 0.5f);
  EXPECT_EQ(At(map, 99, 1), 10);
  EXPECT_EQ(At(map, 100, 1), 0);
  EXPECT_EQ(At(map, 255, 1), 0);
  Mat low = SubjectMask(400, 450);
  MaskToLevelMapHalves(map, low, 10, 180, 0, nullptr, 0.5f);
  EXPECT_EQ(At(map, 255, 1), 0);
  EXPECT_EQ(At(map, 256, 1), 10);
  EXPECT_EQ(At(map, 399, 1), 10);

  // 90 and 270 are 0 and 180 along the columns: the map of the transposed mask, transposed.
  for (int32_t o : {0, 180}) {
    Mat rowsMap = Plane(512, 384, 0), colsMap = Plane(384, 512, 0);
    Mat rowsMask(512, 384, 0);
    std::mt19937 rng(o + 5);
    for (int32_t i = 0; i < 512 * 384; ++i) rowsMask.data[i] = static_cast<uint8_t>(rng() % 256);
    FillRect(rowsMask, 0, 0, 384, 60, 255);
    FillRect(rowsMask, 0, 430, 384, 512, 255);
    Mat colsMask(384, 512, 0);
    Transpose(rowsMask, colsMask);
    MaskToLevelMapHalves(rowsMap, rowsMask, 12, o, 0, nullptr, 0.5f);
    MaskToLevelMapHalves(colsMap, colsMask, 12, o == 0 ? 90 : 270, 0, nullptr, 0.5f);
    Mat back(512, 384, 0);
    Transpose(colsMap, back);
    EXPECT_TRUE(Same(back, rowsMap)) << o;
  }
}

TEST(MaskToLevelMapQuarters, BandsAndRamps) {
  // L = 7: s = 1, n = 4. o = 0, box top 50: rows 0..49 cap 7, ramp 50..255 with span
  // (206 + 3) / 4 = 52 from 6 down, rows 256..383 cap 2, rows 384..511 cap 1.
  Mat mask = SubjectMask(50, 450);
  Mat map = Plane(512, 512, 77);
  MaskToLevelMapQuarters(map, mask, 7, 0, 0, nullptr);
  EXPECT_EQ(At(map, 49, 1), 7);
  EXPECT_EQ(At(map, 50, 1), 6);
  EXPECT_EQ(At(map, 255, 1), 3);  // 6 - 205 / 52
  EXPECT_EQ(At(map, 256, 1), 2);
  EXPECT_EQ(At(map, 384, 1), 1);
  EXPECT_EQ(At(map, 300, 0), 2);  // uncertain in every capped band
  EXPECT_EQ(At(map, 100, 0), 2);
  EXPECT_EQ(At(map, 300, 250), 1);  // min(scale(50) = 1, 2)
  // o = 180, box bottom 450: rows 0..127 cap 1, 128..255 cap 2, ramp 256..449 with span
  // (194 + 3) / 4 = 49 from 3 up, rows 450..511 cap 7.
  MaskToLevelMapQuarters(map, mask, 7, 180, 0, nullptr);
  EXPECT_EQ(At(map, 127, 1), 1);
  EXPECT_EQ(At(map, 128, 1), 2);
  EXPECT_EQ(At(map, 256, 1), 3);
  EXPECT_EQ(At(map, 449, 1), 6);  // 3 + 193 / 49
  EXPECT_EQ(At(map, 450, 1), 7);
  // L = 3: n = 0, the ramp is capped at L throughout; the first rows keep cap L.
  MaskToLevelMapQuarters(map, mask, 3, 0, 0, nullptr);
  EXPECT_EQ(At(map, 50, 1), 3);
  EXPECT_EQ(At(map, 255, 1), 3);
  EXPECT_EQ(At(map, 256, 1), 2);
  EXPECT_EQ(At(map, 384, 1), 1);
  // L = 20: s = 3; the background of the last quarter gets cap 3, the third quarter 4.
  MaskToLevelMapQuarters(map, mask, 20, 0, 0, nullptr);
  EXPECT_EQ(At(map, 300, 1), 4);
  EXPECT_EQ(At(map, 500, 1), 3);
  // 90 and 270 by transposition.
  for (int32_t o : {0, 180}) {
    Mat colsMask(512, 512, 0), rowsMap = Plane(512, 512, 0), colsMap = Plane(512, 512, 0);
    Transpose(mask, colsMask);
    MaskToLevelMapQuarters(rowsMap, mask, 9, o, 0, nullptr);
    MaskToLevelMapQuarters(colsMap, colsMask, 9, 0, 1, std::vector<int32_t>{o + 90}.data());
    Mat back(512, 512, 0);
    Transpose(colsMap, back);
    EXPECT_TRUE(Same(back, rowsMap)) << o;
  }
}

// Every mask value through every band and ramp: along the rows (one rule per row) the map equals
// the one along the columns (the rule per pixel) of the transposed mask, transposed.
TEST(MaskToLevelMapQuarters, RowsAndColumnsAgreeOnEveryValue) {
  for (const int32_t level : {3, 7, 20}) {
    for (const int32_t o : {0, 180}) {
      Mat rowsMask(512, 384, 0);
      std::mt19937 rng(level * 7 + o);
      for (int32_t i = 0; i < 512 * 384; ++i) rowsMask.data[i] = static_cast<uint8_t>(rng() % 256);
      FillRect(rowsMask, 0, 0, 384, 40, 255);
      FillRect(rowsMask, 0, 470, 384, 512, 255);
      Mat colsMask(384, 512, 0);
      Transpose(rowsMask, colsMask);
      Mat rowsMap = Plane(512, 384, 0), colsMap = Plane(384, 512, 0);
      MaskToLevelMapQuarters(rowsMap, rowsMask, level, o, 0, nullptr);
      MaskToLevelMapQuarters(colsMap, colsMask, level, o + 90, 0, nullptr);
      Mat back(512, 384, 0);
      Transpose(colsMap, back);
      EXPECT_TRUE(Same(back, rowsMap)) << "level " << level << " o " << o;
    }
  }
}

TEST(SubjectCropRect, WidenedEvenStartMultipleOf4Anchored) {
  struct Case {
    KAZ_RECT box;
    KAZ_RECT expect;
  } cases[] = {
      {{10, 30, 60, 50}, {0, 14, 76, 66}},    // a box from column 10 starts at 0
      {{43, 30, 60, 50}, {26, 14, 74, 66}},   // start 27 rounded to 26, width 48
      {{43, 30, 95, 50}, {28, 14, 100, 66}},  // 5 before the right border: anchored there
      {{0, 0, 100, 80}, {0, 0, 100, 80}},
  };
  for (const Case& c : cases) {
    const KAZ_RECT r = SubjectCropRect(c.box, 100, 80);
    EXPECT_EQ(r.left, c.expect.left) << c.box.left << " " << c.box.right;
    EXPECT_EQ(r.top, c.expect.top);
    EXPECT_EQ(r.right, c.expect.right) << c.box.left << " " << c.box.right;
    EXPECT_EQ(r.bottom, c.expect.bottom);
    EXPECT_EQ((r.right - r.left) % 4, 0);
    EXPECT_EQ((r.bottom - r.top) % 4, 0);
  }
}

namespace {

struct Scene {
  Mat depth, y, u, v;
  // A flat photo: the filter weights are the spatial ones, so edges of the mask are softened.
  Scene(int32_t h, int32_t w)
      : depth(Plane(h, w, 255)), y(Plane(h, w, 120)), u(Plane(h, w, 128)), v(Plane(h, w, 128)) {}
};

}  // namespace

TEST(RefineSubjectCrop, NoSubjectCopiesAndResizes) {
  Scene s(48, 64);
  s.depth.data[5] = 200;
  Mat refined = Plane(48, 64, 0), out = Plane(24, 32, 0), expect = Plane(24, 32, 0);
  ASSERT_EQ(RefineSubjectCrop(nullptr, s.depth, refined, out, s.y, s.u, s.v, 1, 256), 0);
  EXPECT_TRUE(Same(refined, s.depth));
  ASSERT_EQ(MatResizeGray(s.depth, expect, expect.size()), 0);
  EXPECT_TRUE(Same(out, expect));
}

TEST(RefineSubjectCrop, WholeBoxRefinesTheWholeMask) {
  Scene s(48, 64);
  std::mt19937 rng(3);
  for (int32_t i = 0; i < 48 * 64; ++i) s.depth.data[i] = static_cast<uint8_t>(rng() % 200);
  Mat refined = Plane(48, 64, 0), out = Plane(48, 64, 0);
  Mat expectRefined = Plane(48, 64, 0), expectOut = Plane(48, 64, 0);
  ASSERT_EQ(JoinBilateralfilter_BGR_Down4(nullptr, s.depth, expectRefined, expectOut, s.y, s.u, s.v,
                                          1, 256, false),
            0);
  kazBaseVer_1_1_91_kazThreadPool pool(1, 0, "crop", 0);
  ASSERT_EQ(RefineSubjectCrop(&pool, s.depth, refined, out, s.y, s.u, s.v, 1, 256), 0);
  EXPECT_TRUE(Same(refined, expectRefined));
  EXPECT_TRUE(Same(out, expectOut));
}

// A subject square in a 96 x 80 mask: refined is 255 outside the crop {24, 14, 72, 66}; with depth
// width 512 the crop is binarised before the radius-2 box blur, so every value inside is a box
// mean of 0s and 255s.
TEST(RefineSubjectCrop, RefinesOnlyTheCrop) {
  std::set<int> means;
  for (int k = 0; k <= 25; ++k) means.insert((255 * k * 167772 + 2097152) >> 22);
  for (int32_t depthWidth : {256, 512}) {
    Scene s(80, 96);
    FillRect(s.depth, 40, 30, 56, 50, 0);
    Mat refined = Plane(80, 96, 0), out = Plane(80, 96, 0);
    ASSERT_EQ(RefineSubjectCrop(nullptr, s.depth, refined, out, s.y, s.u, s.v, 1, depthWidth), 0);
    const KAZ_RECT crop = SubjectCropRect(MaskSubjectBox(s.depth), 96, 80);
    ASSERT_EQ(crop.left, 24);
    ASSERT_EQ(crop.top, 14);
    ASSERT_EQ(crop.right, 72);
    ASSERT_EQ(crop.bottom, 66);
    bool allMeans = true;
    for (int32_t y = 0; y < 80; ++y) {
      for (int32_t x = 0; x < 96; ++x) {
        const bool inside = x >= 24 && x < 72 && y >= 14 && y < 66;
        if (inside) {
          allMeans &= means.count(At(refined, y, x)) == 1;
        } else {
          ASSERT_EQ(At(refined, y, x), 255) << y << ", " << x;
        }
      }
    }
    EXPECT_LT(At(refined, 40, 48), 128);
    EXPECT_EQ(allMeans, depthWidth == 512);
    EXPECT_TRUE(Same(out, refined));
  }
}

TEST(RefineSubjectCrop, Refusals) {
  Scene s(48, 64);
  Mat refined = Plane(48, 64, 0), out = Plane(24, 32, 0), narrow = Plane(48, 60, 0), empty;
  EXPECT_EQ(RefineSubjectCrop(nullptr, s.depth, refined, out, narrow, s.u, s.v, 1, 256), 3);
  EXPECT_EQ(RefineSubjectCrop(nullptr, s.depth, narrow, out, s.y, s.u, s.v, 1, 256), 3);
  EXPECT_EQ(RefineSubjectCrop(nullptr, s.depth, refined, empty, s.y, s.u, s.v, 1, 256), 3);
}

TEST(SubjectRectFromMask, MapsTheBoxAndCountsWithoutOverflow) {
  std::vector<uint8_t> bytes(400 * 300, 255);
  for (int32_t y = 50; y < 150; ++y)
    for (int32_t x = 100; x < 200; ++x) bytes[y * 400 + x] = (x + y) % 2 ? 128 : 129;
  KAZ_IMAGE mask = {};
  mask.format = 9;
  mask.width = 400;
  mask.height = 300;
  mask.data[0] = bytes.data();
  mask.stride[0] = 400;
  KAZ_IMAGE image = {};
  image.width = 4000;
  image.height = 3000;
  KAZ_RECT r;
  int32_t count = -1;
  ASSERT_EQ(SubjectRectFromMask(&r, &count, &image, &mask), 0);
  // Box columns 100..199, rows 50..149; half its values are 128.
  EXPECT_EQ(r.left, 872);     // 100 x 10 - 128
  EXPECT_EQ(r.top, 372);      // 50 x 10 - 128
  EXPECT_EQ(r.right, 2128);   // 200 x 10 + 128
  EXPECT_EQ(r.bottom, 1628);  // 150 x 10 + 128
  EXPECT_EQ(count, 5000 * 100);

  // A 50000 x 50000 image: the area product passes 2^31 but the count stays exact.
  image.width = 50000;
  image.height = 50000;
  mask.width = 500;
  mask.height = 240;
  mask.stride[0] = 500;
  std::vector<uint8_t> wide(500 * 240, 255);
  wide[10 * 500 + 20] = 3;
  mask.data[0] = wide.data();
  ASSERT_EQ(SubjectRectFromMask(&r, &count, &image, &mask), 0);
  EXPECT_EQ(count, 2500000000LL / 120000);  // 1 x 20833
  EXPECT_EQ(r.left, (20 * 100 - 128) & ~3);
  EXPECT_EQ(r.right, (21 * 100 + 128) & ~3);

  // No value below 129: the box is the whole mask and nothing is counted.
  std::fill(wide.begin(), wide.end(), 129);
  ASSERT_EQ(SubjectRectFromMask(&r, &count, &image, &mask), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.right, 50000);
  EXPECT_EQ(r.bottom, 50000);
  EXPECT_EQ(SubjectRectFromMask(nullptr, &count, &image, &mask), 3);
  mask.data[0] = nullptr;
  EXPECT_EQ(SubjectRectFromMask(&r, &count, &image, &mask), 3);
}
