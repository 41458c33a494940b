// preprocess_test.cpp: the CPU light-direction preprocess on format-19 and format-20 frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/util/log_capture.h"
#include "velmar/preprocess.h"
#include "velmar/velmar_filter_interface.h"

namespace {

using namespace velmar;

// A w x h frame of three full planes (19) or YV12 (20) whose luma is dark on the left half and
// bright on the right; skin-coloured chroma.
struct Frame {
  std::vector<uint8_t> bytes;
  KAZ_IMAGE img = {};
  Frame(int32_t format, int32_t w, int32_t h, uint8_t left, uint8_t right)
      : bytes(size_t(w) * h * 3, 0) {
    img.format = format;
    img.width = w;
    img.height = h;
    const bool yv12 = format == 20;
    const int32_t cw = yv12 ? w / 2 : w, ch = yv12 ? h / 2 : h;
    img.data[0] = bytes.data();
    img.data[1] = bytes.data() + size_t(w) * h;
    img.data[2] = img.data[1] + size_t(cw) * ch;
    img.stride[0] = w;
    img.stride[1] = img.stride[2] = cw;
    for (int32_t r = 0; r < h; ++r)
      for (int32_t x = 0; x < w; ++x) img.data[0][r * w + x] = x < w / 2 ? left : right;
    for (int32_t i = 0; i < cw * ch; ++i) {
      img.data[yv12 ? 2 : 1][i] = 110;  // U
      img.data[yv12 ? 1 : 2][i] = 152;  // V
    }
  }
};

TEST(VelmarPreprocess, VotesOnTheFaceRectangleOfAFrame) {
  for (int32_t format : {19, 20}) {
    for (bool brightRight : {true, false}) {
      Frame f(format, 640, 480, brightRight ? 60 : 180, brightRight ? 180 : 60);
      DetectedFace face = {};
      face.rect = KAZ_RECT{200, 100, 440, 380};
      VelmarPreprocess pre = {};
      VelmarPreprocessPara para = {&f.img, nullptr, 0, &face, 1, 640, 480, -1};
      ASSERT_EQ(VelmarPreprocess::getLightDirByFaceRect(&pre, &para), 0) << format;
      EXPECT_EQ(para.lightDirection, brightRight ? 1 : 0) << format;
      EXPECT_EQ(pre.miniY.nWidth, 320);
      EXPECT_EQ(pre.miniY.nHeight, 240);
      VelmarPreprocess::release(&pre);
    }
  }
}

TEST(VelmarPreprocess, RefusesMissingAndUnsupportedImages) {
  VelmarPreprocess pre = {};
  VelmarPreprocessPara para = {nullptr, nullptr, 0, nullptr, 0, 0, 0, -1};
  kaztest::LogCapture log;
  EXPECT_EQ(VelmarPreprocess::getLightDirByFaceRect(&pre, &para), 2);
  Frame f(18, 16, 16, 1, 1);
  para.image = &f.img;
  EXPECT_EQ(VelmarPreprocess::getLightDirByFaceRect(&pre, &para), 2);
  EXPECT_EQ(log.texts("KAZ_VELMARFILTER"),
            (std::vector<std::string>{
                "Fail to getLightDirByFaceRect, line:43, imgInputYUV = NULL\n",
                "Fail to getLightDirByFaceRect, line:47, type = 18 not support\n"}));
  VelmarPreprocess::release(&pre);
}

TEST(VelmarPreprocess, IsReachedThroughTheInterfaceOnlyWhenAskedFor) {
  VelmarFilterInterface fi;
  kaztest::LogCapture log;
  EXPECT_EQ(fi.runPre(nullptr), 2);
  EXPECT_EQ(log.texts("KAZ_VELMARFILTER"),
            std::vector<std::string>{
                "Fail to runPre, line:451, m_preprocess = NULL, please set preprocess parameter "
                "key ture : VelmarFilterInterface::setParameter(VELMAR_PARAM_KEY_PREPROCESS, "
                "true) \n"});
}

}  // namespace
