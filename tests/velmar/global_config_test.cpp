// global_config_test.cpp: GlobalConfig on the CPU side: mini image sizes and their once-per-frame
// reuse, the mini masks, face stabilisation and presence weights, the light-direction hysteresis
// and the frame counter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/util/log_capture.h"
#include "tests/util/test_data.h"
#include "velmar/face_utils.h"
#include "velmar/global_config.h"
#include "velmar/resources/resources.h"

namespace {

using namespace velmar;

// Frames without GL: the bracket's GL state calls have no context to act on.
struct Frames {
  GlobalConfig cfg;
  double nowMs = 0.0;
  static inline Frames* current = nullptr;
  static int64_t clock() { return static_cast<int64_t>(current->nowMs * 1000.0); }
  Frames() {
    current = this;
    cfg.m_frameTimer.m_clock = &Frames::clock;
  }
  // One frame lasting ms after the previous one.
  void frame(double ms) {
    nowMs += ms;
    cfg.beginFrame();
  }
};

TEST(GlobalConfigMini, SizesFromTheInputAndOneComputationPerFrame) {
  GlobalConfig cfg;
  std::vector<uint8_t> y = kaztest::RandomBytes(1080 * 1440, kaztest::Seed());
  cfg.m_exImgInputY = externalImageView(y.data(), 1080, 1440, 1080);
  // 320 / 1080 x 1440 = 426.67: 426, rounded down to a multiple of 4: 424.
  EXPECT_EQ(cfg.miniHeight(320, true), 424);
  EXPECT_EQ(cfg.miniHeight(320, false), 426);
  ExternalImage* m = cfg.getMiniInputY(320);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->nWidth, 320);
  EXPECT_EQ(m->nHeight, 424);
  EXPECT_EQ(m->bReady, 1);
  const uint8_t first = m->pData[0];
  y[0] = static_cast<uint8_t>(first + 100);
  y[1] = y[0];
  y[1080] = y[0];
  y[1081] = y[0];
  // Same frame: the slot as it was.
  EXPECT_EQ(cfg.getMiniInputY(320), m);
  EXPECT_EQ(m->pData[0], first);
  cfg.endFrame();
  EXPECT_EQ(m->bReady, 0);
  EXPECT_NE(cfg.getMiniInputY(320)->pData[0], first);

  GlobalConfig none;
  kaztest::LogCapture log;
  EXPECT_EQ(none.getMiniInputY(320), nullptr);
  EXPECT_EQ(log.texts("KAZ_VELMARFILTER"),
            std::vector<std::string>{"Fail to GlobalConfig::getMiniInputY, m_exImgInputY is not "
                                     "ready!"});
}

TEST(GlobalConfigMini, YUV444AndSkinMaskFromNV21Chroma) {
  GlobalConfig cfg;
  // 640 x 480 luma and its NV21 chroma: V 150 and U 100 everywhere.
  std::vector<uint8_t> y(640 * 480, 120), uv(640 * 240);
  for (size_t i = 0; i < uv.size(); i += 2) uv[i] = 150, uv[i + 1] = 100;
  cfg.m_exImgInputY = externalImageView(y.data(), 640, 480, 640);
  cfg.m_exImgInputUV = externalImageView(uv.data(), 640, 240, 640);
  ExternalImage* yuv = cfg.getMiniInputYUV444(320);
  ASSERT_NE(yuv, nullptr);
  ASSERT_EQ(yuv->nHeight, 3 * 240);
  const size_t plane = 320 * 240;
  EXPECT_EQ(yuv->pData[0], 120);
  EXPECT_EQ(yuv->pData[plane], 100);      // U from the odd bytes
  EXPECT_EQ(yuv->pData[2 * plane], 150);  // V from the even bytes
  ExternalImage* skin = cfg.getMiniSkinMask(320);
  ASSERT_NE(skin, nullptr);
  EXPECT_EQ(skin->pData[0],
            getSkinLutCpuData()[(120 >> 4) * 16384 + (100 >> 1) * 128 + (150 >> 1)]);
  // An external skin mask takes precedence (copied at the same width).
  GlobalConfig ext;
  std::vector<uint8_t> given(320 * 240, 33);
  ext.m_exImgInputY = cfg.m_exImgInputY;
  ext.m_exImgSkinMask = externalImageView(given.data(), 320, 240, 320);
  EXPECT_EQ(ext.getMiniSkinMask(320)->pData[100], 33);
}

TEST(GlobalConfigMini, BackgroundMaskIsTheInvertedPortraitMask) {
  GlobalConfig cfg;
  std::vector<uint8_t> y(320 * 200, 1), mask(320 * 200, 10);
  cfg.m_exImgInputY = externalImageView(y.data(), 320, 200, 320);
  EXPECT_EQ(cfg.getMiniBackgroundMask(320), nullptr);  // no portrait mask: null, no message
  cfg.m_exImgPortraitMask = externalImageView(mask.data(), 320, 200, 320);
  ExternalImage* bg = cfg.getMiniBackgroundMask(320);
  ASSERT_NE(bg, nullptr);
  EXPECT_EQ(bg->pData[0], 245);
  EXPECT_EQ(mask[0], 10);  // the caller's mask is not touched
}

TEST(GlobalConfigMini, FaceMasksWithoutInputAreClearedSquares) {
  GlobalConfig cfg;
  kaztest::LogCapture log;
  ExternalImage* m = cfg.getMiniFaceMask(320);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->nWidth, 320);
  EXPECT_EQ(m->nHeight, 320);
  EXPECT_EQ(m->bReady, 0);
  EXPECT_EQ(m->pData[320 * 320 - 1], 0);
  EXPECT_EQ(log.texts("KAZ_VELMARFILTER"),
            std::vector<std::string>{"Fail to GlobalConfig::getMiniFaceMask, m_exImgInputY is not "
                                     "ready!"});
}

// An outline face of 103 points: the contour (0..18) on an ellipse, the rest inside.
NativeFace OutlineFace(float cx, float cy) {
  NativeFace nf = {};
  nf.faceNum = 1;
  nf.imageWidth = 320;
  nf.imageHeight = 320;
  NativeFaceEntry& e = nf.faces[0];
  e.nOutlineNum = 103;
  e.pOutline = static_cast<float*>(calloc(103 * 2, sizeof(float)));
  for (int i = 0; i < 103; ++i) {
    const float a = 3.14159f * (i < 19 ? i / 18.0f : 0.5f);
    const float r = i < 19 ? 0.1f : 0.03f * ((i % 7) / 7.0f);
    e.pOutline[2 * i] = cx - r * cosf(a);
    e.pOutline[2 * i + 1] = cy + r * sinf(a) * (i < 19 ? 1.0f : 0.5f) - (i < 19 ? 0.0f : 0.05f);
  }
  return nf;
}

TEST(GlobalConfigFaces, SetNativeFaceTakesOnlyFacesOf103Points) {
  GlobalConfig cfg;
  NativeFace nf = OutlineFace(0.5f, 0.5f);
  EXPECT_TRUE(cfg.setNativeFace(&nf));
  EXPECT_EQ(cfg.m_faceOutlineInput.faceNum, 1);
  nf.faces[0].nOutlineNum = 102;
  cfg.m_faceOutlineInput.faceNum = 0;
  kaztest::LogCapture log;
  EXPECT_FALSE(cfg.setNativeFace(&nf));
  EXPECT_EQ(cfg.m_faceOutlineInput.faceNum, 0);
  EXPECT_EQ(log.texts("KAZ_VELMARFILTER"),
            std::vector<std::string>{
                "Fail to GlobalConfig::setNativeFace, nOutlineNum == 102 is not support!"});
  clearNativeFace(&nf);
}

TEST(GlobalConfigFaces, CaptureFramesUseTheInputAndCompleteTheMesh) {
  Frames f;
  NativeFace nf = OutlineFace(0.5f, 0.5f);
  f.cfg.setNativeFace(&nf);
  f.cfg.m_bHasFaceOutline = 1;
  f.frame(30);
  const NativeFace& used = f.cfg.m_faceOutlineUsed;
  ASSERT_EQ(used.faceNum, 1);
  EXPECT_EQ(used.faces[0].nOutlineNum, 110);  // 103 points and the 7 of the mesh completion
  EXPECT_EQ(used.faces[0].pOutline[10], nf.faces[0].pOutline[10]);
  EXPECT_EQ(f.cfg.m_faceState[0].fPresence, 1.0f);
  EXPECT_EQ(f.cfg.m_faceState[0].nHoldCount, 3);
  // The face mask of the frame covers the contour's inside.
  std::vector<uint8_t> y(320 * 320, 100);
  f.cfg.m_exImgInputY = externalImageView(y.data(), 320, 320, 320);
  ExternalImage* mask = f.cfg.getMiniFaceMask(320);
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(mask->pData[160 * 320 + 160], 255);
  EXPECT_EQ(mask->pData[5 * 320 + 5], 0);
  f.cfg.endFrame();
  // Frame type 1 (capture): every frame is taken as it comes.
  NativeFace moved = OutlineFace(0.3f, 0.5f);
  f.cfg.setNativeFace(&moved);
  f.frame(30);
  EXPECT_EQ(f.cfg.m_faceOutlineUsed.faces[0].pOutline[0], moved.faces[0].pOutline[0]);
  EXPECT_EQ(f.cfg.m_faceState[0].fPresence, 1.0f);
  f.cfg.endFrame();
  clearNativeFace(&nf);
  clearNativeFace(&moved);
}

TEST(GlobalConfigFaces, VideoPresenceRisesAfterThreeHoldsAndDecaysAfterTheHoldsRunOut) {
  Frames f;
  f.cfg.m_nFrameType = 0;
  f.cfg.m_bHasFaceRect = 1;
  NativeFace none = {};
  // Frame 0 without faces, then the face appears.
  f.cfg.setFaceRect(&none);
  f.frame(30);
  f.cfg.endFrame();
  NativeFace rect = {};
  rect.faceNum = 1;
  rect.faces[0].xmin = 0.2f, rect.faces[0].xmax = 0.4f;
  rect.faces[0].ymin = 0.2f, rect.faces[0].ymax = 0.5f;
  const float step = 30 * 0.006f;  // per 30 ms frame
  std::vector<float> weights;
  std::vector<int32_t> holds;
  for (int i = 0; i < 9; ++i) {
    f.cfg.setFaceRect(&rect);
    f.frame(30);
    weights.push_back(f.cfg.m_faceState[0].fPresence);
    holds.push_back(f.cfg.m_faceState[0].nHoldCount);
    f.cfg.endFrame();
  }
  // Holds 1, 2, 3 first; the weight rises only then, by 0.18 a frame, up to 1.
  EXPECT_EQ(holds[0], 1);
  EXPECT_EQ(holds[2], 3);
  EXPECT_EQ(weights[2], 0.0f);
  EXPECT_NEAR(weights[3], step, 1e-6);
  EXPECT_NEAR(weights[4], 2 * step, 1e-6);
  EXPECT_EQ(weights[8], 1.0f);
  // Lost: the hold count falls to 0 first, then the weight decays four times as fast.
  std::vector<float> decay;
  for (int i = 0; i < 6; ++i) {
    f.cfg.setFaceRect(&none);
    f.frame(30);
    decay.push_back(f.cfg.m_faceState[0].fPresence);
    f.cfg.endFrame();
  }
  EXPECT_EQ(decay[2], 1.0f);
  EXPECT_NEAR(decay[3], 1.0f - 4 * step, 1e-5);
  EXPECT_EQ(decay[5], 0.0f);
  clearNativeFace(&rect);
}

TEST(GlobalConfigFrames, CounterWrapsWithoutReturningToZero) {
  GlobalConfig cfg;
  cfg.m_nFrameCount = 16383;
  cfg.endFrame();
  EXPECT_EQ(cfg.m_nFrameCount, 1);
  cfg.m_nFrameCount = 5;
  cfg.endFrame();
  EXPECT_EQ(cfg.m_nFrameCount, 6);
  cfg.release();
  EXPECT_EQ(cfg.m_nFrameCount, 0);
}

TEST(GlobalConfigLight, ANewDirectionMustPersistBeforeItRamps) {
  // Faces with the preprocess flag: the direction is the caller's.
  Frames f;
  f.cfg.m_nFrameType = 0;
  f.cfg.m_bPreprocess = 1;
  f.cfg.m_faceOutlineUsed.faceNum = 1;
  float alpha = -1.0f;
  f.cfg.m_filterPara.nLightDirection = 0;
  f.frame(33);
  EXPECT_EQ(f.cfg.getLightDirection(&alpha), 0);  // first frame: taken at once
  EXPECT_EQ(alpha, 0.0f);
  f.cfg.endFrame();
  f.cfg.m_filterPara.nLightDirection = 1;
  int32_t frames = 0;
  while (alpha == 0.0f && frames < 30) {
    f.frame(33);
    EXPECT_EQ(f.cfg.getLightDirection(&alpha), 0);
    f.cfg.endFrame();
    ++frames;
  }
  // 10 holds, then the switch on the 11th frame starts the ramp at 33 x 0.003 = 0.099.
  EXPECT_EQ(frames, 11);
  EXPECT_NEAR(alpha, 0.099f, 1e-6);
  // Slow frames step by at most 0.15; the change completes with alpha reset.
  int32_t d = 0;
  for (int i = 0; i < 20 && d == 0; ++i) {
    f.frame(200);
    d = f.cfg.getLightDirection(&alpha);
    if (d == 0) {
      EXPECT_LE(alpha, 0.099f + 0.15f * (i + 1) + 1e-6);
    }
    f.cfg.endFrame();
  }
  EXPECT_EQ(d, 1);
  EXPECT_EQ(alpha, 0.0f);
  // Without faces: direction 0.
  GlobalConfig noFaces;
  EXPECT_EQ(noFaces.getLightDirection(&alpha), 0);
}

TEST(GlobalConfigTemp, TempMasksAreClearedAtTheirSize) {
  GlobalConfig cfg;
  ExternalImage *a = nullptr, *b = nullptr;
  cfg.getTempMasks(&a, &b, 20, 10);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  a->pData[5] = 9;
  cfg.getTempMasks(&a, &b, 20, 10);
  EXPECT_EQ(a->pData[5], 0);
  EXPECT_EQ(a->nStride, 20);
  cfg.getTempMasks(&a, &b, 0, 10);
  EXPECT_EQ(a, nullptr);
}

}  // namespace
