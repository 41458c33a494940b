// depth_edges_test.cpp: the depth edge utilities on small hand-made planes: window differences,
// the lowering next to darker rows (once per row, never below 0), and the edge pass: which
// pixels it lowers, the guide's veto by its own edge or by brightness, the resized guide, the
// 12-pixel margin and the plain copy of small planes.
#include <gtest/gtest.h>
#include <stdint.h>

#include <vector>

#include "refocus/depth_edges.h"
#include "tests/refocus/plane_fixtures.h"

namespace {

using fixtures::At8;
using fixtures::Fill;
using fixtures::SamePlane;

// A 5 x 5 patch (stride 5) with centre c at (2, 2) and everything else at `rest`.
std::vector<uint8_t> Patch(uint8_t c, uint8_t rest) {
  std::vector<uint8_t> p(25, rest);
  p[12] = c;
  return p;
}

// Depth with a vertical step: 200 left of column `edge`, 100 from it on.
void StepDepth(Mat& m, int32_t edge) {
  for (int32_t y = 0; y < m.rows; ++y)
    for (int32_t x = 0; x < m.cols; ++x) At8(m, y, x) = x < edge ? 200 : 100;
}

}  // namespace

TEST(WindowMaxAbsDiff, LargestDifferenceInTheWindow) {
  std::vector<uint8_t> p = Patch(100, 100);
  p[6] = 90;    // (1, 1)
  p[18] = 130;  // (3, 3)
  p[0] = 255;   // (0, 0): only in the radius-2 window
  EXPECT_EQ(WindowMaxAbsDiff(0, &p[12], 5), 0);
  EXPECT_EQ(WindowMaxAbsDiff(1, &p[12], 5), 30);
  EXPECT_EQ(WindowMaxAbsDiff(2, &p[12], 5), 155);
  EXPECT_EQ(WindowMaxAbsDiff(-1, &p[12], 5), 0);
}

TEST(DecrementOnDarkerRows, OneStepPerRowWithADarkerPixel) {
  struct Case {
    const char* what;
    std::vector<uint8_t> rowValues;  // the three rows of the radius-1 window, 3 values each
    uint8_t out, want;
  };
  const Case cases[] = {
      {"one row with 85", {100, 100, 100, 85, 100, 100, 100, 100, 100}, 15, 0},
      {"95 and 110 are not darker by more than 10", {95, 110, 95, 110, 100, 95, 110, 95, 110}, 15, 15},
      {"exactly 10 darker does not count", {90, 90, 90, 90, 100, 90, 90, 90, 90}, 77, 77},
      {"two darker pixels in a row count once", {100, 100, 100, 50, 100, 60, 100, 100, 100}, 90, 70},
      {"every row lowers it", {0, 100, 100, 100, 100, 1, 100, 2, 100}, 100, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint8_t out = c.out;
    EXPECT_EQ(DecrementOnDarkerRows(1, &c.rowValues[4], &out, 3, 10), 0);
    EXPECT_EQ(out, c.want);
  }
}

TEST(RefineDepthEdges, LowersDepthEdgesTheDarkGuideDoesNotShow) {
  const int32_t n = 30;
  Mat depth(n, n, 0);
  StepDepth(depth, 15);
  // Column 14 (200 beside 100) is an edge pixel; its 7 x 7 window holds 100 in every row, so it
  // drops 7 steps to 60, on the rows the 12-pixel margin leaves (12 .. 17). Column 15 (100)
  // sees an edge but nothing darker; column 13 sees no edge.
  Mat want(n, n, 0);
  StepDepth(want, 15);
  for (int32_t y = 12; y < n - 12; ++y) At8(want, y, 14) = 60;

  Mat flatGuide(n, n, 0), largeGuide(2 * n, 2 * n, 0);
  Fill(flatGuide, 100);
  Fill(largeGuide, 100);  // resized to depth's size first
  for (Mat* guide : {&flatGuide, &largeGuide}) {
    SCOPED_TRACE(testing::Message() << "guide " << guide->cols << " x " << guide->rows);
    Mat out(n, n, 0);
    Fill(out, 7);
    RefineDepthEdges(*guide, depth, out);
    EXPECT_TRUE(SamePlane(out, want));
  }

  // A guide of 150 or brighter, or one with the same edge, keeps every value.
  Mat bright(n, n, 0), sameEdge(n, n, 0);
  Fill(bright, 150);
  StepDepth(sameEdge, 15);
  for (Mat* guide : {&bright, &sameEdge}) {
    Mat out(n, n, 0);
    RefineDepthEdges(*guide, depth, out);
    EXPECT_TRUE(SamePlane(out, depth));
  }
}

TEST(RefineDepthEdges, SmallPlanesAreOnlyCopied) {
  // 24 x 24 has no pixel 12 inside every side; the resize refuses a 16-pixel-wide guide, which
  // leaves the plain copy too.
  for (int32_t n : {24, 16}) {
    SCOPED_TRACE(testing::Message() << n << " x " << n);
    Mat depth(n, n, 0), guide(n + 8, n + 8, 0), out(n, n, 0);
    StepDepth(depth, n / 2);
    Fill(guide, 0);
    Fill(out, 7);
    RefineDepthEdges(guide, depth, out);
    EXPECT_TRUE(SamePlane(out, depth));
  }
  // out of another shape than depth's is outside the contract: nothing written.
  Mat depth(30, 30, 0), guide(30, 30, 0), out(30, 31, 0);
  StepDepth(depth, 15);
  Fill(guide, 100);
  Fill(out, 7);
  RefineDepthEdges(guide, depth, out);
  for (int32_t y = 0; y < out.rows; ++y)
    for (int32_t x = 0; x < out.cols; ++x) ASSERT_EQ(At8(out, y, x), 7);
}
