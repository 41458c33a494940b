// bilinear_resize_test.cpp: kazResizeBilinear, kazResizeBilinearRows, kazResizeBilinearCopyRows
// and kazResizeBilinearDispatch on the calling thread: same-size copies, size gates, the kernel per
// format pair and mode. The strip path is in resize_strips_test.cpp.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/kaz_alloc.h"
#include "base/kaz_soc.h"
#include "src/kaz_resize_bilinear.h"
#include "tests/base/soc_emulation.h"
#include "tests/imgproc/resize_model.h"
#include "tests/util/test_data.h"

namespace {

using kaztest::PlaneImage;
using kaztest::Plane8;

bool NoneWritten(const kaztest::WriteResult& r) {
  return std::none_of(r.mask.v.begin(), r.mask.v.end(), [](uint8_t m) { return m; });
}

// These tests run on a phone without the strip split (SoC code 7).
class BilinearResize : public testing::Test {
 protected:
  kaztest::PhoneEmulation phone_{8, kaztest::kBigCores4To7, ""};
};

TEST_F(BilinearResize, SameSizeCopies) {
  // Whatever the mode, below the size gates too; each image keeps its own stride.
  PlaneImage src(9, 10, 2, 3);
  src.Randomize(kaztest::Seed());
  for (int mode : {2, 3, 0}) {
    PlaneImage dst(9, 10, 2, 9, 0xEE);
    EXPECT_EQ(0, kazResizeBilinear(src.img(), dst.img(), mode));
    for (int y = 0; y < 2; ++y) EXPECT_TRUE(dst.RowEquals(0, y, src));
  }
  // NV21 copies its chroma rows too; three-plane formats every plane.
  for (int32_t f : {18, 19}) {
    PlaneImage s(f, 20, 8, 1), d(f, 20, 8, 5);
    s.Randomize(3);
    ASSERT_EQ(0, kazResizeBilinear(s.img(), d.img(), 2));
    for (int p = 0; p < s.planes(); ++p)
      for (int y = 0; y < s.rows(p); ++y) EXPECT_TRUE(d.RowEquals(p, y, s)) << f << " plane " << p;
  }
  PlaneImage grey(9, 20, 8), nv(18, 20, 8), uv(41, 20, 8);
  EXPECT_EQ(3, kazResizeBilinear(grey.img(), nv.img(), 2));  // formats differ
  EXPECT_EQ(4, kazResizeBilinear(uv.img(), uv.img(), 2));    // not a copy format
}

// Odd bounds are rounded up to even: [1, 5) copies rows 2 to 5.
TEST_F(BilinearResize, CopyRowsRoundsBoundsUpToEven) {
  PlaneImage src(9, 12, 8);
  src.Randomize(kaztest::Seed());
  auto r = kaztest::RunTwice(9, 12, 8, 0, 12, 8, [&](KAZ_IMAGE* d) { return kazResizeBilinearCopyRows(d, src.img(), 1, 5); });
  ASSERT_EQ(0, r.status);
  for (int y = 0; y < 8; ++y) EXPECT_EQ(y >= 2 && y <= 5, r.mask.at(0, y) == 1) << y;
  // Strips cut at odd rows still tile the copy.
  PlaneImage dst(9, 12, 8);
  for (auto [a, b] : {std::pair<int, int>{0, 3}, {3, 5}, {5, 8}}) {
    ASSERT_EQ(0, kazResizeBilinearCopyRows(dst.img(), src.img(), a, b));
  }
  for (int y = 0; y < 8; ++y) EXPECT_TRUE(dst.RowEquals(0, y, src));
}

TEST_F(BilinearResize, CopyRowsRefusals) {
  PlaneImage src(18, 12, 8), dst(18, 12, 8);
  EXPECT_EQ(3, kazResizeBilinearCopyRows(dst.img(), src.img(), 0, 9));   // beyond the source
  EXPECT_EQ(3, kazResizeBilinearCopyRows(dst.img(), src.img(), -2, 4));  // before the planes
  KAZ_IMAGE noChroma = *src.img();
  noChroma.data[1] = nullptr;
  EXPECT_EQ(3, kazResizeBilinearCopyRows(dst.img(), &noChroma, 0, 8));
  KAZ_IMAGE narrow = *dst.img();
  narrow.stride[0] = 11;
  EXPECT_EQ(3, kazResizeBilinearCopyRows(&narrow, src.img(), 0, 8));
  EXPECT_EQ(3, kazResizeBilinearCopyRows(nullptr, src.img(), 0, 8));
}

TEST_F(BilinearResize, SizeGates) {
  struct Case {
    int sw, sh, dw, dh;
    int whole, rows;  // kazResizeBilinear, kazResizeBilinearRows over all rows
  };
  const Case cases[] = {
      {40, 20, 30, 2, 3, 0},   // two destination rows: only the row entry takes them
      {40, 20, 16, 10, 3, 3},  // destination 16 wide
      {16, 20, 30, 10, 3, 3},  // source 16 wide
      {40, 2, 30, 10, 3, 3},   // two source rows
      {40, 20, 17, 3, 0, 0},   // the smallest accepted pair
  };
  for (const Case& c : cases) {
    PlaneImage src(9, c.sw, c.sh), dst(9, c.dw, c.dh);
    EXPECT_EQ(c.whole, kazResizeBilinear(src.img(), dst.img(), 2)) << c.sw << "x" << c.sh << "->" << c.dw << "x" << c.dh;
    EXPECT_EQ(c.rows, kazResizeBilinearRows(src.img(), dst.img(), 2, 0, c.dh)) << c.dw << "x" << c.dh;
  }
  PlaneImage src(9, 40, 20), dst(9, 30, 10);
  EXPECT_EQ(3, kazResizeBilinear(nullptr, dst.img(), 2));
  EXPECT_EQ(3, kazResizeBilinearRows(src.img(), dst.img(), 2, 4, 4));
  EXPECT_EQ(3, kazResizeBilinearRows(src.img(), dst.img(), 2, 0, 11));
  EXPECT_EQ(3, kazResizeBilinearRows(src.img(), dst.img(), 2, -2, 4));
  EXPECT_EQ(3, kazResizeBilinearDispatch(nullptr));
  kazResizeTask t = {src.img(), dst.img(), 2, -1, 4};
  EXPECT_EQ(3, kazResizeBilinearDispatch(&t));
}

// The kernel per format pair and mode; pairs without one answer 4 and write nothing; "unsupported
// mode" goes to standard output for another mode on a grey or NV21 pair and for unlisted pairs.
TEST_F(BilinearResize, DispatchPerPairAndMode) {
  using Kernel = int32_t (*)(const KAZ_IMAGE*, KAZ_IMAGE*, int32_t, int32_t);
  struct Case {
    int32_t sf, df, mode;
    Kernel kernel;  // null: 4, nothing written
    bool prints;
  };
  const Case cases[] = {
      {9, 9, 2, kazBilinearGrayRows, false},   {18, 18, 2, kazBilinearNV21Rows, false},
      {9, 9, 3, nullptr, true},                {18, 18, 1, nullptr, true},
      {1, 1, 2, nullptr, false},               {24, 24, 2, nullptr, false},
      {17, 9, 2, kazBilinearGrayRows, false},  {20, 9, 2, kazBilinearGrayRows, false},
      {9, 18, 2, kazBilinearGrayRows, false},  {9, 19, 2, kazBilinearGrayRows, false},
      {17, 9, 0, nullptr, true},               {9, 18, 3, nullptr, true},
      {18, 17, 2, nullptr, false},             {8, 18, 2, nullptr, true},
      {9, 1, 2, nullptr, false},               {9, 24, 5, nullptr, false},
      {7, 18, 2, nullptr, true},               {1, 2, 2, nullptr, true},
  };
  const int sw = 40, sh = 24, dw = 26, dh = 18;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sf) + " -> " + std::to_string(c.df) + " mode " + std::to_string(c.mode));
    PlaneImage src(c.sf, sw, sh, 3);
    src.Randomize(kaztest::Seed() + c.sf);
    const int bpp = c.df == 1 || c.df == 2 ? 3 : (c.df == 24 ? 2 : 1);
    testing::internal::CaptureStdout();
    auto r = kaztest::RunTwice(c.df, dw, dh, 0, dw * bpp, dh, [&](KAZ_IMAGE* d) { return kazResizeBilinear(src.img(), d, c.mode); });
    EXPECT_EQ(c.prints ? "unsupported mode\nunsupported mode\n" : "", testing::internal::GetCapturedStdout());
    if (!c.kernel) {
      EXPECT_EQ(4, r.status);
      EXPECT_TRUE(NoneWritten(r));
      continue;
    }
    EXPECT_EQ(0, r.status);
    PlaneImage want(c.df, dw, dh);
    ASSERT_EQ(0, c.kernel(src.img(), want.img(), 0, dh));
    EXPECT_EQ(kaztest::ReadPlane(want.img(), 0, dw, dh), r.bytes);
    if (c.df != 9 && c.sf == 9) {  // a grey source writes only the luma of a 4:2:0 destination
      auto other = kaztest::RunTwice(c.df, dw, dh, 1, dw, c.df == 18 ? dh / 2 : dh,
                                     [&](KAZ_IMAGE* d) { return kazResizeBilinear(src.img(), d, c.mode); });
      EXPECT_TRUE(NoneWritten(other));
    }
  }
}

// On this phone the whole call is one kernel call on the calling thread, and its status comes back
// (5 when the x-table is missing).
TEST_F(BilinearResize, SingleThreadedReturnsTheKernelStatus) {
  PlaneImage src(18, 40, 24), dst(18, 26, 18);
  src.Randomize(kaztest::Seed());
  kazAllocFailNth(1);
  EXPECT_EQ(5, kazResizeBilinear(src.img(), dst.img(), 2));
  kazAllocFailNth(0);
  EXPECT_EQ(0, kazResizeBilinear(src.img(), dst.img(), 2));
  PlaneImage want(18, 26, 18);
  ASSERT_EQ(0, kazBilinearNV21Rows(src.img(), want.img(), 0, 18));
  for (int p = 0; p < 2; ++p)
    for (int y = 0; y < want.rows(p); ++y) EXPECT_TRUE(dst.RowEquals(p, y, want));
}

}  // namespace
