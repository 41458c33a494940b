// joint_bilateral_test.cpp: the joint bilateral filter: its Q15 tables and window geometry, the
// copy rules (zero window, saturated pairs, settled zeros, odd width), the vector kernel against
// the scalar reference, the band split on pools, argument refusals, and the group, offset-list and
// float variants.
#include "cpufilters/joint_bilateral.h"

#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <utility>
#include <vector>

#include "base/kaz_thread_pool.h"
#include "cpufilters/border.h"
#include "cpufilters/pool_batch.h"
#include "platform/system.h"
#include "tests/cpufilters/cpufilters_fixture.h"

using kaztest::FillRandom;
using kaztest::FirstMismatch;

namespace {

struct Planes {
  Mat src, g0, g1, g2;
  Planes(int32_t h, int32_t w, uint32_t seed, int lo = 0, int hi = 255)
      : src(h, w, 0), g0(h, w, 0), g1(h, w, 0), g2(h, w, 0) {
    FillRandom(src, seed, lo, hi);
    FillRandom(g0, seed + 1);
    FillRandom(g1, seed + 2);
    FillRandom(g2, seed + 3);
  }
};

int32_t RunFilter(kazBaseVer_1_1_91_kazThreadPool* pool, Planes& p, Mat& dst, int32_t d,
                  double sc = 16.0, double ss = 16.0, int32_t threshold = 250, int32_t border = 4) {
  return jointBilateralFilter_8u_neon_rgb(pool, p.src, p.g0, p.g1, p.g2, dst, d, d, sc, ss, border,
                                          threshold);
}

// Padded planes and tables as the filter builds them, for calling the row kernels directly.
struct Prepared {
  JointBilateralGeometry g;
  Mat padded[4];
  uint16_t colour[768];
  std::vector<int16_t> grid;
  const int16_t* centre = nullptr;
  Prepared(Planes& p, int32_t d, double sc, double ss) {
    EXPECT_TRUE(JointBilateralGeometryFor(p.src.cols, d, d, &g));
    Mat* in[4] = {&p.src, &p.g0, &p.g1, &p.g2};
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(CopyMakeBorder(*in[k], padded[k], g.ry, g.ry, g.left, g.right, 4, nullptr), 0);
    JointBilateralColourTable(sc, 32767.0f, colour);
    grid.resize(static_cast<size_t>(2 * g.ry + 1) * g.gw);
    JointBilateralSpatialGrid(ss, g.rx, g.ry, g.gw, 32767.0f, grid.data());
    centre = grid.data() + g.ry * g.gw + g.rx;
  }
};

Mat ZeroedOut(int32_t h, int32_t w) {
  Mat out(h, (w + 15) / 16 * 16, 0);
  memset(out.data, 0, static_cast<size_t>(out.rows) * out.step);
  return out;
}

}  // namespace

TEST(JointBilateralTables, ColourAndSpatialWeights) {
  uint16_t t[768];
  JointBilateralColourTable(16.0, 32767.0f, t);
  const int idx[] = {0, 1, 16, 32, 48, 64, 100, 767};
  const int expect[] = {32767, 32704, 19874, 4434, 364, 10, 0, 0};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(t[idx[k]], expect[k]) << "T[" << idx[k] << "]";
  JointBilateralColourTable(1.0, 32767.0f, t);
  EXPECT_EQ(t[1], 19874);
  EXPECT_EQ(t[2], 4434);
  EXPECT_EQ(t[8], 0);
  JointBilateralColourTable(16.0, 65535.0f, t);
  EXPECT_EQ(t[0], 32768);

  // 27 x 27: rx = ry = 13, grid width 32.
  JointBilateralGeometry g;
  ASSERT_TRUE(JointBilateralGeometryFor(100, 27, 27, &g));
  ASSERT_EQ(g.gw, 32);
  std::vector<int16_t> grid(27 * 32);
  JointBilateralSpatialGrid(16.0, 13, 13, 32, 32767.0f, grid.data());
  auto W = [&](int a, int b) { return grid[(a + 13) * 32 + b + 13]; };
  EXPECT_EQ(W(0, 0), 32767);
  EXPECT_EQ(W(0, 1), 32704);
  EXPECT_EQ(W(9, 9), 23880);
  EXPECT_EQ(W(13, 13), 0);  // outside the disc of radius 13
  EXPECT_GT(W(0, 13), 0);
  EXPECT_GT(W(-13, 0), 0);
  for (int r = 0; r < 27; ++r)
    for (int c = 27; c < 32; ++c) EXPECT_EQ(grid[r * 32 + c], 0);
}

TEST(JointBilateralTables, GeometryOfTheWindowAndPadding) {
  struct Case {
    int32_t w, d, rx, gw, left, right, paddedWidth;
  } cases[] = {
      {32, 27, 13, 32, 16, 32, 80},  // e = 16: the pad would be short
      {100, 4, 2, 8, 16, 12, 128},   // dx 4 behaves as 5
      {240, 31, 15, 32, 16, 32, 288}, {480, 19, 9, 24, 16, 32, 528},
      {33, 15, 7, 16, 16, 15, 64},  // e = 0
  };
  for (const Case& c : cases) {
    JointBilateralGeometry g;
    ASSERT_TRUE(JointBilateralGeometryFor(c.w, c.d, c.d, &g));
    EXPECT_EQ(g.rx, c.rx) << c.w << " " << c.d;
    EXPECT_EQ(g.ry, c.rx);
    EXPECT_EQ(g.gw, c.gw);
    EXPECT_EQ(g.left, c.left);
    EXPECT_EQ(g.right, c.right) << c.w << " " << c.d;
    EXPECT_EQ(g.paddedWidth, c.paddedWidth);
    EXPECT_EQ(g.paddedWidth % 16, 0);
    EXPECT_GT(g.left, g.rx);
  }
  JointBilateralGeometry g;
  EXPECT_FALSE(JointBilateralGeometryFor(10, -3, 5, &g));
  EXPECT_FALSE(JointBilateralGeometryFor(10, 2147483640, 5, &g));
}

TEST(JointBilateralFilter, ZeroWindowCopiesAndReports3) {
  Planes p(6, 20, 1);
  for (auto [dx, dy] : {std::pair<int, int>{0, 5}, {5, 0}}) {
    Mat dst(6, 20, 0);
    memset(dst.data, 0, 120);
    EXPECT_EQ(jointBilateralFilter_8u_neon_rgb(nullptr, p.src, p.g0, p.g1, p.g2, dst, dx, dy, 16,
                                               16, 4, 250),
              3);
    EXPECT_EQ(FirstMismatch(dst, p.src), "");
  }
}

TEST(JointBilateralFilter, EvenWindowBehavesAsTheNextOdd) {
  Planes p(12, 24, 5, 10, 240);
  Mat a(12, 24, 0), b(12, 24, 0);
  ASSERT_EQ(RunFilter(nullptr, p, a, 4), 0);
  ASSERT_EQ(RunFilter(nullptr, p, b, 5), 0);
  EXPECT_EQ(FirstMismatch(a, b), "");
}

TEST(JointBilateralFilter, ConstantAndZeroSourcesStay) {
  for (int value : {0, 1, 137, 249}) {
    for (int border : {1, 2, 3, 4}) {
      Planes p(19, 34, 9);
      memset(p.src.data, value, static_cast<size_t>(p.src.rows) * p.src.step);
      Mat dst(19, 34, 0);
      ASSERT_EQ(RunFilter(nullptr, p, dst, 9, 16, 16, 250, border), 0);
      for (int32_t y = 0; y < 19; ++y)
        for (int32_t x = 0; x < 34; ++x)
          ASSERT_EQ(dst.data[y * dst.step + x], value) << value << " border " << border;
    }
  }
}

TEST(JointBilateralFilter, SaturatedPairsCopiedOthersFiltered) {
  // Constant guides: the weights are the spatial ones, so filtering visibly mixes values.
  Planes p(9, 32, 11);
  memset(p.src.data, 100, static_cast<size_t>(p.src.rows) * p.src.step);
  for (Mat* g : {&p.g0, &p.g1, &p.g2}) memset(g->data, 60, 9 * 32);
  uint8_t* row = p.src.data + 4 * p.src.step;
  row[10] = 250;
  row[11] = 255;
  row[20] = 250;
  row[21] = 249;
  Mat dst(9, 32, 0);
  ASSERT_EQ(RunFilter(nullptr, p, dst, 5), 0);
  const uint8_t* o = dst.data + 4 * dst.step;
  EXPECT_EQ(o[10], 250);
  EXPECT_EQ(o[11], 255);
  EXPECT_LT(o[20], 249);  // mixed with the 100s around it
  EXPECT_LT(o[21], 249);
  EXPECT_GE(o[20], 100);
}

TEST(JointBilateralFilter, OddWidthLeavesTheLastColumnZero) {
  Planes p(7, 33, 13, 20, 200);
  Mat dst(7, 33, 0);
  memset(dst.data, 77, 7 * 33);
  ASSERT_EQ(RunFilter(nullptr, p, dst, 5), 0);
  for (int32_t y = 0; y < 7; ++y) {
    EXPECT_EQ(dst.data[y * dst.step + 32], 0);
    EXPECT_NE(dst.data[y * dst.step + 31], 0);
  }
}

// The output plane's rows are 16 x ceil(w / 16) bytes; a dst with a wider step keeps the bytes
// past them instead of receiving the next output row's start.
TEST(JointBilateralFilter, WideDstStepKeepsBytesPastTheOutputRow) {
  Planes p(6, 20, 14, 20, 200);
  std::vector<uint8_t> bytes(6 * 40, 66);
  Mat dst(6, 20, 0, bytes.data());
  dst.step = 40;
  ASSERT_EQ(RunFilter(nullptr, p, dst, 5), 0);
  for (int32_t y = 0; y < 6; ++y) {
    for (int32_t x = 20; x < 32; ++x) EXPECT_EQ(bytes[y * 40 + x], 0);  // zeroed output columns
    for (int32_t x = 32; x < 40; ++x) EXPECT_EQ(bytes[y * 40 + x], 66);
  }
}

TEST(JointBilateralFilter, NonPositiveSigmasAreOne) {
  Planes p(10, 24, 15, 5, 245);
  Mat a(10, 24, 0), b(10, 24, 0);
  ASSERT_EQ(RunFilter(nullptr, p, a, 7, 0.0, -3.0), 0);
  ASSERT_EQ(RunFilter(nullptr, p, b, 7, 1.0, 1.0), 0);
  EXPECT_EQ(FirstMismatch(a, b), "");
}

// The vector kernel equals the scalar reference on every row of random planes with zeros and
// saturated values mixed in, for widths around the 8- and 16-column blocks.
TEST(JointBilateralRows, VectorEqualsReference) {
  struct Case {
    int32_t h, w, d;
    double ss;
  } cases[] = {{9, 17, 5, 16},   {14, 23, 27, 16}, {20, 32, 31, 10},
               {16, 40, 15, 16}, {10, 48, 19, 16}, {5, 18, 11, 6}};
  for (const Case& c : cases) {
    Planes p(c.h, c.w, static_cast<uint32_t>(c.w * 31 + c.d));
    // Sparse zeros and highs so that every rule of the pair walk occurs.
    for (int32_t i = 0; i < c.h * c.w; i += 3) p.src.data[i] = 0;
    for (int32_t i = 1; i < c.h * c.w; i += 7) p.src.data[i] = 252;
    Prepared pr(p, c.d, 16.0, c.ss);
    Mat a = ZeroedOut(c.h, c.w), b = ZeroedOut(c.h, c.w);
    const uint64_t rows = JointBilateralRowRange(0, c.h);
    JointBilateralRows(rows, a, c.w, pr.padded[0], pr.padded[1], pr.padded[2], pr.padded[3],
                       pr.g.rx, pr.g.ry, pr.centre, pr.colour, 250);
    ref::JointBilateralRows(rows, b, c.w, pr.padded[0], pr.padded[1], pr.padded[2], pr.padded[3],
                            pr.g.rx, pr.g.ry, pr.centre, pr.colour, 250);
    EXPECT_EQ(FirstMismatch(a, b), "") << c.w << " x " << c.h << " window " << c.d;
  }
}

// The vector kernel against the reference for one prepared case; empty when they agree.
static std::string VectorAgainstReference(Prepared& pr, int32_t h, int32_t w) {
  Mat a = ZeroedOut(h, w), b = ZeroedOut(h, w);
  const uint64_t rows = JointBilateralRowRange(0, h);
  JointBilateralRows(rows, a, w, pr.padded[0], pr.padded[1], pr.padded[2],
                     pr.padded[3], pr.g.rx, pr.g.ry, pr.centre, pr.colour, 250);
  ref::JointBilateralRows(rows, b, w, pr.padded[0], pr.padded[1], pr.padded[2],
                          pr.padded[3], pr.g.rx, pr.g.ry, pr.centre, pr.colour, 250);
  return FirstMismatch(a, b);
}

// The colour weights are looked up from byte tables when they end before distance 64 (sigma 8)
// or 128 (sigma 16), and lane by lane otherwise (sigma 60); guides of full and of narrow range
// (near guides weigh most pixels of a window), and windows whose weighted rows span odd and even
// numbers of 8-column steps: the vector kernel still equals the reference.
TEST(JointBilateralRows, VectorEqualsReferenceForEachColourTableForm) {
  struct Case {
    int32_t h, w, d;
    double ss;
  } cases[] = {{9, 17, 5, 16},  {14, 23, 27, 16}, {20, 32, 31, 10}, {10, 48, 19, 16},
               {12, 37, 27, 8}, {7, 21, 3, 2},    {15, 29, 27, 2}};
  const double colourSigmas[] = {8.0, 16.0, 60.0};
  const int guideRanges[][2] = {{0, 255}, {100, 140}};
  for (const Case& c : cases) {
    for (double sc : colourSigmas) {
      for (const auto& range : guideRanges) {
        Planes p(c.h, c.w, static_cast<uint32_t>(c.w * 31 + c.d));
        for (Mat* g : {&p.g0, &p.g1, &p.g2})
          FillRandom(*g, static_cast<uint32_t>(g->data[0] + c.d), range[0], range[1]);
        for (int32_t i = 0; i < c.h * c.w; i += 3) p.src.data[i] = 0;
        for (int32_t i = 1; i < c.h * c.w; i += 7) p.src.data[i] = 252;
        Prepared pr(p, c.d, sc, c.ss);
        EXPECT_EQ(VectorAgainstReference(pr, c.h, c.w), "")
            << c.w << " x " << c.h << " window " << c.d << " colour sigma " << sc << " guides "
            << range[0] << ".." << range[1];
      }
    }
  }
}

// Colour tables whose last weight sits either side of the 64- and 128-entry byte tables, under
// distances 0 .. 255 from one guide (the others 0): a weight at distance 64 or 128 must not be
// lost, nor a saturated distance pick up a weight.
TEST(JointBilateralRows, ColourTablesEndingAtTheByteTableEdges) {
  const int32_t h = 11, w = 40, d = 9;
  Planes p(h, w, 61, 1, 255);
  for (Mat* g : {&p.g1, &p.g2}) memset(g->data, 0, static_cast<size_t>(h) * g->step);
  Prepared pr(p, d, 16.0, 16.0);
  for (int32_t used : {63, 64, 65, 127, 128, 129, 200}) {
    for (int32_t i = 0; i < 768; ++i)
      pr.colour[i] = i < used ? static_cast<uint16_t>(32767 - 97 * i) : 0;
    EXPECT_EQ(VectorAgainstReference(pr, h, w), "") << "weights up to distance " << used - 1;
  }
}

// Without settled zeros nothing depends on the band split: 1, 2 and 3 pool threads and the calling
// thread give the same bytes.
TEST(JointBilateralFilter, PoolThreadsAgreeWithoutZeros) {
  Planes p(23, 37, 17, 1, 255);
  Mat serial(23, 37, 0);
  ASSERT_EQ(RunFilter(nullptr, p, serial, 9), 0);
  for (int32_t threads : {1, 2, 3}) {
    kazBaseVer_1_1_91_kazThreadPool pool(threads, 0, "jbf", 0);
    Mat dst(23, 37, 0);
    ASSERT_EQ(RunFilter(&pool, p, dst, 9), 0);
    EXPECT_EQ(FirstMismatch(dst, serial), "") << threads << " threads";
  }
}

// With zeros the band's first row compares with itself instead of the row above: the pooled result
// is exactly the reference run band by band over rows H i / n .. H (i + 1) / n, and the first row
// of a band does differ from the single-band run where the row above is not settled.
TEST(JointBilateralFilter, BandFirstRowsFollowTheSplit) {
  const int32_t h = 30, w = 40;
  Planes p(h, w, 23);
  // A zero field whose rows above 10 sit next to a bright column, so that the zero pixels of row 9
  // are filtered to non-zero values while row 10 is settled only when it starts a band.
  memset(p.src.data, 0, static_cast<size_t>(h) * p.src.step);
  for (int32_t y = 0; y < 10; ++y) p.src.data[y * p.src.step + 3] = 200;
  for (Mat* g : {&p.g0, &p.g1, &p.g2}) memset(g->data, 60, static_cast<size_t>(h) * w);
  Prepared pr(p, 9, 16.0, 16.0);
  for (int32_t threads : {2, 3}) {
    kazBaseVer_1_1_91_kazThreadPool pool(threads, 0, "jbf", 0);
    Mat dst(h, w, 0);
    ASSERT_EQ(RunFilter(&pool, p, dst, 9), 0);
    const int32_t n = pool.kazGetParallelNum();
    Mat expect = ZeroedOut(h, w);
    for (int32_t i = 0; i < n; ++i) {
      ref::JointBilateralRows(JointBilateralRowRange(h * i / n, h * (i + 1) / n), expect, w,
                              pr.padded[0], pr.padded[1], pr.padded[2], pr.padded[3], pr.g.rx,
                              pr.g.ry, pr.centre, pr.colour, 250);
    }
    EXPECT_EQ(FirstMismatch(dst.data, dst.step, expect.data, expect.step, w, h), "") << n;
  }
  Mat one = ZeroedOut(h, w), split = ZeroedOut(h, w);
  ref::JointBilateralRows(JointBilateralRowRange(0, h), one, w, pr.padded[0], pr.padded[1],
                          pr.padded[2], pr.padded[3], pr.g.rx, pr.g.ry, pr.centre, pr.colour, 250);
  ref::JointBilateralRows(JointBilateralRowRange(0, 10), split, w, pr.padded[0], pr.padded[1],
                          pr.padded[2], pr.padded[3], pr.g.rx, pr.g.ry, pr.centre, pr.colour, 250);
  ref::JointBilateralRows(JointBilateralRowRange(10, h), split, w, pr.padded[0], pr.padded[1],
                          pr.padded[2], pr.padded[3], pr.g.rx, pr.g.ry, pr.centre, pr.colour, 250);
  EXPECT_NE(memcmp(one.data + 10 * one.step, split.data + 10 * split.step, w), 0);
  EXPECT_EQ(memcmp(one.data, split.data, 10 * one.step), 0);
}

TEST(JointBilateralFilter, BandsOfFiveRowsOnTwoTasks) {
  EXPECT_EQ(BatchBandStart(5, 1, 2), 2);  // bands 0..1 and 2..4
  Planes p(5, 24, 29, 1, 255);
  kazBaseVer_1_1_91_kazThreadPool pool(2, 0, "jbf", 0);
  Mat a(5, 24, 0), b(5, 24, 0);
  ASSERT_EQ(RunFilter(&pool, p, a, 7), 0);
  ASSERT_EQ(RunFilter(nullptr, p, b, 7), 0);
  EXPECT_EQ(FirstMismatch(a, b), "");
}

TEST(JointBilateralFilter, RefusalsLeaveDstUntouched) {
  Planes p(8, 20, 31);
  Mat dst(8, 20, 0);
  memset(dst.data, 42, 160);
  Mat small(8, 19, 0), empty;
  EXPECT_EQ(RunFilter(nullptr, p, dst, 5, 16, 16, 250, 0),
            3);  // code 0: the margins stay unwritten
  EXPECT_EQ(RunFilter(nullptr, p, dst, 5, 16, 16, 250, 7), 3);
  EXPECT_EQ(jointBilateralFilter_8u_neon_rgb(nullptr, p.src, small, p.g1, p.g2, dst, 5, 5, 16, 16,
                                             4, 250),
            3);
  EXPECT_EQ(jointBilateralFilter_8u_neon_rgb(nullptr, p.src, p.g0, p.g1, empty, dst, 5, 5, 16, 16,
                                             4, 250),
            3);
  EXPECT_EQ(RunFilter(nullptr, p, dst, -5), 3);
  for (int i = 0; i < 160; ++i) ASSERT_EQ(dst.data[i], 42);
}

// Planes too large for a buffer: the padding fails before any source byte is read, 5 is reported
// and dst keeps its bytes.
TEST(JointBilateralFilter, UnallocatablePlanesReport5) {
  uint8_t tiny[64] = {};
  const int32_t rows = 3, cols = 1 << 30;
  Mat src(rows, cols, 0, tiny), g(rows, cols, 0, tiny), dst(rows, cols, 0, tiny + 32);
  memset(tiny + 32, 9, 32);
  EXPECT_EQ(jointBilateralFilter_8u_neon_rgb(nullptr, src, g, g, g, dst, 5, 5, 16, 16, 4, 250), 5);
  for (int i = 32; i < 64; ++i) EXPECT_EQ(tiny[i], 9);
}

// ---- Variants ----

TEST(JointBilateralRowsGroup, EqualsFourBandsAndSurvivesAFailedPool) {
  const int32_t h = 21, w = 30;
  Planes p(h, w, 37);
  for (int32_t i = 0; i < h * w; i += 5) p.src.data[i] = 0;
  Prepared pr(p, 7, 16.0, 16.0);
  // q = (21 / 4 + 1) & ~1 = 6: bands 0..5, 6..11, 12..17, 18..20.
  Mat expect = ZeroedOut(h, w);
  const int32_t starts[5] = {0, 6, 12, 18, 21};
  for (int k = 0; k < 4; ++k)
    ref::JointBilateralRows(JointBilateralRowRange(starts[k], starts[k + 1]), expect, w,
                            pr.padded[0], pr.padded[1], pr.padded[2], pr.padded[3], pr.g.rx,
                            pr.g.ry, pr.centre, pr.colour, 250);
  for (int fail : {0, 1}) {
    kazPlatformFailNthThreadStart(fail);
    Mat out = ZeroedOut(h, w);
    EXPECT_EQ(JointBilateralRowsGroup(0, h, out, w, pr.padded[0], pr.padded[1], pr.padded[2],
                                      pr.padded[3], pr.g.rx, pr.g.ry, pr.centre, pr.colour, 250),
              0);
    kazPlatformFailNthThreadStart(0);
    EXPECT_EQ(FirstMismatch(out, expect), "") << "failed start " << fail;
  }
  // Five rows: q = 2 would start the third and fourth bands past the range; they stay inside.
  Mat out = ZeroedOut(h, w);
  EXPECT_EQ(JointBilateralRowsGroup(3, 8, out, w, pr.padded[0], pr.padded[1], pr.padded[2],
                                    pr.padded[3], pr.g.rx, pr.g.ry, pr.centre, pr.colour, 250),
            0);
  for (int32_t y = 0; y < h; ++y) {
    bool any = false;
    for (int32_t x = 0; x < w; ++x) any |= out.data[y * out.step + x] != 0;
    EXPECT_EQ(any, y >= 3 && y < 8) << y;
  }
}

// All pixels filtered (no value passes threshold1 = 256, every gradient reaches -1): the offset
// list's disc gives the filter's weights up to the 32768 centre entries, so within 1.
TEST(JointBilateralFilterOffsets, FilteredPixelsMatchTheFilterWithinOne) {
  Planes p(18, 29, 41, 1, 255);
  Mat a(18, 29, 0), b(18, 29, 0);
  ASSERT_EQ(JointBilateralFilterOffsets(p.src, p.g0, p.g1, p.g2, a, 9, 9, 4, 256, -1, 16, 16), 0);
  ASSERT_EQ(RunFilter(nullptr, p, b, 9, 16, 16, 256), 0);
  for (int32_t y = 0; y < 18; ++y) {
    for (int32_t x = 0; x < 28; ++x) {  // the filter leaves odd widths' last column 0
      ASSERT_NEAR(a.data[y * a.step + x], b.data[y * b.step + x], 1) << y << ", " << x;
    }
  }
}

// Every value passes threshold1 = -1 and every output stays within 8 of its source (sources
// 0..7), so blocks and tail columns are all copied.
TEST(JointBilateralFilterOffsets, CopyRuleCopiesBlocksAndTails) {
  Planes p(11, 37, 43, 0, 7);
  Mat dst(11, 37, 0);
  ASSERT_EQ(JointBilateralFilterOffsets(p.src, p.g0, p.g1, p.g2, dst, 5, 5, 4, -1, 300, 16, 16), 0);
  EXPECT_EQ(FirstMismatch(dst, p.src), "");
}

TEST(JointBilateralFilterOffsets, ConstantPlaneZeroWindowAndRefusals) {
  Planes p(12, 24, 47);
  memset(p.src.data, 90, 12 * 24);
  Mat dst(12, 24, 0);
  ASSERT_EQ(JointBilateralFilterOffsets(p.src, p.g0, p.g1, p.g2, dst, 7, 7, 4, 256, -1, 16, 16), 0);
  for (int i = 0; i < 12 * 24; ++i) ASSERT_EQ(dst.data[i], 90);
  Planes q(12, 24, 48);
  EXPECT_EQ(JointBilateralFilterOffsets(q.src, q.g0, q.g1, q.g2, dst, 0, 7, 4, 0, 0, 16, 16), 3);
  EXPECT_EQ(FirstMismatch(dst, q.src), "");
  EXPECT_EQ(JointBilateralFilterOffsets(q.src, q.g0, q.g1, q.g2, dst, 7, 7, 9, 0, 0, 16, 16), 3);
}

TEST(JointBilateralFilterFloat, HandComputedImpulse) {
  // A 255 impulse at (2, 2) of a 5 x 5 plane, constant guide, 3 x 3 window, sigmas 1: the disc of
  // radius 1 holds the centre (weight 1) and four neighbours (exp(-0.5) = 0.60653).
  Mat src(5, 5, 0), guide(5, 5, 0), dst(5, 5, 0);
  memset(src.data, 0, 25);
  memset(guide.data, 50, 25);
  src.data[2 * 5 + 2] = 255;
  ASSERT_EQ(JointBilateralFilterFloat(src, guide, dst, 3, 3, 4, 1.0, 1.0), 0);
  EXPECT_EQ(dst.data[2 * 5 + 2], 74);  // 255 / 3.42612 = 74.43
  EXPECT_EQ(dst.data[2 * 5 + 1], 45);  // 0.60653 x 255 / 3.42612 = 45.14
  EXPECT_EQ(dst.data[1 * 5 + 1], 0);   // the impulse is a corner of its window: outside the disc
  EXPECT_EQ(dst.data[0], 0);
}

TEST(JointBilateralFilterFloat, ConstantZeroWindowAndRefusals) {
  Mat src(9, 13, 0), guide(9, 13, 0), dst(9, 13, 0);
  memset(src.data, 123, 9 * 13);
  FillRandom(guide, 51);
  ASSERT_EQ(JointBilateralFilterFloat(src, guide, dst, 5, 4, 4, 20.0, 3.0), 0);
  for (int i = 0; i < 9 * 13; ++i) ASSERT_EQ(dst.data[i], 123);
  Mat other(9, 13, 0);
  FillRandom(other, 52);
  EXPECT_EQ(JointBilateralFilterFloat(other, guide, dst, 0, 4, 4, 20.0, 3.0), 3);
  EXPECT_EQ(FirstMismatch(dst, other), "");
  Mat small(8, 13, 0);
  EXPECT_EQ(JointBilateralFilterFloat(src, small, dst, 5, 5, 4, 20.0, 3.0), 3);
  EXPECT_EQ(JointBilateralFilterFloat(src, guide, dst, 1, 1, 4, 20.0, 3.0), 0);
  EXPECT_EQ(FirstMismatch(dst, src), "");  // a 1 x 1 window is the source itself
}
