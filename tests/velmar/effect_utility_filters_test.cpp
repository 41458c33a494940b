// effect_utility_filters_test.cpp: the reduced-size wrappers, the guided filter, the difference and the
// cross minimum on the GPU against CPU models, and their refusals. The wrapped effect in the
// wrapper tests is the grey-background effect without faces, whose result (Y, 0.5, 0.5) keeps
// the luma and whose second output is its input.
#include <GLES3/gl31.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/util/log_capture.h"
#include "tests/util/test_data.h"
#include "tests/velmar/effect_rig.h"
#include "tests/velmar/gl_test_env.h"
#include "tests/velmar/gl_test_util.h"
#include "velmar/filters/velmar_face_light_filter.h"
#include "velmar/filters/velmar_minify_speedup_filter.h"
#include "velmar/filters/velmar_portrait_light_filter.h"
#include "velmar/filters/velmar_utility_filters.h"

namespace {

using namespace velmar;
using veltest::Nv21Frame;
using veltest::RGBATarget;
using veltest::Rig;
using veltest::Yuv;

constexpr int32_t kW = 64, kH = 48;

std::vector<std::string> Lines(const kaztest::LogCapture& log) {
  return log.texts("KAZ_VELMARFILTER");
}

// Fine luma detail (a checkerboard of 2-pixel cells), smooth chroma.
Yuv Checker(int32_t x, int32_t y) {
  return {static_cast<uint8_t>(((x / 2 + y / 2) & 1) ? 180 : 70), static_cast<uint8_t>(100 + x),
          static_cast<uint8_t>(150 - y)};
}

class UtilityFiltersGL : public veltest::GLTest {};

// The frame as one texture holding (Y, U, V) per pixel: the full-colour detail program needs its
// input's every channel (the luma texture of the NV21 form holds only Y).
GLuint YuvTexture(int32_t w, int32_t h) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const Yuv c = Checker(x & ~1, y & ~1);
      uint8_t* p = &px[(y * w + x) * 4];
      p[0] = Checker(x, y).y;
      p[1] = c.u;
      p[2] = c.v;
      p[3] = 255;
    }
  return veltest::Upload(px, w, h, GL_RGBA);
}

TEST_F(UtilityFiltersGL, WrapperRestoresFullResolutionLumaAndWritesTheTargetOrder) {
  Nv21Frame frame(kW, kH, Checker);
  Rig rig(frame);
  VelmarPortraitGrayFilter grey;
  ASSERT_TRUE(grey.initWithContext(rig.ctx()));
  const GLuint yuv = YuvTexture(kW, kH);
  const struct {
    float scale;
    bool lumaOnly, yuvTarget, packedFrame;
  } cases[] = {{0.5f, true, false, false},
               {1.0f, false, false, false},
               {0.5f, true, true, false},
               {0.5f, true, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "scale " << c.scale << " luma " << c.lumaOnly << " yuv "
                                    << c.yuvTarget << " packed " << c.packedFrame);
    VelmarMinifySpeedupMRTFilter wrapper;
    wrapper.m_filter = &grey;
    wrapper.m_bProgramY = c.lumaOnly;
    wrapper.b3Channel = 0;
    wrapper.m_bOutputYUV = c.yuvTarget;
    wrapper.m_fScale = c.scale;
    ASSERT_TRUE(wrapper.initWithContext(rig.ctx()));
    RGBATarget out(kW, kH);
    rig.prepare();
    GlobalConfig& cfg = rig.cfg();
    // Luma detail reads the NV21 form, full colour the (Y, U, V) texture.
    if (!c.lumaOnly) cfg.m_texInputUV = TextureInfo{};
    cfg.beginFrame();
    // A frame packed into NV21 bytes renders into an ordinary texture.
    cfg.m_nv21Target = c.packedFrame ? FramebufferInfo{out.fbo, kW / 2, kH, out.texture}
                                     : FramebufferInfo{};
    ASSERT_TRUE(
        wrapper.run(FramebufferInfo{0, kW, kH, c.lumaOnly ? frame.texY : yuv}, out.info()));
    cfg.endFrame();
    const std::vector<uint8_t> px = out.read();
    // Full-resolution luma although the effect ran at half size; grey chroma in any order.
    for (int32_t i = 0; i < kW * kH; ++i) {
      ASSERT_NEAR(px[4 * i], frame.y[i], veltest::MediumpTolerance(4)) << i;
      ASSERT_NEAR(px[4 * i + 1], 128, 2) << i;
      ASSERT_NEAR(px[4 * i + 2], 128, 2) << i;
    }
    wrapper.release();
  }
  grey.release();
  // The target's order on a chroma that shows it: the identity effect (portrait light without
  // faces over an identity LUT) at full scale through the full-colour detail program.
  const std::vector<uint8_t> identity = veltest::IdentityLut33();
  VelmarPortraitLightFilter same(0);
  same.m_pLut3DPixels = identity.data();
  ASSERT_TRUE(same.initWithContext(rig.ctx()));
  for (bool packed : {false, true}) {
    SCOPED_TRACE(testing::Message() << "packed " << packed);
    VelmarMinifySpeedupMRTFilter wrapper;
    wrapper.m_filter = &same;
    wrapper.m_bProgramY = 0;
    wrapper.m_bOutputYUV = 1;
    wrapper.m_fScale = 1.0f;
    ASSERT_TRUE(wrapper.initWithContext(rig.ctx()));
    RGBATarget out(kW, kH);
    rig.prepare();
    GlobalConfig& cfg = rig.cfg();
    cfg.m_texInputUV = TextureInfo{};
    cfg.beginFrame();
    cfg.m_nv21Target = packed ? FramebufferInfo{out.fbo, kW / 2, kH, out.texture} : FramebufferInfo{};
    ASSERT_TRUE(wrapper.run(FramebufferInfo{0, kW, kH, yuv}, out.info()));
    cfg.endFrame();
    const std::vector<uint8_t> px = out.read();
    for (int32_t y = 0; y < kH; y += 2)
      for (int32_t x = 0; x < kW; x += 2) {
        const Yuv in = Checker(x, y);
        const uint8_t* p = &px[(y * kW + x) * 4];
        // A YUV target takes (Y, V, U); an ordinary one the (Y, U, V) the NV21 packer reads.
        ASSERT_NEAR(p[1], packed ? in.u : in.v, veltest::MediumpTolerance(8)) << x << "," << y;
        ASSERT_NEAR(p[2], packed ? in.v : in.u, veltest::MediumpTolerance(8)) << x << "," << y;
      }
    wrapper.release();
  }
  same.release();
  glDeleteTextures(1, &yuv);
}

TEST_F(UtilityFiltersGL, GuidedFilterOnAFlatGuideIsTheBoxMeanOfItsInput) {
  Nv21Frame frame(kW, kH, [](int32_t, int32_t) { return Yuv{120, 128, 128}; });
  Rig rig(frame);
  // p: black left of column 32, white from it on.
  std::vector<uint8_t> p(static_cast<size_t>(kW) * kH * 4);
  for (int32_t i = 0; i < kW * kH; ++i) {
    const uint8_t v = (i % kW) >= 32 ? 255 : 0;
    p[4 * i] = p[4 * i + 1] = p[4 * i + 2] = v;
    p[4 * i + 3] = 255;
  }
  const GLuint tex = veltest::Upload(p, kW, kH, GL_RGBA);
  VelmarGuidedSimpleFilter guided;
  guided.m_nRadius = 3;
  ASSERT_TRUE(guided.initWithContext(rig.ctx()));
  guided.m_texInput02 = TextureInfo{kW, kH, tex};
  RGBATarget out(kW, kH);
  ASSERT_TRUE(rig.runFrame(&guided, out.info()));
  const std::vector<uint8_t> px = out.read();
  for (int32_t x = 0; x < kW; ++x) {
    // Box mean of the edge over 7 columns (the horizontal pass; rows are equal).
    int32_t white = 0;
    for (int32_t d = -3; d <= 3; ++d) white += std::clamp(x + d, 0, kW - 1) >= 32 ? 1 : 0;
    EXPECT_NEAR(px[(20 * kW + x) * 4], 255.0 * white / 7, 3) << x;
  }
  guided.release();
  glDeleteTextures(1, &tex);
  {
    kaztest::LogCapture log;
    VelmarGuidedSimpleFilter unset;
    ASSERT_TRUE(unset.initWithContext(rig.ctx()));
    EXPECT_TRUE(rig.runFrame(&unset, out.info()));
    EXPECT_EQ(Lines(log), std::vector<std::string>{
                              "Fail to VelmarGuidedSimpleFilter::run, m_texInput02.textureID = 0 !\n"});
    unset.release();
  }
}

TEST_F(UtilityFiltersGL, DifferenceAndCrossMinimum) {
  Nv21Frame frame(8, 8, [](int32_t, int32_t) { return Yuv{0, 128, 128}; });
  Rig rig(frame);
  const std::vector<uint8_t> a = kaztest::RandomBytes(kW * kH * 4, kaztest::Seed());
  const std::vector<uint8_t> b = kaztest::RandomBytes(kW * kH * 4, kaztest::Seed() + 1);
  const GLuint ta = veltest::Upload(a, kW, kH, GL_RGBA), tb = veltest::Upload(b, kW, kH, GL_RGBA);
  VelmarDualInputFilter dual(0);
  ASSERT_TRUE(dual.initWithContext(rig.ctx()));
  dual.m_texInput02 = TextureInfo{kW, kH, tb};
  RGBATarget out(kW, kH);
  ASSERT_TRUE(dual.run(FramebufferInfo{0, kW, kH, ta}, out.info()));
  std::vector<uint8_t> px = out.read();
  for (int32_t i = 0; i < kW * kH * 4; ++i) {
    if (i % 4 == 3) continue;
    ASSERT_NEAR(px[i], std::max(0, a[i] - b[i]), 1) << i;
  }
  VelmarYMinCrossFilter cross;
  ASSERT_TRUE(cross.initWithContext(rig.ctx()));
  ASSERT_TRUE(cross.run(FramebufferInfo{0, kW, kH, ta}, out.info()));
  px = out.read();
  const auto red = [&](int32_t x, int32_t y) {
    return a[(std::clamp(y, 0, kH - 1) * kW + std::clamp(x, 0, kW - 1)) * 4];
  };
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      const int32_t m = std::min({red(x, y), red(x - 1, y), red(x + 1, y), red(x, y - 1),
                                  red(x, y + 1)});
      ASSERT_EQ(px[(y * kW + x) * 4], m) << x << "," << y;
      ASSERT_EQ(px[(y * kW + x) * 4 + 2], m) << x << "," << y;
    }
  dual.release();
  cross.release();
  glDeleteTextures(1, &ta);
  glDeleteTextures(1, &tb);
}

TEST_F(UtilityFiltersGL, RefusedMembersAreLoggedWithTheirValues) {
  Nv21Frame frame(8, 8, [](int32_t, int32_t) { return Yuv{0, 128, 128}; });
  Rig rig(frame);
  const auto expectLine = [&](VelmarFilter& f, const std::string& line) {
    kaztest::LogCapture log;
    EXPECT_FALSE(f.initWithContext(rig.ctx()));
    const auto lines = Lines(log);
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    f.release();
  };
  VelmarDualInputFilter dual(1);
  expectLine(dual, "Fail to initWithContext, line:37, m_type = 1 is not support\n");
  VelmarYMinCrossFilter cross;
  cross.m_nRadius = 2;
  expectLine(cross, "Fail to VelmarYMinCrossFilter::initWithContext, m_nRadius=2 is not support \n");
  VelmarMinifySpeedupMRTFilter noFilter;
  expectLine(noFilter, "Fail to VelmarMinifySpeedupMRTFilter::initWithContext : m_filter = NULL, "
                       "need setFilter first! ");
  VelmarPortraitGrayFilter grey;
  VelmarMinifySpeedupFilter older;
  older.m_filter = &grey;
  older.m_type = 2;
  expectLine(older, "Fail to VelmarMinifySpeedupFilter::initWithContext, m_type=2 is not exit \n");
}

TEST_F(UtilityFiltersGL, OlderWrapperMinifiesFirstAndRestoresTheDetail) {
  Nv21Frame frame(kW, kH, Checker);
  Rig rig(frame);
  VelmarPortraitGrayFilter grey;
  ASSERT_TRUE(grey.initWithContext(rig.ctx()));
  for (int32_t type : {0, 1}) {
    VelmarMinifySpeedupFilter wrapper;
    wrapper.m_filter = &grey;
    wrapper.m_type = type;
    wrapper.m_bProgramY = 1;
    wrapper.m_fScale = 0.5f;
    ASSERT_TRUE(wrapper.initWithContext(rig.ctx()));
    RGBATarget out(kW, kH);
    ASSERT_TRUE(rig.runFrame(&wrapper, out.info()));
    const std::vector<uint8_t> px = out.read();
    for (int32_t i = 0; i < kW * kH; ++i) {
      ASSERT_NEAR(px[4 * i], frame.y[i], veltest::MediumpTolerance(4)) << type << " " << i;
      ASSERT_NEAR(px[4 * i + 1], 128, 2) << type << " " << i;
    }
    wrapper.release();
  }
  grey.release();
}

}  // namespace
