// face_mask_filter_test.cpp: the face-mask warps on the GPU: a mask laid over a face replaces the
// clear colour inside the face mesh in proportion to its region channel and the face's presence,
// faces composite in order, the channel count is checked, the rectangle warps need rectangles and
// the skin warp writes the skin LUT's likelihood inside them.
#include <GLES3/gl31.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/util/log_capture.h"
#include "tests/velmar/effect_rig.h"
#include "tests/velmar/gl_test_env.h"
#include "tests/velmar/gl_test_util.h"
#include "velmar/face_mesh.h"
#include "velmar/filters/velmar_face_mask_filter.h"
#include "velmar/resources/effect_resources.h"
#include "velmar/resources/resources.h"

namespace {

using namespace velmar;
using veltest::Nv21Frame;
using veltest::RGBATarget;
using veltest::Rig;
using veltest::Yuv;

constexpr int32_t kW = 64, kH = 64;

std::vector<std::string> Lines(const kaztest::LogCapture& log) {
  return log.texts("KAZ_VELMARFILTER");
}

// A uniform standard mask of one colour.
std::vector<uint8_t> Uniform(uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> m(static_cast<size_t>(getFaceMaskStdWidth()) * getFaceMaskStdHeight() * 3);
  for (size_t i = 0; i < m.size(); i += 3) {
    m[i] = r;
    m[i + 1] = g;
    m[i + 2] = b;
  }
  return m;
}

class FaceMaskGL : public veltest::GLTest {
 protected:
  Nv21Frame frame_{kW, kH, [](int32_t, int32_t) { return Yuv{100, 128, 128}; }};
};

TEST_F(FaceMaskGL, MaskReplacesTheClearColourInsideTheMeshByRegionAndPresence) {
  // Half region: one face gives 0.5 mask + 0.5 clear; a second face over it 0.75 / 0.25.
  const std::vector<uint8_t> mask = Uniform(128, 255, 0);
  const float clear[3] = {0.0f, 0.0f, 0.5f};
  const struct {
    int32_t faces;
    float presence;
  } cases[] = {{1, 1.0f}, {2, 1.0f}, {1, 0.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.faces << " faces, presence " << c.presence);
    Rig rig(frame_);
    for (int32_t k = 0; k < c.faces; ++k) rig.faces.emplace_back(kW, kH, 0.2f, 0.2f, 0.6f, 0.6f);
    VelmarFaceMaskFilter f(mask.data(), getFaceMaskStdWidth(), getFaceMaskStdHeight(), 3);
    f.setClearColor(clear[0], clear[1], clear[2]);
    ASSERT_TRUE(f.initWithContext(rig.ctx()));
    RGBATarget out(kW, kH);
    rig.prepare();
    GlobalConfig& cfg = rig.cfg();
    cfg.beginFrame();
    for (int32_t k = 0; k < kVelmarMaxFaces; ++k) cfg.m_faceState[k].fPresence = c.presence;
    ASSERT_TRUE(f.run(FramebufferInfo{0, kW, kH, frame_.texY}, out.info()));
    cfg.endFrame();
    const std::vector<uint8_t> px = out.read();
    const double a = 128.0 / 255.0 * c.presence;
    const double keep = c.faces == 2 ? (1 - a) * (1 - a) : 1 - a;  // clear colour left
    // Between the eyebrows (inside every face), and at the image corner (outside the mesh).
    const int32_t x = static_cast<int32_t>((0.2f + 0.6f * getFaceMeshStdCoords()[202]) * kW);
    const int32_t y = static_cast<int32_t>((0.2f + 0.6f * getFaceMeshStdCoords()[203]) * kH);
    const uint8_t* in = &px[(y * kW + x) * 4];
    EXPECT_NEAR(in[0], veltest::ToByte((1 - keep) * 128 / 255.0), 2);
    EXPECT_NEAR(in[1], veltest::ToByte(1 - keep), 2);
    EXPECT_NEAR(in[2], veltest::ToByte(keep * 0.5), 2);
    EXPECT_EQ(in[3], 255);  // the target's alpha stays as cleared
    const uint8_t* corner = &px[0];
    EXPECT_EQ(corner[0], 0);
    EXPECT_EQ(corner[1], 0);
    EXPECT_NEAR(corner[2], 128, 1);
    f.release();
  }
}

TEST_F(FaceMaskGL, ChannelCountAndFileFormAreChecked) {
  Rig rig(frame_);
  const std::vector<uint8_t> mask = Uniform(255, 128, 128);
  {
    kaztest::LogCapture log;
    VelmarFaceMaskFilter f(mask.data(), getFaceMaskStdWidth(), getFaceMaskStdHeight(), 2);
    EXPECT_FALSE(f.initWithContext(rig.ctx()));
    EXPECT_EQ(Lines(log), std::vector<std::string>{"Fail to initFaceMask, line:70, "
                                                   "m_nFaceMaskChannel = 2 is not support \n"});
    f.release();
  }
  {
    kaztest::LogCapture log;
    VelmarFaceMaskFilter f("mask.png");
    EXPECT_FALSE(f.initWithContext(rig.ctx()));
    const auto lines = Lines(log);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(),
              "Fail to initFaceMask, line:76, m_texFaceMaskStd = 0, strFaceMaskName = mask.png");
    f.release();
  }
  VelmarFaceMaskFilter grey(mask.data(), getFaceMaskStdWidth(), getFaceMaskStdHeight(), 1);
  EXPECT_TRUE(grey.initWithContext(rig.ctx()));
  grey.release();
}

TEST_F(FaceMaskGL, RectangleWarpsNeedRectanglesAndTheSkinWarpWritesTheSkinLikelihood) {
  // A skin-coloured frame: the skin LUT gives a high likelihood; the face-rect mask's region is
  // full in the middle of the rectangle.
  Nv21Frame skin(kW, kH, [](int32_t, int32_t) { return Yuv{150, 110, 152}; });
  {
    Rig rig(skin);
    rig.faces.emplace_back(kW, kH, 0.2f, 0.2f, 0.6f, 0.6f);
    rig.withRects = false;
    VelmarLightDirectWarpFaceRectFilter warp(getFaceRectMaskData(), getFaceRectMaskWidth(),
                                             getFaceRectMaskHeight(), 3);
    warp.setClearColor(0.0f, 0.5f, 0.5f);
    ASSERT_TRUE(warp.initWithContext(rig.ctx()));
    RGBATarget out(kW, kH);
    kaztest::LogCapture log;
    ASSERT_TRUE(rig.runFrame(&warp, out.info()));
    const auto lines = Lines(log);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Fail to VelmarLightDirectWarpFaceRectFilter::run, please set face rect by "
                        "VelmarFilterInterface::setFaceRect !"),
              lines.end());
    const std::vector<uint8_t> px = out.read();
    for (int32_t i = 0; i < kW * kH; ++i) ASSERT_NEAR(px[4 * i + 1], 128, 1) << i;  // clear only
    warp.release();
  }
  Rig rig(skin);
  rig.faces.emplace_back(kW, kH, 0.2f, 0.2f, 0.6f, 0.6f);
  VelmarWarpFaceRectSkinLutFilter warp(getFaceRectMaskData(), getFaceRectMaskWidth(),
                                       getFaceRectMaskHeight(), 3);
  warp.setClearColor(0.3f, 0.3f, 0.3f);
  warp.bInputRGBA = 0;
  warp.m_texInputUV = TextureInfo{kW / 2, kH / 2, skin.texUV};
  ASSERT_TRUE(warp.initWithContext(rig.ctx()));
  RGBATarget out(kW, kH);
  ASSERT_TRUE(rig.runFrame(&warp, out.info()));
  const std::vector<uint8_t> px = out.read();
  // The rectangle's middle: skin likelihood and full region; outside: the clear value 0.3.
  const NativeFace& rects = rig.cfg().m_faceRectPrev;
  ASSERT_EQ(rects.faceNum, 1);
  const int32_t cx = static_cast<int32_t>((rects.faces[0].xmin + rects.faces[0].xmax) / 2 * kW);
  const int32_t cy = static_cast<int32_t>((rects.faces[0].ymin + rects.faces[0].ymax) / 2 * kH);
  const uint8_t* mid = &px[(cy * kW + cx) * 4];
  EXPECT_GT(mid[0], 200);
  EXPECT_GT(mid[1], 240);
  EXPECT_NEAR(px[0], 77, 1);
  EXPECT_NEAR(px[1], 77, 1);
  warp.release();
}

}  // namespace
