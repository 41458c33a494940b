// labeling_parallel_test.cpp: the strip labelling on task-queue pools of 1 to 20 slots equals the
// single-thread labelling (labels, counts, boxes); strip layout, border merges, removal and the
// map over strips, refusals, per-strip label budgets, and images with fewer rows than strips.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "base/kaz_thread_pool.h"
#include "src/imgproc/kaz_labeling_parallel.h"
#include "tests/imgproc/labeling_fixtures.h"
#include "tests/util/test_data.h"

using kaztest::LabelMask;

namespace {

using Pool = kazBaseVer_1_1_91_kazThreadPool;

std::unique_ptr<Pool> MakePool(int threads, int mode = KAZ_WAIT_CONDITION) {
  return std::make_unique<Pool>(threads, mode, "kazLabelTest", 0);
}

TEST(kazLabelingParallel, EqualsSingleThreadOnEveryPool) {
  SCOPED_TRACE(kaztest::Seed());
  std::mt19937 rng(kaztest::Seed());
  for (int threads : {1, 2, 4, 16, 20}) {
    auto pool = MakePool(threads, threads == 4 ? KAZ_WAIT_SPIN : KAZ_WAIT_CONDITION);
    for (int h : {1, 3, 10, 37, 64}) {
      for (int w : {1, 17, 40}) {
        for (int density : {20, 60, 85}) {
          LabelMask m(w, h), single(w, h);
          m.Random(rng, density);
          single.CopySource(m);
          for (int conn : {4, 8}) {
            SCOPED_TRACE(testing::Message() << threads << " slots " << w << "x" << h << " "
                                            << density << "% conn " << conn);
            ASSERT_EQ(kazLabeling(m.src.img(), single.label.img(), conn), 0);
            m.ClearLabels(0xEE);
            ASSERT_EQ(kazLabelingParallel(m.src.img(), m.label.img(), conn, pool.get()), 0);
            ASSERT_EQ(m.Labels(), single.Labels());
          }
        }
      }
    }
  }
}

TEST(kazLabelingParallel, WorkspaceFormsEqualSingleThread) {
  std::mt19937 rng(kaztest::Seed() + 1);
  auto pool = MakePool(4);
  kazLabelingWorkspace* one = kazLabelingWorkspaceCreate();
  kazLabelingWorkspace* par = kazLabelingWorkspaceCreate();
  ASSERT_TRUE(one && par);
  for (int conn : {4, 8}) {
    for (bool boxes : {false, true}) {
      LabelMask m(53, 41), ref(53, 41);
      m.Random(rng, 60);
      ref.CopySource(m);
      ASSERT_EQ(boxes ? kazLabelingWithBoxes(ref.src.img(), ref.label.img(), conn, one)
                      : kazLabelingWithWorkspace(ref.src.img(), ref.label.img(), conn, one),
                0);
      ASSERT_EQ(boxes ? kazLabelingParallelWithBoxes(m.src.img(), m.label.img(), conn, par,
                                                     pool.get())
                      : kazLabelingParallelWithWorkspace(m.src.img(), m.label.img(), conn, par,
                                                         pool.get()),
                0);
      EXPECT_EQ(par->stripCount, 4);
      EXPECT_EQ(par->stripRows, 10);
      EXPECT_EQ(par->stripHeights[3], 11);
      EXPECT_EQ(par->stripFirst[2], 2 * 16384);
      ASSERT_EQ(par->counts[0], one->counts[0]);
      for (uint32_t k = 1; k < one->counts[0]; ++k) {
        ASSERT_EQ(par->counts[k], one->counts[k]) << k;
        if (!boxes) continue;
        const kazLabelBox &a = par->boxes[k], &b = one->boxes[k];
        ASSERT_EQ((kaztest::Box{a.minX, a.minY, a.maxX, a.maxY, 0}),
                  (kaztest::Box{b.minX, b.minY, b.maxX, b.maxY, 0}))
            << k;
      }
      // Removal over the strips' ranges, then the map, equal the single-thread forms.
      ASSERT_EQ(kazLabelingRemoveSmaller(one, 4), 0);
      ASSERT_EQ(kazLabelingParallelRemoveSmaller(par, 4), 0);
      ASSERT_EQ(kazLabelingRemoveLarger(one, 200), 0);
      ASSERT_EQ(kazLabelingParallelRemoveLarger(par, 200), 0);
      ASSERT_EQ(kazLabelingApplyMap(ref.label.img(), one), 0);
      ASSERT_EQ(kazLabelingParallelApplyMap(m.label.img(), par, pool.get()), 0);
      ASSERT_EQ(m.Labels(), ref.Labels());
      EXPECT_EQ(par->stripHeights, nullptr);  // released by the map
      EXPECT_EQ(kazLabelingParallelApplyMap(m.label.img(), par, pool.get()), 3);
    }
  }
  kazLabelingWorkspaceFree(one);
  kazLabelingWorkspaceFree(par);
}

TEST(kazLabelingParallel, StripLayout) {
  auto pool = MakePool(4);
  kazLabelingWorkspace* ws = kazLabelingWorkspaceCreate();
  ASSERT_NE(ws, nullptr);
  const struct {
    int h;
    int count;
    std::vector<int> heights;
  } kCases[] = {{10, 4, {2, 2, 2, 4}}, {3, 3, {1, 1, 1}}, {1, 1, {1}}, {9, 4, {2, 2, 2, 3}}};
  for (const auto& c : kCases) {
    LabelMask m(20, c.h);
    m.Rect(0, 0, 20, c.h);  // one region through every border
    ASSERT_EQ(kazLabelingParallelWithWorkspace(m.src.img(), m.label.img(), 8, ws, pool.get()), 0);
    ASSERT_EQ(ws->stripCount, c.count) << c.h;
    for (int s = 0; s < c.count; ++s) EXPECT_EQ(ws->stripHeights[s], c.heights[s]) << c.h;
    EXPECT_EQ(ws->counts[0], 2u);
    EXPECT_EQ(ws->counts[1], 20u * c.h);
    ASSERT_EQ(kazLabelingParallelApplyMap(m.label.img(), ws, pool.get()), 0);
    EXPECT_EQ(m.Labels(), std::vector<int>(20 * c.h, 1));
  }
  kazLabelingWorkspaceFree(ws);
}

TEST(kazLabelingParallel, BorderMerges) {
  auto pool = MakePool(4);  // 40 rows: borders at rows 10, 20, 30
  // A square across the border between strips 0 and 1 is one region of its full area.
  LabelMask square(30, 40);
  square.Rect(5, 6, 8, 8);
  kazLabelingWorkspace* ws = kazLabelingWorkspaceCreate();
  ASSERT_NE(ws, nullptr);
  ASSERT_EQ(kazLabelingParallelWithWorkspace(square.src.img(), square.label.img(), 4, ws,
                                             pool.get()),
            0);
  EXPECT_EQ(ws->counts[0], 2u);
  EXPECT_EQ(ws->counts[1], 64u);
  ASSERT_EQ(kazLabelingParallelApplyMap(square.label.img(), ws, pool.get()), 0);
  kazLabelingWorkspaceFree(ws);

  // Diagonal contact across a border: one region with 8-connectivity, two with 4, at both row
  // ends and in the middle.
  const struct {
    int x0, x1;
  } kDiagonals[] = {{7, 8}, {8, 7}, {0, 1}, {1, 0}, {28, 29}, {29, 28}};
  for (const auto& d : kDiagonals) {
    LabelMask m(30, 40);
    m.Set(d.x0, 19);
    m.Set(d.x1, 20);
    for (int conn : {4, 8}) {
      ASSERT_EQ(kazLabelingParallel(m.src.img(), m.label.img(), conn, pool.get()), 0);
      EXPECT_EQ(m.Label(d.x1, 20), conn == 8 ? 1 : 2) << d.x0 << " " << conn;
    }
  }
  // A lone pixel at the right end of a border row does not join a region that starts at the
  // left end of the same row.
  LabelMask lone(30, 40);
  lone.Set(0, 19);
  lone.Rect(0, 20, 3, 1);
  lone.Set(29, 20);
  for (int conn : {4, 8}) {
    ASSERT_EQ(kazLabelingParallel(lone.src.img(), lone.label.img(), conn, pool.get()), 0);
    EXPECT_EQ(lone.Label(2, 20), 1);
    EXPECT_EQ(lone.Label(29, 20), 2) << conn;
  }
  // A U whose arms meet only in a lower strip, and a comb whose teeth cross every border.
  LabelMask u(30, 40);
  u.Rect(2, 0, 2, 35);
  u.Rect(20, 5, 2, 30);
  u.Rect(2, 35, 20, 2);
  for (int x = 0; x < 30; x += 3) u.Rect(x, 38, 1, 2);
  for (int conn : {4, 8}) {
    LabelMask single(30, 40);
    single.CopySource(u);
    ASSERT_EQ(kazLabeling(single.src.img(), single.label.img(), conn), 0);
    ASSERT_EQ(kazLabelingParallel(u.src.img(), u.label.img(), conn, pool.get()), 0);
    EXPECT_EQ(u.Labels(), single.Labels());
    EXPECT_EQ(u.Label(21, 5), 1);
  }
}

TEST(kazLabelingParallel, Refusals) {
  auto pool = MakePool(2);
  LabelMask m(8, 8);
  m.Set(1, 1);
  m.ClearLabels(0x5A);
  kazLabelingWorkspace* ws = kazLabelingWorkspaceCreate();
  ASSERT_NE(ws, nullptr);
  EXPECT_EQ(kazLabelingParallel(m.src.img(), m.label.img(), 8, nullptr), 3);
  EXPECT_EQ(kazLabelingParallel(m.src.img(), m.label.img(), 5, pool.get()), 4);
  EXPECT_EQ(kazLabelingParallelWithWorkspace(m.src.img(), m.label.img(), 8, nullptr, pool.get()),
            3);
  EXPECT_EQ(kazLabelingParallelWithWorkspace(m.src.img(), m.label.img(), 8, ws, nullptr), 3);
  EXPECT_EQ(kazLabelingParallelWithBoxes(m.src.img(), m.label.img(), 4, ws, nullptr), 3);
  EXPECT_EQ(kazLabelingParallelWithBoxes(m.src.img(), m.src.img(), 4, ws, pool.get()), 4);
  for (int y = 0; y < 8; ++y) EXPECT_TRUE(m.label.RowAll(0, y, 0x5A));
  EXPECT_EQ(kazLabelingParallelApplyMap(m.label.img(), ws, pool.get()), 3);  // no strips yet
  ASSERT_EQ(kazLabelingParallelWithWorkspace(m.src.img(), m.label.img(), 8, ws, pool.get()), 0);
  EXPECT_EQ(kazLabelingParallelApplyMap(m.label.img(), ws, nullptr), 3);
  EXPECT_EQ(kazLabelingParallelApplyMap(nullptr, ws, pool.get()), 3);
  EXPECT_EQ(kazLabelingParallelRemoveLarger(nullptr, 1), 3);
  EXPECT_EQ(kazLabelingParallelRemoveSmaller(nullptr, 1), 3);
  kazLabelingWorkspaceFree(ws);  // frees the strip arrays still held
}

TEST(kazLabelingParallel, StripThatRunsOutOfItsLabelRangeFails) {
  // 16 strips of 10 rows: each may hand out 4095 labels. Strip 0 holds 1024 x 5 isolated pixels.
  auto pool = MakePool(16);
  LabelMask m(2048, 160);
  for (int y = 0; y < 10; y += 2)
    for (int x = 0; x < 2048; x += 2) m.Set(x, y);
  m.Rect(0, 100, 5, 5);
  kazLabelingWorkspace* ws = kazLabelingWorkspaceCreate();
  ASSERT_NE(ws, nullptr);
  EXPECT_EQ(kazLabelingParallel(m.src.img(), m.label.img(), 4, pool.get()), 5);
  EXPECT_EQ(m.Labels(), std::vector<int>(2048 * 160, 0));
  EXPECT_EQ(kazLabelingParallelWithBoxes(m.src.img(), m.label.img(), 8, ws, pool.get()), 5);
  EXPECT_EQ(ws->counts[0], 1u);
  EXPECT_EQ(kazLabelingParallelApplyMap(m.label.img(), ws, pool.get()), 0);
  // The same pixels over four strips fit their ranges of 16383 labels.
  auto four = MakePool(4);
  ASSERT_EQ(kazLabelingParallel(m.src.img(), m.label.img(), 4, four.get()), 0);
  EXPECT_EQ(m.Label(2046, 8), 1024 * 5);
  EXPECT_EQ(m.Label(4, 104), 1024 * 5 + 1);
  kazLabelingWorkspaceFree(ws);
}

}  // namespace
