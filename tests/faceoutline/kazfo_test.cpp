// kazfo_test.cpp: the outline engine's entries: creation with its log level, modes and platform,
// failures that leave nothing allocated, the argument checks of detection and their messages,
// release, and the plane helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "faceoutline/kazfo_internal.h"
#include "tests/util/log_capture.h"

namespace {

OutlineInitParams Params(int32_t bMode = 0, int32_t modeFlag = 0, int32_t platform = 0,
                         int32_t level = 1) {
  return OutlineInitParams{bMode, modeFlag, 3, platform, 0, level};
}

bool Logged(const kaztest::LogCapture& log, const std::string& text) {
  for (const auto& t : log.texts("ZEP"))
    if (t == text) return true;
  return false;
}

// Restores the real steps when a test swapped some.
struct StepsGuard {
  KazfoSteps steps = kazfoDefaultSteps();
  ~StepsGuard() { kazfoSetStepsForTest(nullptr); }
  void Install() { kazfoSetStepsForTest(&steps); }
};

}  // namespace

TEST(kazfoInit, RefusesLogLevelsOutsideZeroToFive) {
  for (int32_t level : {6, -1, 1000}) {
    kaztest::LogCapture log;
    OutlineInitParams p = Params(0, 0, 0, level);
    EXPECT_EQ(kazfoInit(&p), nullptr) << level;
    EXPECT_TRUE(Logged(log, "log-level param error\n")) << level;
    EXPECT_EQ(kazfoLogLevel(), 1);
  }
}

TEST(kazfoInit, BuildsFiveSlotsThatShareSlotZerosEngines) {
  OutlineInitParams p = Params(0, 0, 0, 3);
  OutlineEngine* e = kazfoInit(&p);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(kazfoLogLevel(), 3);
  const OutlineFaceContext* first = e->slots[0];
  ASSERT_NE(first->landmarkNet, nullptr);
  ASSERT_NE(first->normFace, nullptr);
  ASSERT_NE(first->pool, nullptr);
  for (int i = 0; i < KAZFO_MAX_FACES; ++i) {
    const OutlineFaceContext* s = e->slots[i];
    ASSERT_NE(s, nullptr) << i;
    EXPECT_EQ(s->landmarkNet, first->landmarkNet) << i;
    EXPECT_EQ(s->normFace, first->normFace) << i;
    EXPECT_EQ(s->pool, first->pool) << i;
    EXPECT_EQ(s->modelType, -1);
    EXPECT_EQ(s->faceCrop.width, 200);
    EXPECT_EQ(s->faceCrop.format, 1);
    EXPECT_EQ(s->smallCrop.width, 32);
    EXPECT_EQ(s->pointCount, 103);
    EXPECT_EQ(s->descDims[KAZFO_MODEL_CURRENT], 13185);
    EXPECT_EQ(s->tracker[9], -10000.0f);
    EXPECT_EQ(s->tracker[10], -5000.0f);
    EXPECT_EQ(s->interpUnused, 2);
    EXPECT_EQ(s->outline.iOutlinesNum, 0);
    // The part tables were installed when the slot was made.
    EXPECT_NE(s->stageTables[KAZFO_MODEL_EYE][0], nullptr);
    EXPECT_NE(s->stageTables[KAZFO_MODEL_EYEBROW][4], nullptr);
    EXPECT_EQ(s->eyebrowBox[0], 50);
  }
  kazfoUninit(&e);
  EXPECT_EQ(e, nullptr);
  kazfoSetLogLevel(1);
}

TEST(kazfoInit, GpuRequestFallsBackToTheCpu) {
  EXPECT_EQ(kazfoGpuSupported(), 0);  // the engine names its GPU "Unkown"
  OutlineInitParams p = Params(0, 0, 1);
  OutlineEngine* e = kazfoInit(&p);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(p.capPlatform, 0);
  EXPECT_EQ(e->slots[0]->capPlatform, 0);
  EXPECT_NE(e->slots[3]->landmarkNet, nullptr);
  kazfoUninit(&e);
}

TEST(kazfoInit, ModesAndPlatforms) {
  {
    kaztest::LogCapture log;
    OutlineInitParams p = Params(3);
    EXPECT_EQ(kazfoInit(&p), nullptr);
    EXPECT_TRUE(Logged(log, "Alloc Memory error\n"));
  }
  // b_mode 1 and 2 make engines without networks that detect refuses silently; modeFlag 1 or 2
  // forces the slots' platform to the CPU and is refused the same way; platforms 2 and 7 are
  // refused with their messages.
  struct Case {
    OutlineInitParams p;
    int32_t slotPlatform;
    const char* message;  // null: no message
  };
  const Case cases[] = {
      {Params(1), 0, nullptr},
      {Params(2), 0, nullptr},
      {Params(0, 1, 2), 0, nullptr},
      {Params(0, 2, 7), 0, nullptr},
      {Params(0, 0, 2), 2, "The DSP mode is not supported yet\n"},
      {Params(0, 0, 7), 7, "The capPlatform mode is not supported, capPlatform = 7\n"},
  };
  uint8_t pixel[3] = {};
  KAZ_IMAGE img{};
  img.format = 1, img.width = 1, img.height = 1, img.data[0] = pixel, img.stride[0] = 3;
  KAZ_RECT r{0, 0, 1, 1};
  FaceList faces{&r, 1, nullptr};
  for (const Case& c : cases) {
    OutlineInitParams p = c.p;
    OutlineEngine* e = kazfoInit(&p);
    ASSERT_NE(e, nullptr) << p.b_mode << " " << p.modeFlag << " " << p.capPlatform;
    EXPECT_EQ(e->slots[0]->capPlatform, c.slotPlatform);
    if (p.b_mode != 0 || p.modeFlag != 0) {
      EXPECT_EQ(e->slots[0]->landmarkNet, nullptr);
      EXPECT_EQ(e->slots[0]->normFace, nullptr);
    }
    kaztest::LogCapture log;
    FaceOutline* out[KAZFO_MAX_FACES] = {};
    EXPECT_EQ(kazfoDetectOutline(e, &img, &faces, out), 2);
    if (c.message != nullptr)
      EXPECT_TRUE(Logged(log, c.message));
    else
      EXPECT_TRUE(log.texts("ZEP").empty());
    EXPECT_EQ(out[0], nullptr);
    kazfoUninit(&e);
  }
}

TEST(kazfoInit, FailedSlotLeavesNothingAllocated) {
  // The landmark engine of slot 0, then the normface engine, cannot be made: no engine, the
  // message, and (under the leak checker) nothing left behind.
  for (int which = 0; which < 2; ++which) {
    StepsGuard guard;
    if (which == 0)
      guard.steps.landmarkNetCreate = [](int32_t) -> LandmarkNet* { return nullptr; };
    else
      guard.steps.normFaceCreate = []() -> NormFaceEngine* { return nullptr; };
    guard.Install();
    kaztest::LogCapture log;
    OutlineInitParams p = Params();
    EXPECT_EQ(kazfoInit(&p), nullptr);
    EXPECT_TRUE(Logged(log, "Alloc Memory error\n"));
  }
}

TEST(kazfoDetectOutline, RefusesMissingInputWithItsMessages) {
  OutlineInitParams p = Params();
  OutlineEngine* e = kazfoInit(&p);
  ASSERT_NE(e, nullptr);
  uint8_t pixels[3 * 16] = {};
  KAZ_IMAGE img{};
  img.format = 1, img.width = 4, img.height = 4, img.data[0] = pixels, img.stride[0] = 12;
  KAZ_RECT r{0, 0, 3, 3};
  FaceList faces{&r, 1, nullptr};
  const std::string kNoData =
      "Input image has no data or face data is null or face number is zero even smaller\n";

  struct Case {
    OutlineEngine* engine;
    KAZ_IMAGE image;
    FaceList faces;
    bool nullImage, nullFaces;
    std::string message;
  };
  KAZ_IMAGE noPlane = img;
  noPlane.data[0] = nullptr;
  KAZ_IMAGE narrow = img;
  narrow.width = 0;
  FaceList zero = faces;
  zero.count = 0;
  FaceList negative = faces;
  negative.count = -3;
  FaceList noRects = faces;
  noRects.rects = nullptr;
  const Case cases[] = {
      {nullptr, img, faces, false, false, "Outline handle is not initialized\n"},
      {e, img, faces, true, false, "Input image or face is empty\n"},
      {e, img, faces, false, true, "Input image or face is empty\n"},
      {e, noPlane, faces, false, false, kNoData},
      {e, img, zero, false, false, kNoData},
      {e, img, negative, false, false, kNoData},
      {e, img, noRects, false, false, kNoData},
      {e, narrow, faces, false, false, "The height or width of input image is smmaller than zero\n"},
  };
  for (const Case& c : cases) {
    kaztest::LogCapture log;
    FaceOutline* out[KAZFO_MAX_FACES] = {};
    EXPECT_EQ(kazfoDetectOutline(c.engine, c.nullImage ? nullptr : &c.image,
                                 c.nullFaces ? nullptr : &c.faces, out),
              2)
        << c.message;
    EXPECT_TRUE(Logged(log, c.message)) << c.message;
  }
  // Level 0 silences the engine.
  kazfoSetLogLevel(0);
  {
    kaztest::LogCapture log;
    FaceOutline* out[KAZFO_MAX_FACES] = {};
    EXPECT_EQ(kazfoDetectOutline(nullptr, &img, &faces, out), 2);
    EXPECT_TRUE(log.texts("ZEP").empty());
  }
  kazfoSetLogLevel(1);
  kazfoUninit(&e);
}

TEST(kazfoUninit, AcceptsNullAndRunsOnce) {
  kazfoUninit(nullptr);
  OutlineEngine* e = nullptr;
  kazfoUninit(&e);
  EXPECT_EQ(e, nullptr);
  OutlineInitParams p = Params();
  e = kazfoInit(&p);
  ASSERT_NE(e, nullptr);
  kazfoUninit(&e);
  EXPECT_EQ(e, nullptr);
  kazfoUninit(&e);
  EXPECT_EQ(e, nullptr);
}

TEST(kazfoCreatePlane, SizesKindsAndZeroFill) {
  EXPECT_EQ(kazfoCreatePlane(0, 5, KAZFO_PLANE_U8), nullptr);
  EXPECT_EQ(kazfoCreatePlane(5, -1, KAZFO_PLANE_U8), nullptr);
  EXPECT_EQ(kazfoCreatePlane(5, 5, 2), nullptr);
  for (int32_t kind : {KAZFO_PLANE_U8, KAZFO_PLANE_S16}) {
    OutlinePlane* p = kazfoCreatePlane(7, 3, kind);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->width, 7);
    EXPECT_EQ(p->height, 3);
    const size_t bytes = 21 * (kind == KAZFO_PLANE_U8 ? 1 : 2);
    for (size_t i = 0; i < bytes; ++i) EXPECT_EQ(static_cast<uint8_t*>(p->data)[i], 0);
    kazfoSafeFree(p);
  }
  kazfoSafeFree(nullptr);
}
