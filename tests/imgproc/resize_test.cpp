// resize_test.cpp: kazResize, kazResizeRows and kazResizeDispatch on the calling thread: the
// same-size copy, the size gates, the kernel chosen per format pair and mode, and the row ranges.
// The strip paths are in resize_strips_test.cpp.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "src/imgproc/kaz_resize.h"
#include "tests/imgproc/resize_model.h"
#include "tests/util/test_data.h"

namespace {

using kaztest::PlaneImage;
using kaztest::Plane8;

// Bytes per pixel of plane 0 for the formats used here.
int Bpp(int32_t f) {
  switch (f) {
    case 1: return 3;
    case 7: return 4;
    case 22: case 24: return 2;
    default: return 1;
  }
}

TEST(kazResize, SameSizeCopiesWhateverTheMode) {
  PlaneImage src(9, 2, 2, 3);
  src.Randomize(kaztest::Seed());
  for (int mode : {0, 2, 3, 4, 5, 11}) {
    PlaneImage dst(9, 2, 2, 7, 0xEE);
    EXPECT_EQ(0, kazResize(src.img(), dst.img(), mode, 1)) << mode;  // no size gate on this path
    for (int y = 0; y < 2; ++y) EXPECT_TRUE(dst.RowEquals(0, y, src));
  }
  PlaneImage rgba(7, 20, 10), rgbaOut(7, 20, 10);
  EXPECT_EQ(4, kazResize(rgba.img(), rgbaOut.img(), 2, 1));  // the copy does not take RGBA
}

TEST(kazResize, SizeGates) {
  struct Case {
    int sw, sh, dw, dh;
    int resize, rows;  // statuses of kazResize and of kazResizeRows over all rows
  };
  const Case cases[] = {
      {20, 10, 2, 5, 3, 3},  // destination 2 wide
      {20, 10, 3, 1, 0, 0},  // 3 x 1 is the smallest destination
      {20, 1, 10, 5, 3, 3},  // one source row
      {20, 2, 10, 5, 0, 3},  // two source rows: kazResizeRows wants three
      {2, 10, 10, 5, 3, 3},  // source 2 wide
  };
  for (const Case& c : cases) {
    PlaneImage src(9, c.sw, c.sh), dst(9, c.dw, c.dh);
    EXPECT_EQ(c.resize, kazResize(src.img(), dst.img(), 2, 1)) << c.sw << "x" << c.sh;
    EXPECT_EQ(c.rows, kazResizeRows(src.img(), dst.img(), 2, 0, c.dh)) << c.sw << "x" << c.sh;
  }
  PlaneImage a(9, 20, 10), b(9, 10, 5);
  EXPECT_EQ(3, kazResize(nullptr, b.img(), 2, 1));
  EXPECT_EQ(3, kazResize(a.img(), nullptr, 2, 1));
  EXPECT_EQ(3, kazResizeRows(nullptr, b.img(), 2, 0, 5));
  EXPECT_EQ(3, kazResizeDispatch(nullptr));
  KAZ_IMAGE noPlane = *b.img();
  noPlane.data[0] = nullptr;
  EXPECT_EQ(3, kazResize(a.img(), &noPlane, 2, 1));
}

// The kernel of each format pair and mode, seen through its bytes; pairs without a kernel answer 4
// and write nothing, and only a pair of different formats outside the table prints a line.
TEST(kazResizeDispatch, KernelPerPairAndMode) {
  using Kernel = std::function<int(const KAZ_IMAGE*, KAZ_IMAGE*, int, int)>;
  auto u = [](int32_t (*k)(const KAZ_IMAGE*, KAZ_IMAGE*, uint32_t, uint32_t)) {
    return Kernel([k](const KAZ_IMAGE* s, KAZ_IMAGE* d, int r0, int r1) { return k(s, d, uint32_t(r0), uint32_t(r1)); });
  };
  const Kernel none;
  const Kernel nearest = u(kazResizeNearestRows), b12 = u(kazResizeBilinear12Rows);
  const Kernel round = kazBilinearGrayRowsRound, nv21 = kazBilinearNV21RowsRound;
  struct Case {
    int32_t sf, df, mode;
    Kernel kernel;  // empty: answers 4, writes nothing
    bool prints;
  };
  const Case cases[] = {
      {9, 9, 3, nearest, false},         {9, 9, 4, b12, false},
      {9, 9, 0, round, false},           {9, 9, 1, round, false},
      {9, 9, 2, round, false},           {9, 9, 5, round, false},
      {1, 1, 3, none, false},            {1, 1, 2, u(kazResizeBGRRows), false},
      {18, 18, 0, none, false},          {18, 18, 2, nv21, false},
      {18, 18, 3, nv21, false},          {22, 22, 3, u(kazResizeS16Rows), false},
      {24, 24, 0, u(kazResizeU16Rows), false},
      {7, 7, 2, none, false},            {17, 17, 2, none, false},
      {7, 1, 3, u(kazResizeRGBAToBGRRows), false},
      {18, 9, 3, nearest, false},        {20, 9, 2, round, false},
      {9, 18, 4, b12, false},            {9, 17, 2, round, false},
      {18, 17, 2, none, false},          {17, 1, 2, none, false},
      {9, 1, 2, none, false},            {9, 24, 2, none, false},
      {7, 18, 2, none, true},            {1, 7, 2, none, true},
      {24, 22, 2, none, true},
  };
  const int sw = 20, sh = 12, dw = 14, dh = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sf) + " -> " + std::to_string(c.df) + " mode " + std::to_string(c.mode));
    PlaneImage src(c.sf, sw, sh, Bpp(c.sf) == 2 ? 6 : 5);  // 16-bit rows stay 2-byte aligned
    src.Randomize(kaztest::Seed() + c.sf);
    const int db = dw * Bpp(c.df);
    testing::internal::CaptureStdout();
    auto r = kaztest::RunTwice(c.df, dw, dh, 0, db, dh, [&](KAZ_IMAGE* d) {
      kazResizeTask t = {src.img(), d, c.mode, 0, dh};
      return kazResizeDispatch(&t);
    });
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.prints ? "unsupported mode\nunsupported mode\n" : "", out);
    if (!c.kernel) {
      EXPECT_EQ(4, r.status);
      EXPECT_TRUE(std::none_of(r.mask.v.begin(), r.mask.v.end(), [](uint8_t m) { return m; }));
      continue;
    }
    EXPECT_EQ(0, r.status);
    PlaneImage want(c.df, dw, dh);
    ASSERT_EQ(0, c.kernel(src.img(), want.img(), 0, dh));
    EXPECT_EQ(kaztest::ReadPlane(want.img(), 0, db, dh), r.bytes);
    if (c.df == 18 && c.sf != 18) {  // grey into NV21: the chroma plane is left alone
      auto chroma = kaztest::RunTwice(c.df, dw, dh, 1, dw, dh / 2, [&](KAZ_IMAGE* d) {
        kazResizeTask t = {src.img(), d, c.mode, 0, dh};
        return kazResizeDispatch(&t);
      });
      EXPECT_TRUE(std::none_of(chroma.mask.v.begin(), chroma.mask.v.end(), [](uint8_t m) { return m; }));
    }
  }
}

TEST(kazResizeRows, RowRanges) {
  PlaneImage src(9, 30, 20);
  src.Randomize(kaztest::Seed());
  for (int mode : {2, 3, 4}) {
    PlaneImage whole(9, 23, 11);
    ASSERT_EQ(0, kazResize(src.img(), whole.img(), mode, 1));
    auto r = kaztest::RunTwice(9, 23, 11, 0, 23, 11, [&](KAZ_IMAGE* d) { return kazResizeRows(src.img(), d, mode, 3, 8); });
    ASSERT_EQ(0, r.status);
    for (int y = 0; y < 11; ++y) {
      EXPECT_EQ(y >= 3 && y < 8, r.mask.at(0, y) == 1) << y;
      if (y >= 3 && y < 8) {
        EXPECT_TRUE(std::equal(whole.row(0, y), whole.row(0, y) + 23, &r.bytes.at(0, y)));
      }
    }
  }
  PlaneImage dst(9, 23, 11);
  EXPECT_EQ(3, kazResizeRows(src.img(), dst.img(), 2, 4, 4));
  EXPECT_EQ(3, kazResizeRows(src.img(), dst.img(), 2, 0, 12));
  EXPECT_EQ(3, kazResizeRows(src.img(), dst.img(), 2, -1, 5));
  // Equal sizes are resampled 1:1 here, not copied: the bytes are the source's all the same.
  PlaneImage same(9, 30, 20);
  ASSERT_EQ(0, kazResizeRows(src.img(), same.img(), 2, 0, 20));
  for (int y = 0; y < 20; ++y) EXPECT_TRUE(same.RowEquals(0, y, src));
  // The dispatcher tests its bounds as unsigned values.
  kazResizeTask t = {src.img(), dst.img(), 2, -1, 5};
  EXPECT_EQ(3, kazResizeDispatch(&t));
  t = {src.img(), dst.img(), 2, 0, 12};
  EXPECT_EQ(3, kazResizeDispatch(&t));
}

}  // namespace
