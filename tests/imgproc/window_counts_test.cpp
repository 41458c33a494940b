// window_counts_test.cpp: window value counts, box dilation and the streaming count context
// against a brute-force replicated-border count, the worked cases, refusals, allocation
// failures, and the NEON count kernels against their references.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "base/kaz_alloc.h"
#include "src/imgproc/box_rows.h"
#include "src/imgproc/kaz_window_counts.h"
#include "tests/imgproc/plane_image.h"
#include "tests/util/test_data.h"

#if KAZ_HAVE_ORACLES
#include <opencv2/imgproc.hpp>
#endif

using kaztest::PlaneImage;

namespace {

// Sums the whole (2r + 1) x (2r + 1) window for each pixel and clamps each coordinate on its own,
// so an edge sample counts once for every window position beyond it. In the 1 x 5 shape with r = 2
// each window row reads its single pixel five times.
int BruteCount(const PlaneImage& img, int x, int y, int r, int value) {
  const int w = img.img()->width, h = img.img()->height;
  int n = 0;
  for (int dy = -r; dy <= r; ++dy)
    for (int dx = -r; dx <= r; ++dx)
      n += img.row(0, std::clamp(y + dy, 0, h - 1))[std::clamp(x + dx, 0, w - 1)] == value;
  return n;
}

// A sparse mask of 0, 7 and 255.
void SparseMask(PlaneImage& img, uint32_t seed) {
  std::mt19937 rng(seed);
  for (int y = 0; y < img.img()->height; ++y)
    for (int x = 0; x < img.img()->width; ++x) {
      // About one pixel in 16 becomes 255 and one in 16 becomes 7, so whichever of the two is
      // counted, the other is present as a value that must not match.
      const int k = static_cast<int>(rng() % 16);
      img.row(0, y)[x] = k == 0 ? 255 : (k == 1 ? 7 : 0);
    }
}

struct Shape {
  int w, h, r;
};
// Widths around the 8-column block; windows wider and taller than the image count replicated
// edge samples several times.
const Shape kShapes[] = {{1, 1, 0}, {1, 5, 2}, {7, 3, 1}, {8, 8, 3},  {9, 4, 0},
                         {17, 9, 4}, {5, 5, 20}, {33, 12, 2}, {40, 21, 7}};

TEST(kazBoxCountRows, CountsAndDilationMatchBruteForce) {
  SCOPED_TRACE(kaztest::Seed());
  for (const Shape& s : kShapes) {
    PlaneImage src(9, s.w, s.h, 3);
    SparseMask(src, kaztest::Seed() + s.w * 31 + s.h);
    for (int value : {255, 7}) {
      // 0xEE is none of 255, 7 and 40, so a dilated pixel the kernel failed to write cannot pass
      // for a result.
      PlaneImage counts(9, s.w, s.h, 1, 0xEE), dilated(9, s.w, s.h, 2, 0xEE);
      ASSERT_EQ(kazBoxCount(src.img(), counts.img(), s.r, value), 0);
      ASSERT_EQ(kazBoxDilate(src.img(), dilated.img(), s.r, value, 40), 0);
      for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
          const int n = BruteCount(src, x, y, s.r, value);
          // Counts are bytes that saturate. The 5 x 5 shape with r = 20 has 41 x 41 = 1681 samples
          // per window, so the brute count has to be capped before comparing.
          ASSERT_EQ(counts.row(0, y)[x], std::min(n, 255))
              << s.w << "x" << s.h << " r " << s.r << " at " << x << "," << y;
          ASSERT_EQ(dilated.row(0, y)[x], n > 0 ? value : 40);
        }
      // Strips give the same rows and leave the others alone.
      PlaneImage strips(9, s.w, s.h, 0, 0xEE);
      // The lower strip runs first, so its starting window has to be built from source rows above
      // a, with no help from an earlier call. A height of 1 gives a = 0, which makes the second
      // strip the empty range 0 to 0; that must still return 0.
      const int a = s.h / 2;
      ASSERT_EQ(kazBoxCountRows(src.img(), strips.img(), s.r, value, a, s.h), 0);
      for (int y = 0; y < a; ++y) ASSERT_TRUE(strips.RowAll(0, y, 0xEE));
      ASSERT_EQ(kazBoxCountRows(src.img(), strips.img(), s.r, value, 0, a), 0);
      for (int y = 0; y < s.h; ++y) ASSERT_TRUE(strips.RowEquals(0, y, counts));
    }
  }
}

TEST(kazBoxCount, WorkedCases) {
  // A value pixel in the corner with r = 2: replication repeats it above and to the left.
  PlaneImage corner(9, 10, 10), counts(9, 10, 10);
  corner.row(0, 0)[0] = 9;
  ASSERT_EQ(kazBoxCount(corner.img(), counts.img(), 2, 9), 0);
  // Columns -2, -1 and 0 all clamp to column 0, and rows do the same, so the corner pixel is
  // counted 3 x 3 = 9 times. At (2, 2) the window starts exactly on the corner and sees it once;
  // at (3, 3) it starts at 1 and misses it.
  EXPECT_EQ(counts.row(0, 0)[0], 9);
  EXPECT_EQ(counts.row(0, 2)[2], 1);
  EXPECT_EQ(counts.row(0, 3)[3], 0);

  // An all-value image with r = 8: 289 saturates to 255.
  PlaneImage full(9, 20, 20, 0, 200), sat(9, 20, 20);
  ASSERT_EQ(kazBoxCount(full.img(), sat.img(), 8, 200), 0);
  for (int y = 0; y < 20; ++y) EXPECT_TRUE(sat.RowAll(0, y, 255));

  // No value: counts 0, dilation all background; a value above 255 never matches.
  PlaneImage none(9, 12, 6, 0, 3), zero(9, 12, 6, 0, 1), bg(9, 12, 6);
  ASSERT_EQ(kazBoxCount(none.img(), zero.img(), 2, 4), 0);
  // 3 + 256 has the low byte 3, the value of every pixel here. Comparing after narrowing to a byte
  // would therefore turn the whole output to foreground instead of the background 17.
  ASSERT_EQ(kazBoxDilate(none.img(), bg.img(), 2, 3 + 256, 17), 0);
  for (int y = 0; y < 6; ++y) EXPECT_TRUE(zero.RowAll(0, y, 0) && bg.RowAll(0, y, 17));

  // One pixel dilates to its square, cut at the border; the zero-background form writes 0.
  PlaneImage dot(9, 11, 9), sq(9, 11, 9, 0, 0xEE);
  dot.row(0, 2)[9] = 255;
  ASSERT_EQ(kazBoxDilateZero(dot.img(), sq.img(), 3, 255), 0);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 11; ++x) {
      // The dot sits at x = 9, y = 2. With r = 3 it reaches rows -1 to 5 and columns 6 to 12,
      // which the image cuts to rows 0 to 5 and columns 6 to 10.
      const bool in = y <= 5 && x >= 6;
      ASSERT_EQ(sq.row(0, y)[x], in ? 255 : 0) << x << "," << y;
    }
  PlaneImage part(9, 11, 9, 0, 0xEE);
  // The range is half open, rows 4 to 6. The dot's own row 2 lies outside it, yet rows 4 and 5
  // must still be marked because their windows reach up to it.
  ASSERT_EQ(kazBoxDilateZeroRows(dot.img(), part.img(), 3, 255, 4, 7), 0);
  for (int y = 0; y < 9; ++y) {
    if (y >= 4 && y < 7)
      EXPECT_TRUE(part.RowEquals(0, y, sq)) << y;
    else
      EXPECT_TRUE(part.RowAll(0, y, 0xEE)) << y;
  }
  // The plane kernel behind the dilations.
  PlaneImage plane(9, 11, 9, 0, 0xEE);
  // This form takes bare pointers: width 11, height 9 and source stride 11, then the output with
  // its stride, radius 3, value 255, background 0 and rows 0 to 9.
  ASSERT_EQ(kazBoxDilatePlane(dot.row(0, 0), 11, 9, 11, plane.row(0, 0), 11, 3, 255, 0, 0, 9), 0);
  for (int y = 0; y < 9; ++y) EXPECT_TRUE(plane.RowEquals(0, y, sq));
}

TEST(kazBoxCount, RefusalsAndMissingMemory) {
  PlaneImage a(9, 8, 8), b(9, 8, 8), c(9, 8, 9), u(24, 8, 8);
  EXPECT_EQ(kazBoxCount(nullptr, b.img(), 1, 0), 3);
  EXPECT_EQ(kazBoxCount(a.img(), c.img(), 1, 0), 3);
  // Passing the same image twice rules out a size or format mismatch, so the refusal comes from
  // the format itself.
  EXPECT_EQ(kazBoxCount(u.img(), u.img(), 1, 0), 3);
  EXPECT_EQ(kazBoxDilate(a.img(), u.img(), 1, 0, 0), 3);
  EXPECT_EQ(kazBoxCount(a.img(), b.img(), -1, 0), 3);
  EXPECT_EQ(kazBoxCount(a.img(), b.img(), 0x7FFFFFF0, 0), 3);  // no prefix row that large
  // A range that ends before it starts is refused, as is one that ends at 9 in an image of 8 rows.
  EXPECT_EQ(kazBoxCountRows(a.img(), b.img(), 1, 0, 3, 2), 3);
  EXPECT_EQ(kazBoxCountRows(a.img(), b.img(), 1, 0, 0, 9), 3);
  // A source stride of 7 is shorter than the width of 8, so rows would overlap.
  EXPECT_EQ(kazBoxDilatePlane(a.row(0, 0), 8, 8, 7, b.row(0, 0), 8, 1, 0, 0, 0, 8), 3);

  PlaneImage d(9, 8, 8, 0, 0x66);
  // The failure is armed anew before each call, and 0 disarms it afterwards so later tests can
  // allocate. Status 5 stands for missing memory, apart from 3 for refused arguments.
  kazAllocFailNth(1);
  EXPECT_EQ(kazBoxCount(a.img(), d.img(), 1, 0), 5);
  kazAllocFailNth(1);
  EXPECT_EQ(kazBoxDilate(a.img(), d.img(), 1, 0, 9), 5);
  kazAllocFailNth(0);
  // The fill is intact, so the allocation comes before the first output write and a failed call
  // leaves the destination as it was.
  for (int y = 0; y < 8; ++y) EXPECT_TRUE(d.RowAll(0, y, 0x66));
}

TEST(kazBoxCountCtx, StreamingEqualsRows) {
  for (const Shape& s : kShapes) {
    PlaneImage src(9, s.w, s.h, 1);
    SparseMask(src, kaztest::Seed() + 5 * s.w + s.h);
    // Starting a third of the way down makes the context build its first window from rows above
    // row0. A height of 21 gives rows 7 to 20.
    const int row0 = s.h / 3, row1 = s.h;
    PlaneImage rows(9, s.w, s.h, 0, 0xEE), run(9, s.w, s.h, 0, 0xEE), step(9, s.w, s.h, 0, 0xEE);
    ASSERT_EQ(kazBoxCountRows(src.img(), rows.img(), s.r, 255, row0, row1), 0);

    kazBoxCountCtx* ctx = kazBoxCountCreate(src.img(), s.r, 255, row0, row1);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(kazBoxCountRun(ctx, run.img()), 0);
    ASSERT_EQ(kazBoxCountDestroy(ctx), 0);

    // Update and its sparse form move the window alike; WriteRow then gives the row.
    kazBoxCountCtx* dense = kazBoxCountCreate(src.img(), s.r, 255, row0, row1);
    kazBoxCountCtx* sparse = kazBoxCountCreate(src.img(), s.r, 255, row0, row1);
    ASSERT_TRUE(dense && sparse);
    // Length of the prefix row in use: one entry per column of the widened row, plus one. For w =
    // 17 and r = 4 that is 26.
    const size_t used = static_cast<size_t>(s.w + 2 * s.r + 1);
    // Rows go in ascending order from row0, each once, since every update moves the window on from
    // the state the previous one left.
    for (int y = row0; y < row1; ++y) {
      const uint32_t* p1 = kazBoxCountUpdate(dense, y);
      const uint32_t* p2 = kazBoxCountUpdateSparse(sparse, y);
      ASSERT_TRUE(std::equal(p1, p1 + used, p2)) << y;
      ASSERT_EQ(kazBoxCountWriteRow(sparse, step.row(0, y)), 0);
    }
    kazBoxCountDestroy(dense);
    kazBoxCountDestroy(sparse);
    // Comparing from row 0 also covers the rows above row0, where all images must still hold 0xEE;
    // a run that wrote outside its range would show here.
    for (int y = 0; y < s.h; ++y) {
      ASSERT_TRUE(run.RowEquals(0, y, rows)) << y;
      ASSERT_TRUE(step.RowEquals(0, y, rows)) << y;
    }
  }
}

TEST(kazBoxCountCtx, RefusalsAndMissingMemory) {
  PlaneImage u(24, 8, 8), g(9, 8, 8), other(9, 9, 8);
  EXPECT_EQ(kazBoxCountCreate(u.img(), 1, 0, 0, 8), nullptr);
  EXPECT_EQ(kazBoxCountCreate(nullptr, 1, 0, 0, 8), nullptr);
  EXPECT_EQ(kazBoxCountCreate(g.img(), -1, 0, 0, 8), nullptr);
  EXPECT_EQ(kazBoxCountCreate(g.img(), 1, 0, 0, 9), nullptr);
  uint8_t row[8];
  EXPECT_EQ(kazBoxCountStep(nullptr, row, 0), 3);
  EXPECT_EQ(kazBoxCountUpdate(nullptr, 0), nullptr);
  EXPECT_EQ(kazBoxCountUpdateSparse(nullptr, 0), nullptr);
  EXPECT_EQ(kazBoxCountWriteRow(nullptr, row), 3);
  EXPECT_EQ(kazBoxCountRun(nullptr, g.img()), 3);
  EXPECT_EQ(kazBoxCountDestroy(nullptr), 3);
  kazBoxCountCtx* ctx = kazBoxCountCreate(g.img(), 1, 0, 0, 8);
  ASSERT_NE(ctx, nullptr);
  // The output is 9 wide against a source width of 8. The context survives both refusals and still
  // has to be destroyed.
  EXPECT_EQ(kazBoxCountRun(ctx, other.img()), 3);
  EXPECT_EQ(kazBoxCountStep(ctx, nullptr, 0), 3);
  kazBoxCountDestroy(ctx);
  // Creation makes two allocations, and a failure of either must come back as null.
  for (int nth = 1; nth <= 2; ++nth) {  // the context, then its prefix row
    kazAllocFailNth(nth);
    EXPECT_EQ(kazBoxCountCreate(g.img(), 1, 0, 0, 8), nullptr) << nth;
    kazAllocFailNth(0);
  }
}

TEST(BoxCountRows, SimdMatchesReference) {
  std::mt19937 rng(kaztest::Seed());
  for (int w : {1, 7, 8, 9, 16, 17, 23, 64}) {
    for (int r : {0, 1, 5}) {
      std::vector<uint8_t> a(w + 1), b(w + 1);
      // One element more than the width lets the kernels start at data() + 1, an offset address.
      for (size_t i = 0; i < a.size(); ++i) {
        a[i] = rng() % 5 == 0 ? 9 : 0;
        b[i] = rng() % 3 == 0 ? 9 : 1;
      }
      // Elements 1 to 8 are columns 0 to 7 as the kernels see them, so the first group of eight
      // holds no 9 in either row. For value 0 the same group in a matches throughout.
      if (w >= 16) std::fill(a.begin() + 1, a.begin() + 9, 0);  // one group without the value
      if (w >= 16) std::fill(b.begin() + 1, b.begin() + 9, 1);
      // The 100 entries past w + 2r + 1 are never meant to change. Whole vectors are compared, so
      // a vector store running past the end fails the test.
      const size_t n = static_cast<size_t>(w + 2 * r + 101);
      std::vector<uint32_t> p1(n, 3), p2(n, 3), p3(n, 3);
      // The prefix rows are not reset between values, so later passes start from uneven entries.
      // 300 fits no byte and must match nothing.
      for (int value : {9, 0, 300}) {
        kazBoxCountAccumulate(p1.data(), a.data() + 1, nullptr, w, r, value);
        ref::kazBoxCountAccumulate(p2.data(), a.data() + 1, nullptr, w, r, value);
        kazBoxCountAccumulateSparse(p3.data(), a.data() + 1, nullptr, w, r, value);
        kazBoxCountAccumulate(p1.data(), a.data() + 1, b.data() + 1, w, r, value);
        ref::kazBoxCountAccumulate(p2.data(), a.data() + 1, b.data() + 1, w, r, value);
        kazBoxCountAccumulateSparse(p3.data(), a.data() + 1, b.data() + 1, w, r, value);
        ASSERT_EQ(p1, p2) << w << " " << r << " " << value;
        ASSERT_EQ(p1, p3) << w << " " << r << " " << value;
      }
      // Outputs from a prefix row with counts up to several hundred.
      std::vector<uint32_t> p(n, 0);
      uint32_t c = 0;
      // Steps of 0 to 299 let even a one-column window, r = 0, fall on both sides of the 255
      // limit.
      for (size_t i = 1; i < n; ++i) p[i] = (c += rng() % 300);
      // Each pair starts from different fills, so a byte that both versions skip still compares
      // unequal.
      std::vector<uint8_t> o1(w, 1), o2(w, 2), d1(w, 1), d2(w, 2);
      kazBoxCountRow(p.data(), o1.data(), w, r);
      ref::kazBoxCountRow(p.data(), o2.data(), w, r);
      kazBoxDilateRow(p.data(), d1.data(), w, r, 200, 3);
      ref::kazBoxDilateRow(p.data(), d2.data(), w, r, 200, 3);
      ASSERT_EQ(o1, o2);
      ASSERT_EQ(d1, d2);
    }
  }
}

#if KAZ_HAVE_ORACLES
// Exact: OpenCV's unnormalised replicated-border box sum of (img == value), and a square dilation
// of that set.
TEST(kazBoxCount, MatchesOpenCv) {
  PlaneImage src(9, 53, 37), counts(9, 53, 37), dilated(9, 53, 37);
  SparseMask(src, kaztest::Seed());
  ASSERT_EQ(kazBoxCount(src.img(), counts.img(), 3, 255), 0);
  ASSERT_EQ(kazBoxDilate(src.img(), dilated.img(), 3, 255, 0), 0);
  cv::Mat in(37, 53, CV_8UC1, src.row(0, 0), src.img()->stride[0]);
  // The comparison yields 0 or 255; dividing by 255 leaves 0 or 1, so the unnormalised sum is a
  // count.
  cv::Mat set = (in == 255) / 255, sum, dil;
  // The 7 x 7 kernel is 2 * 3 + 1 on a side, and the 32-bit sum keeps OpenCV from saturating.
  cv::boxFilter(set, sum, CV_32S, cv::Size(7, 7), cv::Point(-1, -1), false, cv::BORDER_REPLICATE);
  cv::dilate(in == 255, dil, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(7, 7)),
             cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
  for (int y = 0; y < 37; ++y)
    for (int x = 0; x < 53; ++x) {
      ASSERT_EQ(counts.row(0, y)[x], std::min(sum.at<int32_t>(y, x), 255)) << x << "," << y;
      ASSERT_EQ(dilated.row(0, y)[x], dil.at<uint8_t>(y, x)) << x << "," << y;
    }
}
#endif

}  // namespace
