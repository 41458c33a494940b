// labeling_v1_test.cpp: 4/8-connectivity labelling into 16-bit label images: final labels,
// counts and boxes against a flood fill on 0/255 masks (all builds) and the partition against
// OpenCV (native only), the value rules on multi-valued masks, removal by size, refusals, label
// exhaustion and allocation failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "base/kaz_alloc.h"
#include "src/imgproc/kaz_labeling_v1.h"
#include "tests/imgproc/labeling_fixtures.h"
#include "tests/imgproc/plane_image.h"
#include "tests/util/test_data.h"

#if KAZ_HAVE_ORACLES
#include <opencv2/imgproc.hpp>
#endif

using kaztest::LabelMask;
using kaztest::PlaneImage;

namespace {

TEST(kazLabeling, BinaryMasksMatchFloodFill) {
  SCOPED_TRACE(kaztest::Seed());
  std::mt19937 rng(kaztest::Seed());
  for (int w : {1, 2, 8, 15, 16, 17, 18, 31, 32, 33, 47}) {
    for (int h : {1, 2, 5, 23}) {
      for (int density : {10, 50, 90}) {
        LabelMask m(w, h);
        m.Random(rng, density);
        for (int conn : {4, 8}) {
          SCOPED_TRACE(testing::Message() << w << "x" << h << " density " << density << " conn "
                                          << conn);
          const kaztest::Components want = kaztest::FloodFill(m, conn);
          ASSERT_EQ(kazLabeling(m.src.img(), m.label.img(), conn), 0);
          ASSERT_EQ(m.Labels(), want.label);

          // The workspace forms: provisional labels mapped through parent give the same, with
          // the counts (and boxes) of every final region.
          kazLabelingWorkspace* ws = kazLabelingWorkspaceCreate();
          ASSERT_NE(ws, nullptr);
          for (bool boxes : {false, true}) {
            m.ClearLabels(0xEE);
            ASSERT_EQ(boxes ? kazLabelingWithBoxes(m.src.img(), m.label.img(), conn, ws)
                            : kazLabelingWithWorkspace(m.src.img(), m.label.img(), conn, ws),
                      0);
            ASSERT_EQ(ws->counts[0], want.boxes.size() + 1);
            for (size_t k = 0; k < want.boxes.size(); ++k) {
              ASSERT_EQ(ws->counts[k + 1], static_cast<uint32_t>(want.boxes[k].count)) << k;
              if (!boxes) continue;
              const kazLabelBox& b = ws->boxes[k + 1];
              ASSERT_EQ((kaztest::Box{b.minX, b.minY, b.maxX, b.maxY, want.boxes[k].count}),
                        want.boxes[k])
                  << k;
            }
            ASSERT_EQ(kazLabelingApplyMap(m.label.img(), ws), 0);
            ASSERT_EQ(m.Labels(), want.label);
          }
          kazLabelingWorkspaceFree(ws);
        }
      }
    }
  }
}

TEST(kazLabeling, WorkedCases) {
  // No foreground: all zero, and a workspace holds counts[0] = 1.
  LabelMask empty(30, 7);
  kazLabelingWorkspace* ws = kazLabelingWorkspaceCreate();
  ASSERT_NE(ws, nullptr);
  ASSERT_EQ(kazLabelingWithWorkspace(empty.src.img(), empty.label.img(), 8, ws), 0);
  EXPECT_EQ(ws->counts[0], 1u);
  EXPECT_EQ(ws->next, 1);
  ASSERT_EQ(kazLabeling(empty.src.img(), empty.label.img(), 4), 0);
  EXPECT_EQ(empty.Labels(), std::vector<int>(30 * 7, 0));

  // Two squares: the one whose top-left pixel comes first in raster order is 1.
  LabelMask squares(40, 20);
  squares.Rect(25, 2, 4, 4);   // 16 pixels, first at (25, 2)
  squares.Rect(3, 5, 6, 5);    // 30 pixels
  ASSERT_EQ(kazLabelingWithWorkspace(squares.src.img(), squares.label.img(), 4, ws), 0);
  EXPECT_EQ(ws->counts[0], 3u);
  EXPECT_EQ(ws->counts[1], 16u);
  EXPECT_EQ(ws->counts[2], 30u);
  ASSERT_EQ(kazLabelingApplyMap(squares.label.img(), ws), 0);
  EXPECT_EQ(squares.Label(25, 2), 1);
  EXPECT_EQ(squares.Label(3, 5), 2);

  // Diagonal contact joins with 8-connectivity only, at the left border too (the first column
  // looks at its upper-right neighbour).
  const struct {
    int x0, y0, x1, y1;
  } kDiagonals[] = {{5, 3, 6, 4}, {1, 3, 0, 4}, {16, 2, 17, 3}, {40, 8, 39, 9}};
  for (const auto& d : kDiagonals) {
    LabelMask m(41, 12);
    m.Set(d.x0, d.y0);
    m.Set(d.x1, d.y1);
    for (int conn : {4, 8}) {
      ASSERT_EQ(kazLabeling(m.src.img(), m.label.img(), conn), 0);
      EXPECT_EQ(m.Label(d.x1, d.y1), conn == 8 ? 1 : 2) << d.x0 << "," << d.y0 << " " << conn;
    }
  }
  kazLabelingWorkspaceFree(ws);
}

TEST(kazLabeling, ValueRules) {
  // Side by side, 100 and 200 are two regions; the direct rule joins equal values only.
  LabelMask pair(20, 3);
  pair.Set(4, 1, 100);
  pair.Set(5, 1, 200);
  for (int conn : {4, 8}) {
    ASSERT_EQ(kazLabeling(pair.src.img(), pair.label.img(), conn), 0);
    EXPECT_EQ(pair.Label(4, 1), 1);
    EXPECT_EQ(pair.Label(5, 1), 2);
  }
  // Eight 255 pixels at x = 1..8 under pixels of value 100 take one run decision, which joins
  // any non-zero region above; a single 255 under a 100 does not join it.
  LabelMask run(20, 2);
  for (int x = 1; x <= 8; ++x) {
    run.Set(x, 0, 100);
    run.Set(x, 1, 255);
  }
  run.Set(12, 0, 100);
  run.Set(12, 1, 255);
  for (int conn : {4, 8}) {
    ASSERT_EQ(kazLabeling(run.src.img(), run.label.img(), conn), 0);
    for (int x = 1; x <= 8; ++x) EXPECT_EQ(run.Label(x, 1), 1) << conn;
    EXPECT_EQ(run.Label(12, 0), 2);
    EXPECT_EQ(run.Label(12, 1), 3) << conn;
  }
  // Diagonal neighbours join whatever their value.
  LabelMask diag(20, 3);
  diag.Set(6, 0, 100);
  diag.Set(7, 1, 200);
  ASSERT_EQ(kazLabeling(diag.src.img(), diag.label.img(), 8), 0);
  EXPECT_EQ(diag.Label(7, 1), 1);
}

TEST(kazLabeling, RemovalBySize) {
  LabelMask m(30, 20);
  m.Rect(2, 1, 5, 1);     // 5 pixels, label 1
  m.Rect(10, 5, 10, 5);   // 50 pixels, label 2
  m.Rect(2, 15, 4, 3);    // 12 pixels, label 3
  kazLabelingWorkspace* ws = kazLabelingWorkspaceCreate();
  ASSERT_NE(ws, nullptr);
  ASSERT_EQ(kazLabelingWithWorkspace(m.src.img(), m.label.img(), 8, ws), 0);
  ASSERT_EQ(kazLabelingRemoveSmaller(ws, 10), 0);
  ASSERT_EQ(kazLabelingApplyMap(m.label.img(), ws), 0);
  EXPECT_EQ(m.Label(2, 1), 0);
  EXPECT_EQ(m.Label(12, 7), 2);  // numbering keeps its gaps
  EXPECT_EQ(m.Label(3, 16), 3);

  ASSERT_EQ(kazLabelingWithWorkspace(m.src.img(), m.label.img(), 8, ws), 0);
  ASSERT_EQ(kazLabelingRemoveLarger(ws, 12), 0);  // 50 > 12; 12 is not larger
  ASSERT_EQ(kazLabelingApplyMap(m.label.img(), ws), 0);
  EXPECT_EQ(m.Label(2, 1), 1);
  EXPECT_EQ(m.Label(12, 7), 0);
  EXPECT_EQ(m.Label(3, 16), 3);

  EXPECT_EQ(kazLabelingRemoveSmaller(nullptr, 1), 3);
  EXPECT_EQ(kazLabelingRemoveLarger(nullptr, 1), 3);
  kazLabelingWorkspaceFree(ws);
}

TEST(kazLabeling, Refusals) {
  LabelMask m(8, 8);
  m.Set(1, 1);
  PlaneImage grey(9, 8, 8), shortLabel(24, 8, 7);
  kazLabelingWorkspace* ws = kazLabelingWorkspaceCreate();
  ASSERT_NE(ws, nullptr);
  m.ClearLabels(0x33);
  EXPECT_EQ(kazLabeling(m.src.img(), m.label.img(), 6), 4);
  EXPECT_EQ(kazLabeling(m.src.img(), nullptr, 6), 4);  // connectivity first
  EXPECT_EQ(kazLabeling(m.src.img(), grey.img(), 8), 4);
  EXPECT_EQ(kazLabeling(m.src.img(), shortLabel.img(), 8), 3);
  EXPECT_EQ(kazLabeling(m.src.img(), nullptr, 8), 3);
  EXPECT_EQ(kazLabeling(nullptr, m.label.img(), 8), 3);
  EXPECT_EQ(kazLabelingWithWorkspace(m.src.img(), m.label.img(), 8, nullptr), 3);
  EXPECT_EQ(kazLabelingWithBoxes(m.src.img(), m.label.img(), 4, nullptr), 3);
  EXPECT_EQ(kazLabelingWithBoxes(m.src.img(), grey.img(), 5, ws), 4);
  KAZ_IMAGE narrow = *m.src.img();
  narrow.stride[0] = 7;  // rows are read 8 bytes apart: the plane must hold them
  EXPECT_EQ(kazLabeling(&narrow, m.label.img(), 8), 3);
  for (int y = 0; y < 8; ++y) EXPECT_TRUE(m.label.RowAll(0, y, 0x33));
  EXPECT_EQ(kazLabelingApplyMap(nullptr, ws), 3);
  EXPECT_EQ(kazLabelingApplyMap(m.label.img(), nullptr), 3);
  EXPECT_EQ(kazLabelingApplyMap(grey.img(), ws), 3);
  EXPECT_EQ(kazLabelingWorkspaceFree(nullptr), 3);
  EXPECT_EQ(kazLabelingWorkspaceFree(ws), 0);
}

TEST(kazLabeling, RunningOutOfLabelsFails) {
  // Isolated pixels every other row and column: one label each. 256 x 255 of them fit the
  // 65534 provisional labels; 256 x 256 do not.
  for (int rows : {255, 256}) {
    LabelMask m(512, 2 * rows);
    for (int y = 0; y < 2 * rows; y += 2)
      for (int x = 0; x < 512; x += 2) m.Set(x, y);
    kazLabelingWorkspace* ws = kazLabelingWorkspaceCreate();
    ASSERT_NE(ws, nullptr);
    const int32_t ret = kazLabelingWithWorkspace(m.src.img(), m.label.img(), 4, ws);
    if (rows == 255) {
      ASSERT_EQ(ret, 0);
      EXPECT_EQ(ws->counts[0], 256u * 255u + 1u);
      EXPECT_EQ(ws->next, 256 * 255 + 1);
    } else {
      ASSERT_EQ(ret, 5);
      EXPECT_EQ(ws->counts[0], 1u);
      EXPECT_EQ(m.Labels(), std::vector<int>(512 * 512, 0));
      EXPECT_EQ(kazLabeling(m.src.img(), m.label.img(), 8), 5);
    }
    kazLabelingWorkspaceFree(ws);
  }
}

TEST(kazLabeling, AllocationFailures) {
  LabelMask m(20, 10);
  m.Rect(2, 2, 5, 5);
  for (int nth = 1; nth <= 2; ++nth) {
    m.ClearLabels(0x44);
    kazAllocFailNth(nth);
    EXPECT_EQ(kazLabeling(m.src.img(), m.label.img(), 8), 5) << nth;
    kazAllocFailNth(0);
    for (int y = 0; y < 10; ++y) EXPECT_TRUE(m.label.RowAll(0, y, 0x44));
  }
  for (int nth = 1; nth <= 4; ++nth) {
    kazAllocFailNth(nth);
    EXPECT_EQ(kazLabelingWorkspaceCreate(), nullptr) << nth;
    kazAllocFailNth(0);
  }
}

#if KAZ_HAVE_ORACLES
// On 0/255 masks the partition equals OpenCV's connected components of the same connectivity
// (both number regions by their first pixel in raster order).
TEST(kazLabeling, MatchesOpenCvConnectedComponents) {
  std::mt19937 rng(kaztest::Seed());
  for (int density : {30, 55, 70}) {
    LabelMask m(131, 97);
    m.Random(rng, density);
    for (int conn : {4, 8}) {
      ASSERT_EQ(kazLabeling(m.src.img(), m.label.img(), conn), 0);
      cv::Mat in(97, 131, CV_8UC1, m.src.row(0, 0), m.src.img()->stride[0]), cc;
      const int n = cv::connectedComponents(in, cc, conn, CV_32S);
      std::map<int, int> ours, theirs;
      for (int y = 0; y < 97; ++y)
        for (int x = 0; x < 131; ++x) {
          const int a = m.Label(x, y), b = cc.at<int32_t>(y, x);
          ASSERT_EQ(a == 0, b == 0);
          if (a == 0) continue;
          ASSERT_EQ(ours.emplace(a, b).first->second, b) << x << "," << y;
          ASSERT_EQ(theirs.emplace(b, a).first->second, a) << x << "," << y;
        }
      EXPECT_EQ(static_cast<int>(ours.size()) + 1, n) << conn;
    }
  }
}
#endif

}  // namespace
