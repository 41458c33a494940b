// pipeline_test.cpp: the large-image refocus pipeline: its run values (working scale, disc
// radius, padding), the depth copy, the order of its 17 stages, the end of a run at a failing
// stage with every plane released, the copy for blur level 0, its refusals, and byte-identical
// results for pools of 1, 2 and 3 threads (and none) where the depth is not refined.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "base/kaz_image.h"
#include "base/kaz_thread_pool.h"
#include "refocus/driver.h"
#include "refocus/pipeline.h"
#include "tests/refocus/refocus_scene.h"

namespace {

using refocus_scene::Image;
using refocus_scene::Scene;

DepthOfFieldOptions Options(int32_t blurLevel, const Scene& s) {
  DepthOfFieldOptions o{};
  o.blurLevel = blurLevel;
  o.shineGain = 1;
  o.maskBoxRadius = 2;
  o.maskSmoothRadius = 5;
  o.maskThreshold = 80;
  o.faceAreaRatio = static_cast<float>(MaxFaceArea(static_cast<int32_t>(s.faces.size()),
                                                   s.faces.data())) /
                    static_cast<float>(s.w * s.h);
  return o;
}

// One run of the pipeline on s (sides multiples of 16) with a pool of `threads` (0: none).
int32_t RunPipeline(Scene& s, Image& out, int threads, bool refineDepth, int32_t blurLevel = 20) {
  std::unique_ptr<kazBaseVer_1_1_91_kazThreadPool> pool;
  if (threads > 0) pool.reset(new kazBaseVer_1_1_91_kazThreadPool(threads, 1, "BokehBack", 0));
  gRefineDepth.store(refineDepth);
  RefocusFilter rf;
  rf.pool = pool.get();
  DepthOfFieldOptions o = Options(blurLevel, s);
  const int32_t st = rf.applyRefocusFilter(o, out.img(), s.photo.img(), s.depth.img(), 0,
                                           static_cast<int32_t>(s.faces.size()), s.rolls.data(),
                                           s.faces.data(), nullptr);
  EXPECT_EQ(rf.sumY.data, nullptr);  // the shared planes never outlive a run
  EXPECT_EQ(rf.shinePlane.data, nullptr);
  return st;
}

TEST(RefocusScaleShift, QuarterOrEighth) {
  struct Case {
    int32_t w, h;
    bool flag;
    int32_t shift;
  };
  const std::vector<Case> cases = {
      {4000, 3008, false, 3},  // 3008 >> 3 = 376, not below 320; area 12,032,000
      {4000, 3008, true, 2},   // T = 420 > 376
      {3264, 2448, false, 2},  // 2448 >> 3 = 306 < 320
      {2448, 2448, false, 2},  // area 5,992,704 < 6,000,000
      {2560, 2560, false, 3},  // 320 is not below 320
      {2560, 2560, true, 2},
      {1088, 1024, false, 2},
      {46336, 46336, false, 3},  // the area in 64 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + (c.flag ? " flag" : ""));
    EXPECT_EQ(RefocusScaleShift(c.w, c.h, c.flag), c.shift);
  }
  EXPECT_EQ(4000 >> RefocusScaleShift(4000, 3008, false), 500);
  EXPECT_EQ(3008 >> RefocusScaleShift(4000, 3008, false), 376);
}

TEST(RefocusDiscRadius, ByDepthSizeRatioAndScale) {
  struct Case {
    int32_t level, depth;
    float ratio;
    int32_t w, h, shift, radius;
  };
  const std::vector<Case> cases = {
      {20, 256, 0.0f, 4000, 3008, 3, 10},  {20, 256, 0.0f, 4000, 3008, 2, 20},
      {30, 256, 0.0f, 4000, 3008, 2, 25},  // the level is capped at 25
      {20, 512, 0.01f, 4000, 3008, 2, 10}, {20, 512, 0.01f, 4000, 3008, 3, 5},
      {20, 512, 0.045f, 4000, 3008, 2, 15},  // trunc(0.03 x 10 / 0.060000002 + 10 + 0.5)
      {20, 512, 0.08f, 4000, 3000, 2, 20},   // sqrt(1.2e7 / 1.2e7) x 20
      {20, 512, 0.08f, 3000, 2000, 3, 7},    // trunc(0.707 x 20 + 0.5) = 14, halved
      {1, 512, 0.0f, 4000, 3008, 3, 1},      // halving never goes below 1
      {20, 512, 0.08f, 3359, 7000, 2, 26},   // 28 by the formula: kept within the disc table
      {20, 640, 0.5f, 4000, 3008, 3, 20},    // any other depth size: the level
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level) + ", depth " + std::to_string(c.depth) +
                 ", ratio " + std::to_string(c.ratio) + ", shift " + std::to_string(c.shift));
    EXPECT_EQ(RefocusDiscRadius(c.level, c.depth, c.depth, c.ratio, c.w, c.h, c.shift), c.radius);
  }
}

TEST(RefocusPaddedLayout, BorderMakesWidthMultipleOf32) {
  const PaddedLayout a = RefocusPaddedLayout(1000, 752, 10);  // e = (-1022) mod 32 = 2
  EXPECT_EQ(a.border, 12);
  EXPECT_EQ(a.paddedWidth, 1024);
  EXPECT_EQ(a.paddedHeight, 776);
  for (int32_t wf : {16, 500, 544, 1000, 1360})
    for (int32_t r = 0; r <= 26; ++r) {
      const PaddedLayout l = RefocusPaddedLayout(wf, 100, r);
      EXPECT_EQ(l.paddedWidth % 32, 0);
      EXPECT_GE(l.border, r + 1);
      EXPECT_LE(l.border, r + 16);
    }
}

// Two faces make the undecided depth 128 count as nearer (96); one face keeps it.
TEST(CopyDepthForRun, UndecidedDepthWithTwoFaces) {
  Image depth(64, 32, KAZ_FMT_GRAY);
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 64; ++x) depth.row(0, y)[x] = static_cast<uint8_t>(x * 4 + y);
  for (int32_t faces : {0, 1, 2, 3}) {
    SCOPED_TRACE(std::to_string(faces) + " faces");
    KAZ_IMAGE copy{};
    ASSERT_EQ(CopyDepthForRun(depth.img(), faces, &copy), 0);
    EXPECT_EQ(copy.width, 64);
    EXPECT_EQ(copy.height, 32);
    for (int32_t y = 0; y < 32; ++y)
      for (int32_t x = 0; x < 64; ++x) {
        const uint8_t v = depth.row(0, y)[x];
        ASSERT_EQ(copy.data[0][y * copy.stride[0] + x], v == 128 && faces >= 2 ? 96 : v);
      }
    kazImageFree(&copy);
  }
  KAZ_IMAGE copy{};
  EXPECT_EQ(CopyDepthForRun(nullptr, 1, &copy), 3);
  KAZ_IMAGE noPlane = *depth.img();
  noPlane.data[0] = nullptr;
  EXPECT_EQ(CopyDepthForRun(&noPlane, 1, &copy), 3);
}

struct Steps {
  std::vector<int32_t> order;
  static void Hook(int32_t step, int64_t, void* user) {
    static_cast<Steps*>(user)->order.push_back(step);
  }
  std::vector<int32_t> Stages() const {
    std::vector<int32_t> s;
    for (int32_t v : order)
      if (v >= 1 && v <= 17) s.push_back(v);
    return s;
  }
};

// The 17 stages run once each, in their order; the composition follows the last.
TEST(applyRefocusFilter, StagesInOrder) {
  Scene s = refocus_scene::MakeScene(KAZ_FMT_NV21, 1088, 1024, 256, 1, 7);
  Image out(s.w, s.h, KAZ_FMT_NV21);
  Steps steps;
  SetRefocusStageHook(&Steps::Hook, &steps);
  EXPECT_EQ(RunPipeline(s, out, 3, true), 0);
  SetRefocusStageHook(nullptr, nullptr);
  std::vector<int32_t> want;
  for (int32_t i = 1; i <= 17; ++i) want.push_back(i);
  EXPECT_EQ(steps.Stages(), want);
  ASSERT_FALSE(steps.order.empty());
  EXPECT_EQ(steps.order.front(), kRefocusStepSetUp);
  EXPECT_EQ(steps.order.back(), kRefocusStepCompose);
}

// A stage that fails ends the run with its status: a depth map too narrow for the resize stops
// stage 2, no later stage runs and the output is untouched.
TEST(applyRefocusFilter, FailingStageEndsRun) {
  Scene s = refocus_scene::MakeScene(KAZ_FMT_NV21, 1088, 1024, 256, 1, 8);
  s.depth = Image(16, 16, KAZ_FMT_GRAY);
  s.depth.Fill(255);
  Image out(s.w, s.h, KAZ_FMT_NV21);
  out.Fill(0x5A);
  Steps steps;
  SetRefocusStageHook(&Steps::Hook, &steps);
  EXPECT_EQ(RunPipeline(s, out, 2, false), 3);
  SetRefocusStageHook(nullptr, nullptr);
  EXPECT_EQ(steps.Stages(), (std::vector<int32_t>{1, 2}));
  Image untouched(s.w, s.h, KAZ_FMT_NV21);
  untouched.Fill(0x5A);
  EXPECT_TRUE(out.SameBytes(untouched));
}

// Blur level 0 copies the input.
TEST(applyRefocusFilter, LevelZeroCopies) {
  Scene s = refocus_scene::MakeScene(KAZ_FMT_NV12, 1088, 1024, 256, 1, 9);
  Image out(s.w, s.h, KAZ_FMT_NV12);
  out.Fill(0);
  EXPECT_EQ(RunPipeline(s, out, 1, true, 0), 0);
  EXPECT_TRUE(out.SameBytes(s.photo));
}

TEST(applyRefocusFilter, Refusals) {
  Scene s = refocus_scene::MakeScene(KAZ_FMT_NV21, 1088, 1024, 256, 1, 10);
  Image nv12(s.w, s.h, KAZ_FMT_NV12), odd(1090, 1024, KAZ_FMT_NV21), rgba(s.w, s.h, KAZ_FMT_RGBA);
  Image out(s.w, s.h, KAZ_FMT_NV21);
  RefocusFilter rf;
  DepthOfFieldOptions o = Options(20, s);
  auto run = [&](KAZ_IMAGE* o2, KAZ_IMAGE* in, KAZ_IMAGE* depth, int32_t faces,
                 const KAZ_RECT* rects) {
    return rf.applyRefocusFilter(o, o2, in, depth, 0, faces, s.rolls.data(), rects, nullptr);
  };
  EXPECT_EQ(run(nv12.img(), s.photo.img(), s.depth.img(), 1, s.faces.data()), 3);
  EXPECT_EQ(run(odd.img(), odd.img(), s.depth.img(), 1, s.faces.data()), 3);  // not x16
  EXPECT_EQ(run(rgba.img(), rgba.img(), s.depth.img(), 1, s.faces.data()), 3);
  EXPECT_EQ(run(out.img(), s.photo.img(), nullptr, 1, s.faces.data()), 3);
  EXPECT_EQ(run(out.img(), s.photo.img(), s.depth.img(), 1, nullptr), 3);
}

// Without depth refinement every stage writes its own rows only, so the result does not depend on
// how the rows are split into bands: no pool and pools of 1, 2 and 3 give the same bytes, at
// quarter and at eighth scale, for NV21 and YV12.
TEST(applyRefocusFilter, SameBytesForEveryPoolSize) {
  struct Case {
    int32_t format, w, h, depth, faces;
  };
  const std::vector<Case> cases = {{KAZ_FMT_NV21, 1088, 1024, 256, 1},
                                   {KAZ_FMT_YV12, 1088, 1024, 512, 2},
                                   {KAZ_FMT_NV21, 2560, 2560, 512, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.format) + " " + std::to_string(c.w) + "x" +
                 std::to_string(c.h) + ", depth " + std::to_string(c.depth));
    Scene s = refocus_scene::MakeScene(c.format, c.w, c.h, c.depth, c.faces, 11);
    Image first(s.w, s.h, c.format);
    ASSERT_EQ(RunPipeline(s, first, 1, false), 0);
    EXPECT_FALSE(first.SameBytes(s.photo));
    for (int threads : {0, 2, 3}) {
      SCOPED_TRACE("pool of " + std::to_string(threads));
      Image out(s.w, s.h, c.format);
      ASSERT_EQ(RunPipeline(s, out, threads, false), 0);
      EXPECT_TRUE(out.SameBytes(first));
    }
  }
}

}  // namespace
