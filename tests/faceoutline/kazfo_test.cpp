// kazfo_test.cpp: the outline engine's entries: creation with its log level, modes and platform,
// failures that leave nothing allocated, the argument checks of detection and their messages,
// release, the plane helpers, and the landmark step on the engine's first slot (with its pool-task
// form).
#include <gtest/gtest.h>
#include <math.h>

#include <new>
#include <string>
#include <vector>

#include "faceoutline/kazfo_internal.h"
#include "faceoutline/landmark_net.h"
#include "tests/faceoutline/face_fixture.h"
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
  // The landmark engine of slot 0, then the normface engine, cannot be made, then the model
  // tables find no memory: no engine, the message, and (under the leak checker) nothing left
  // behind.
  for (int which = 0; which < 3; ++which) {
    StepsGuard guard;
    if (which == 0)
      guard.steps.landmarkNetCreate = [](int32_t) -> LandmarkNet* { return nullptr; };
    else if (which == 1)
      guard.steps.normFaceCreate = []() -> NormFaceEngine* { return nullptr; };
    else
      guard.steps.selectModel = [](OutlineFaceContext*, int32_t) -> int32_t {
        throw std::bad_alloc();
      };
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

// ---------------------------------------------------------------------------------------------
// The landmark step on the engine's first slot.

namespace {

class LandmarkStep : public ::testing::Test {
 protected:
  void SetUp() override {
    OutlineInitParams p = Params();
    engine_ = kazfoInit(&p);
    ASSERT_NE(engine_, nullptr);
    slot_ = engine_->slots[0];
    image_ = facefix::MakeFaceImage(320, 320, 110, 100, 100, 1);
  }
  void TearDown() override {
    kazfoUninit(&engine_);
    kazImageFree(&image_);
  }
  int32_t Run(OutlineFaceContext* slot, const KAZ_IMAGE* image) {
    return dl55(slot, image, 110, 100, 100, 100, 1, 0, key_, lm_);
  }
  OutlineEngine* engine_ = nullptr;
  OutlineFaceContext* slot_ = nullptr;
  KAZ_IMAGE image_{};
  int32_t key_[82] = {}, lm_[102] = {};
};

}  // namespace

TEST_F(LandmarkStep, LeavesTheSlotReadyForTheLaterSteps) {
  ASSERT_EQ(Run(slot_, &image_), 0);
  EXPECT_EQ(slot_->pointCount, 41);
  EXPECT_EQ(slot_->spreadStatus, 0);
  // Key point 9 is landmark 19, 40 is 50, 4 is 9; all from the truncated image points.
  for (auto kl : {std::make_pair(9, 19), std::make_pair(40, 50), std::make_pair(4, 9),
                  std::make_pair(0, 0), std::make_pair(8, 18)}) {
    EXPECT_EQ(key_[2 * kl.first], lm_[2 * kl.second]) << kl.first;
    EXPECT_EQ(key_[2 * kl.first + 1], lm_[2 * kl.second + 1]) << kl.first;
    EXPECT_EQ(slot_->keyPointsF[2 * kl.first], slot_->imagePoints[2 * kl.second]);
  }
  for (int i = 0; i < 102; ++i) EXPECT_EQ(lm_[i], int32_t(slot_->imagePoints[i])) << i;
  // The network's mean shape in the crop, and the similarity that carries the image points onto
  // it (kept for the scores).
  const float* t = slot_->imageToCrop;
  for (int i = 0; i < 51; ++i) {
    EXPECT_NEAR(slot_->cropPoints[2 * i], kLandmarkMeanShape[2 * i], 1e-3) << i;
    const float x = slot_->imagePoints[2 * i], y = slot_->imagePoints[2 * i + 1];
    EXPECT_NEAR(t[0] * x - t[1] * y + t[2], slot_->cropPoints[2 * i], 0.05) << i;
    EXPECT_NEAR(t[1] * x + t[0] * y + t[3], slot_->cropPoints[2 * i + 1], 0.05) << i;
  }
  EXPECT_EQ(memcmp(slot_->faceGradMag->data, slot_->gradMag->data, 200 * 200 * 2), 0);
  EXPECT_EQ(memcmp(slot_->faceGradOri->data, slot_->gradOri->data, 200 * 200 * 2), 0);
  EXPECT_EQ(memcmp(slot_->faceGrayCopy->data, slot_->cropGray->data, 200 * 200), 0);
  // The landmark check of the crop points: a closed mouth.
  EXPECT_EQ(slot_->faceState, 0);
  const float* c = slot_->cropPoints;
  EXPECT_FLOAT_EQ(slot_->lipGap, float(hypot(double(c[98]) - c[100], double(c[99]) - c[101])));
  EXPECT_FLOAT_EQ(slot_->mouthHeight, float(hypot(double(c[92]) - c[96], double(c[93]) - c[97])));
  EXPECT_EQ(slot_->faceBoxes->boxes[2], 100);
}

TEST_F(LandmarkStep, FailuresAndTheirMessages) {
  {
    kaztest::LogCapture log;
    EXPECT_EQ(Run(slot_, nullptr), 3);
    EXPECT_TRUE(Logged(log, "ERROR 3\n"));
  }
  EXPECT_EQ(Run(nullptr, &image_), 1);
  EXPECT_EQ(dl55(slot_, &image_, 110, 100, 100, 100, 1, 0, key_, nullptr), 1);
  // No normface engine: 2 with its status.
  NormFaceEngine* nf = slot_->normFace;
  slot_->normFace = nullptr;
  {
    kaztest::LogCapture log;
    EXPECT_EQ(Run(slot_, &image_), 2);
    EXPECT_TRUE(Logged(log, "kazNormFaceProcess 2\n"));
  }
  slot_->normFace = nf;
  // A network that cannot run fails the face rather than handing on older points.
  LandmarkNet* net = slot_->landmarkNet;
  slot_->landmarkNet = nullptr;
  {
    kaztest::LogCapture log;
    EXPECT_EQ(Run(slot_, &image_), 2);
    EXPECT_TRUE(Logged(log, "LandmarkNetRun 2\n"));
  }
  slot_->landmarkNet = net;
  EXPECT_EQ(Run(slot_, &image_), 0);
}

TEST_F(LandmarkStep, PoolTaskFormAwaitsAndChecksBothTasks) {
  // The tasks' engine is an empty network (mode 3), which cannot run: the face fails with 2 after
  // both tasks ended; a second call releases the first call's engine; the release task frees it.
  EXPECT_EQ(dl55Parallel(slot_, &image_, 110, 100, 100, 100, 1, 0, key_, lm_), 2);
  EXPECT_NE(slot_->taskNet, nullptr);
  EXPECT_EQ(dl55Parallel(slot_, &image_, 110, 100, 100, 100, 1, 0, key_, lm_), 2);
  Dl55NetTaskArgs release{slot_, -1};
  EXPECT_EQ(netReleaseTask(&release), 0);
  EXPECT_EQ(slot_->taskNet, nullptr);
  // A normface failure is looked at.
  NormFaceEngine* nf = slot_->normFace;
  slot_->normFace = nullptr;
  EXPECT_EQ(dl55Parallel(slot_, &image_, 110, 100, 100, 100, 1, 0, key_, lm_), 2);
  slot_->normFace = nf;
  // The task body of the face steps keeps a failure in the slot's record.
  StepsGuard guard;
  guard.steps.interp = [](OutlineFaceContext*, int32_t, int32_t, const int32_t*, int32_t, int32_t*,
                          int32_t) -> int32_t { return 7; };
  guard.Install();
  slot_->outline.status = 0;
  FaceStepsTaskArgs steps{slot_, &image_, key_, lm_, 0};
  EXPECT_EQ(faceStepsTask(&steps), 7);
  EXPECT_EQ(slot_->outline.status, 7);
}
