// portrait_light_filter_test.cpp: the portrait-light manager and its effect filters on the GPU:
// which filter each type and complexity builds, the per-type uniforms the effects set (read back
// from the programs), the render scale and its wrapper, and invariants against CPU models: an
// identity LUT without faces gives the input back, complexity 0 without faces is the LUT of the
// input, a bright spot in the light mask brightens only inside the face, the light-direction mask
// follows the direction vote, complexity 1 without faces darkens, grey background without faces
// is grey.
#include <GLES3/gl31.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <typeinfo>
#include <vector>

#include "tests/util/log_capture.h"
#include "tests/velmar/effect_rig.h"
#include "tests/velmar/effect_test_util.h"
#include "tests/velmar/gl_test_env.h"
#include "tests/velmar/gl_test_util.h"
#include "velmar/filters/velmar_face_light_filter.h"
#include "velmar/filters/velmar_portrait_light_filter.h"
#include "velmar/resources/effect_resources.h"
#include "velmar/velmar_filter_interface.h"
#include "velmar/velmar_portrait_light_filter_manager.h"

namespace {

using namespace velmar;
using veltest::Nv21Frame;
using veltest::PixelFace;
using veltest::RGBATarget;
using veltest::Rig;
using veltest::Yuv;

constexpr int32_t kW = 96, kH = 96;

// A smooth frame: luma rising to the right, mild chroma.
Yuv Gradient(int32_t x, int32_t y) {
  return {static_cast<uint8_t>(60 + x + y / 3), static_cast<uint8_t>(120 + x / 8),
          static_cast<uint8_t>(140 - y / 8)};
}

std::vector<std::string> Lines(const kaztest::LogCapture& log) {
  return log.texts("KAZ_VELMARFILTER");
}

class PortraitLightGL : public veltest::GLTest {};

TEST_F(PortraitLightGL, ManagerBuildsTheEffectOfEachTypeAndComplexityAndRunsIt) {
  Nv21Frame frame(kW, kH, Gradient);
  const struct {
    int32_t type, complexity;
    const std::type_info& effect;
  } cases[] = {
      {0, 0, typeid(VelmarPortraitLightFilter)},     {1, 1, typeid(VelmarPortraitLightSmp2Filter)},
      {2, 2, typeid(VelmarPortraitLightSmp3Filter)}, {2, 0, typeid(VelmarPortraitLightFilter)},
      {3, 0, typeid(VelmarRainbowMaskFilter)},       {3, 1, typeid(VelmarRainbowMaskFilter)},
      {3, 2, typeid(VelmarRainbowSkinFilter)},       {4, 1, typeid(VelmarPortraitGrayFilter)},
      {10, 2, typeid(VelmarFaceLightFilter)},
  };
  Rig rig(frame);
  rig.faces.emplace_back(kW, kH, 0.2f, 0.15f, 0.6f, 0.6f);
  rig.setMask(200);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " complexity " << c.complexity);
    rig.cfg().m_nComplexity = c.complexity;
    VelmarPortraitLightFilterManager manager(c.type);
    ASSERT_TRUE(manager.initWithContext(rig.ctx()));
    ASSERT_NE(manager.m_effectFilter, nullptr);
    EXPECT_EQ(typeid(*manager.m_effectFilter), c.effect);
    RGBATarget out(kW, kH);
    EXPECT_TRUE(rig.runFrame(&manager, out.info()));
    manager.release();
  }
  rig.cfg().m_nComplexity = 0;
  // The interface builds the manager for every light type.
  for (int32_t type : {0, 3, 4, 10}) {
    VelmarFilterInterface fi;
    ASSERT_EQ(fi.init(type), 0) << type;
    auto* manager = dynamic_cast<VelmarPortraitLightFilterManager*>(fi.getTopFilter());
    ASSERT_NE(manager, nullptr) << type;
    EXPECT_EQ(manager->m_nType, type);
    EXPECT_EQ(manager->getInputIONSupport(), 2);
    EXPECT_EQ(manager->getOutputIONSupport(), 1);
    if (type == 3) {
      RGBATarget out(kW, kH);
      EXPECT_EQ(fi.run(frame.tex(), out.info(), FramebufferInfo{}), 0);
    }
    fi.release();
  }
}

TEST_F(PortraitLightGL, EffectsSetThePerTypeUniformsOfTheirComplexity) {
  // The tables of the three complexities, by light type 0, 1, 2 (-1: not set).
  const std::map<std::string, std::vector<std::vector<float>>> table = {
      {"fBlack", {{0.04f, 0.06f, 0.06f}, {0.04f, 0.05f, 0.04f}, {0.05f, 0.06f, 0.06f}}},
      {"fReverse", {{1.08f, 1.09f, 1.1f}, {1.08f, 1.09f, 1.08f}, {1.09f, 1.05f, 1.05f}}},
      {"fLightMaskDown", {{0.4f, 0.75f, 0.55f}, {0.1f, 0.25f, 0.25f}, {0.05f, 0.1f, 0.1f}}},
      {"fLightMaskUp", {{0.8f, 0.8f, 0.8f}, {0.8f, 0.8f, 0.8f}, {0.75f, 0.45f, 0.55f}}},
      {"fLightMaskMixOri1", {{0.6f, 0.6f, 0.6f}, {0.6f, 0.6f, 0.6f}, {0.8f, 1.0f, 0.9f}}},
      {"fLightMaskMixOri2", {{0.4f, 0.4f, 0.4f}, {0.4f, 0.4f, 0.4f}, {0.2f, 0.0f, 0.1f}}},
      {"fDeepMaskDown", {{0.3f, 0.9f, 0.8f}, {0.3f, 0.8f, 0.8f}, {-1.0f, 0.6f, 0.35f}}},
      {"fDeepMaskUp", {{0.7f, 0.7f, 1.0f}, {0.7f, 0.8f, 1.0f}, {-1.0f, 0.0f, 0.6f}}},
      {"fDeepMaskMixOri1", {{0.8f, 0.5f, 0.3f}, {0.8f, 0.5f, 0.3f}, {}}},
      {"fDeepMaskMixOri2", {{0.2f, 0.5f, 0.7f}, {0.2f, 0.5f, 0.7f}, {}}},
      {"fSat", {{0.1f, 0.1f, 0.1f}, {0.4f, 0.4f, 0.5f}, {0.1f, 0.1f, 0.1f}}},
      // LUT sampling of a 33-point grid, and complexity 2's shadow mode (the light type).
      {"fLutAlpha1", {{0.96875f, 0.96875f, 0.96875f}, {0.96875f, 0.96875f, 0.96875f},
                      {0.96875f, 0.96875f, 0.96875f}}},
      {"fLutAlpha2", {{0.015625f, 0.015625f, 0.015625f}, {0.015625f, 0.015625f, 0.015625f},
                      {0.015625f, 0.015625f, 0.015625f}}},
      {"nFaceDeepMask", {{}, {}, {0.0f, 1.0f, 2.0f}}},
  };
  Nv21Frame frame(kW, kH, Gradient);
  Rig rig(frame);
  rig.faces.emplace_back(kW, kH, 0.2f, 0.15f, 0.6f, 0.6f);
  rig.setMask(255);
  for (int32_t complexity = 0; complexity < 3; ++complexity) {
    for (int32_t type = 0; type < 3; ++type) {
      SCOPED_TRACE(testing::Message() << "complexity " << complexity << " type " << type);
      VelmarFilter* effect = VelmarPortraitLightFilterManager::createEffectFilter(type, complexity);
      ASSERT_TRUE(effect->initWithContext(rig.ctx()));
      RGBATarget out(kW, kH);
      ASSERT_TRUE(rig.runFrame(effect, out.info()));
      const GLuint program = effect->m_program->program();
      for (const auto& row : table) {
        if (row.second[complexity].empty()) continue;
        const float want = row.second[complexity][type];
        if (want < 0.0f) continue;
        const GLint loc = glGetUniformLocation(program, row.first.c_str());
        ASSERT_GE(loc, 0) << row.first;
        float got = -5.0f;
        glGetUniformfv(program, loc, &got);
        EXPECT_FLOAT_EQ(got, want) << row.first;
      }
      effect->release();
      delete effect;
    }
  }
  // Face light (type 10) and rainbow (type 3, portrait mask set) have one set each.
  const struct {
    int32_t type;
    std::vector<std::pair<const char*, float>> uniforms;
  } others[] = {
      {10, {{"fBlack", 0.04f}, {"fReverse", 1.08f}, {"fAlphaLut3D", 0.0f}, {"fLightMaskUp", 0.4f},
            {"fLightMaskMixOri1", 0.6f}, {"fLightMaskMixOri2", 0.4f}, {"fDeepMaskDown", 0.0f},
            {"fDeepMaskUp", 0.3f}, {"fDeepMaskMixOri1", 0.8f}, {"fDeepMaskMixOri2", 0.2f},
            {"fSat", 0.0f}, {"fFaceAlpha", 1.0f}, {"fLutAlpha1", 0.96875f},
            {"fLutAlpha2", 0.015625f}}},
      {3, {{"fLightMaskDown", 0.35f}, {"fLightMaskUp", 0.1f}, {"fFaceAlpha", 1.0f},
           {"fRainbowAlpha", 1.0f}, {"bHasFace", 1.0f}, {"fVH", 1.0f}, {"fHeightLong", 0.0f}}},
  };
  for (const auto& o : others) {
    SCOPED_TRACE(testing::Message() << "type " << o.type);
    VelmarFilter* effect = VelmarPortraitLightFilterManager::createEffectFilter(o.type, 0);
    ASSERT_TRUE(effect->initWithContext(rig.ctx()));
    RGBATarget out(kW + 32, kH);  // wider than high
    ASSERT_TRUE(rig.runFrame(effect, out.info()));
    const GLuint program = effect->m_program->program();
    for (const auto& u : o.uniforms) {
      const GLint loc = glGetUniformLocation(program, u.first);
      ASSERT_GE(loc, 0) << u.first;
      float got = -5.0f;
      glGetUniformfv(program, loc, &got);
      EXPECT_FLOAT_EQ(got, u.second) << u.first;
    }
    effect->release();
    delete effect;
  }
}

TEST_F(PortraitLightGL, MaskPassesRunAtTheirReducedSizes) {
  // A 96 x 72 frame, narrower than 320: the face masks stay 320 wide at the input's aspect, the
  // portrait-mask passes take three quarters of the width (72 x 54), their edge band half of
  // that and the coarse blur a tenth; complexity 2's skin mask a quarter (24 x 18).
  Nv21Frame frame(96, 72, Gradient);
  const struct {
    int32_t type, complexity;
    std::vector<std::pair<int32_t, int32_t>> sizes;
  } cases[] = {
      {0, 0, {{320, 240}, {96, 72}, {72, 54}, {36, 27}, {7, 5}}},
      {1, 1, {{320, 240}}},
      {2, 2, {{96, 72}, {24, 18}}},
      {3, 0, {{320, 240}, {72, 54}, {7, 5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " complexity " << c.complexity);
    Rig rig(frame);
    rig.faces.emplace_back(96, 72, 0.2f, 0.15f, 0.6f, 0.6f);
    rig.setMask(200);
    VelmarFilter* effect = VelmarPortraitLightFilterManager::createEffectFilter(c.type, c.complexity);
    ASSERT_TRUE(effect->initWithContext(rig.ctx()));
    RGBATarget out(96, 72);
    ASSERT_TRUE(rig.runFrame(effect, out.info()));
    const auto& pool = rig.ctx()->m_mapFramebuffer;
    for (const auto& s : c.sizes) {
      EXPECT_EQ(pool.count(GLContext::framebufferKey(s.first, s.second, 0, false)), 1u)
          << s.first << "x" << s.second;
    }
    effect->release();
    delete effect;
  }
}

TEST_F(PortraitLightGL, RenderScaleOfTheManager) {
  Nv21Frame frame(kW, kH, Gradient);
  const auto mrtTargets = [](GLContext* ctx) {
    std::vector<std::string> keys;
    for (const auto& e : ctx->m_mapFramebuffer) {
      if (e.first.find("nMRT:1") != std::string::npos) keys.push_back(e.first);
    }
    return keys;
  };
  const struct {
    float scale, stored;
    int32_t miniW, miniH;  // 0: no reduced-size target
    bool warns;
  } cases[] = {{1.0f, 1.0f, 0, 0, false}, {0.5f, 0.5f, 48, 48, false},
               {0.1f, 0.15f, 14, 14, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "scale " << c.scale);
    VelmarFilterInterface fi;
    const int32_t ion = 1;
    fi.setParameter(VELMAR_PARAM_KEY_OUTPUT_ION, &ion);
    VelmarFilterPara para = {c.scale, 0, 0, 0, 0, 0, 0, 0};
    fi.setParameter(VELMAR_PARAM_KEY_FILTER_PARA, &para);
    ASSERT_EQ(fi.init(0), 0);
    fi.setExternalTexture({kW / 2, kH / 2, frame.texUV}, VELMAR_EXTERNAL_INPUT_UV);
    RGBATarget out(kW, kH);
    kaztest::LogCapture log;
    EXPECT_EQ(fi.run(frame.tex(), out.info(), FramebufferInfo{}), 0);
    const auto lines = Lines(log);
    const bool warned =
        std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
          return l.rfind("Wrong in para.fPortraitLight_scale = 0.100000, please set the right "
                         "value [0.15, 1.0]",
                         0) == 0;
        });
    EXPECT_EQ(warned, c.warns);
    VelmarFilterPara back = {};
    fi.getParameter(VELMAR_PARAM_KEY_FILTER_PARA, &back);
    EXPECT_EQ(back.fPortraitLight_scale, c.stored);
    const auto keys = mrtTargets(fi.getGLContext());
    if (c.miniW == 0) {
      EXPECT_TRUE(keys.empty());
    } else {
      EXPECT_EQ(keys, std::vector<std::string>{
                          GLContext::framebufferKey(c.miniW, c.miniH, 1, false)});
    }
    fi.release();
  }
}

// An effect whose run fails, in place of the manager's.
struct FailingEffect : VelmarFilter {
  int32_t runs = 0;
  bool run(FramebufferInfo, FramebufferInfo) override {
    ++runs;
    return false;
  }
  using VelmarFilter::run;
};

TEST_F(PortraitLightGL, AFailedEffectReachesTheCallerOnEveryScaleRoad) {
  Nv21Frame frame(kW, kH, Gradient);
  for (float scale : {1.0f, 0.25f}) {
    SCOPED_TRACE(testing::Message() << "scale " << scale);
    VelmarFilterInterface fi;
    const int32_t ion = 1;
    fi.setParameter(VELMAR_PARAM_KEY_OUTPUT_ION, &ion);
    VelmarFilterPara para = {scale, 0, 0, 0, 0, 0, 0, 0};
    fi.setParameter(VELMAR_PARAM_KEY_FILTER_PARA, &para);
    ASSERT_EQ(fi.init(0), 0);
    auto* manager = dynamic_cast<VelmarPortraitLightFilterManager*>(fi.getTopFilter());
    ASSERT_NE(manager, nullptr);
    manager->m_effectFilter->release();
    delete manager->m_effectFilter;
    auto* failing = new FailingEffect();
    ASSERT_TRUE(failing->initWithContext(fi.getGLContext()));
    manager->m_effectFilter = failing;  // released and deleted with the manager
    manager->m_minifyFilter.m_filter = failing;
    RGBATarget out(kW, kH);
    EXPECT_EQ(fi.run(frame.tex(), out.info(), FramebufferInfo{}), 1);
    EXPECT_EQ(failing->runs, 1);
    fi.release();
  }
}

// Complexity 0 runs one effect with an injected LUT; out holds (Y, V, U) of a YUV target.
std::vector<uint8_t> RunComplexity0(Rig& rig, const uint8_t* lut, const uint8_t* faceMask,
                                    float scale) {
  VelmarPortraitLightFilterManager manager(0);
  auto* effect = new VelmarPortraitLightFilter(0);
  effect->m_pLut3DPixels = lut;
  if (faceMask != nullptr) effect->m_pFaceMaskPixels = faceMask;
  manager.m_effectFilter = effect;
  rig.cfg().m_filterPara.fPortraitLight_scale = scale;
  EXPECT_TRUE(manager.initWithContext(rig.ctx()));
  RGBATarget out(rig.frame.w, rig.frame.h);
  EXPECT_TRUE(rig.runFrame(&manager, out.info()));
  manager.release();
  return out.read();
}

TEST_F(PortraitLightGL, IdentityLutWithoutFacesGivesTheInputBack) {
  Nv21Frame frame(kW, kH, Gradient);
  const std::vector<uint8_t> identity = veltest::IdentityLut33();
  for (float scale : {1.0f, 0.25f}) {
    SCOPED_TRACE(testing::Message() << "scale " << scale);
    Rig rig(frame);
    const std::vector<uint8_t> out = RunComplexity0(rig, identity.data(), nullptr, scale);
    int32_t worstY = 0, worstC = 0;
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) {
        const Yuv in = Gradient(x & ~1, y & ~1);
        const uint8_t* p = &out[(y * kW + x) * 4];
        worstY = std::max(worstY, std::abs(p[0] - frame.y[y * kW + x]));
        // (Y, V, U): the target's order.
        worstC = std::max(worstC, std::max(std::abs(p[1] - in.v), std::abs(p[2] - in.u)));
      }
    // Through the wrapper the luma keeps its full-resolution detail; chroma comes from the
    // quarter-size render, which this frame's smooth chroma survives within a step.
    EXPECT_LE(worstY, veltest::MediumpTolerance(8));
    EXPECT_LE(worstC, veltest::MediumpTolerance(8) + 1);
  }
}

TEST_F(PortraitLightGL, Complexity0WithoutFacesIsTheLutOfTheInput) {
  Nv21Frame frame(kW, kH, [](int32_t x, int32_t y) {
    return Yuv{static_cast<uint8_t>(20 + 2 * x), static_cast<uint8_t>(80 + y),
               static_cast<uint8_t>(170 - y / 2)};
  });
  Rig rig(frame);
  const std::vector<uint8_t> out = RunComplexity0(rig, getColorLut3DData(), nullptr, 1.0f);
  for (int32_t y = 0; y < kH; y += 2)
    for (int32_t x = 0; x < kW; x += 2) {
      SCOPED_TRACE(testing::Message() << x << ", " << y);
      const veltest::V3 yuv = {frame.y[y * kW + x] / 255.0, frame.vu[(y / 2) * kW + x + 1] / 255.0,
                               frame.vu[(y / 2) * kW + x] / 255.0};
      const veltest::V3 want =
          veltest::RgbToYuv(veltest::SampleLut33(getColorLut3DData(), veltest::YuvToRgb(yuv)));
      const uint8_t* p = &out[(y * kW + x) * 4];
      ASSERT_NEAR(p[0], veltest::ToByte(want.x), veltest::MediumpTolerance(10));
      ASSERT_NEAR(p[1], veltest::ToByte(want.z), veltest::MediumpTolerance(10));
      ASSERT_NEAR(p[2], veltest::ToByte(want.y), veltest::MediumpTolerance(10));
    }
}

TEST_F(PortraitLightGL, BrightSpotInTheLightMaskBrightensOnlyInsideTheFace) {
  // A grey frame (no saturation to change); a face in the middle; a standard mask whose region is
  // the embedded one, light neutral but for a bright spot on the nose, shadow neutral.
  Nv21Frame frame(kW, kH, [](int32_t, int32_t) { return Yuv{110, 128, 128}; });
  const int32_t mw = getFaceMaskStdWidth(), mh = getFaceMaskStdHeight();
  std::vector<uint8_t> mask(static_cast<size_t>(mw) * mh * 3);
  for (int32_t y = 0; y < mh; ++y)
    for (int32_t x = 0; x < mw; ++x) {
      const double dx = (x + 0.5) / mw - 0.49, dy = (y + 0.5) / mh - 0.45;
      const bool spot = dx * dx + dy * dy < 0.08 * 0.08;
      uint8_t* p = &mask[(y * mw + x) * 3];
      p[0] = getFaceMaskStdData()[(y * mw + x) * 3];
      p[1] = spot ? 255 : 128;
      p[2] = 128;
    }
  const std::vector<uint8_t> identity = veltest::IdentityLut33();
  const float x0 = 0.25f, y0 = 0.2f, s = 0.5f;
  for (bool withFace : {true, false}) {
    SCOPED_TRACE(testing::Message() << "face " << withFace);
    Rig rig(frame);
    rig.setMask(255);
    if (withFace) rig.faces.emplace_back(kW, kH, x0, y0, s, s);
    const std::vector<uint8_t> out = RunComplexity0(rig, identity.data(), mask.data(), 1.0f);
    const float* std = getFaceMeshStdCoords();
    float fx0 = 1, fx1 = 0, fy0 = 1, fy1 = 0;  // the face's outline box
    for (int32_t i = 0; i < 103; ++i) {
      fx0 = std::min(fx0, x0 + s * std[2 * i]);
      fx1 = std::max(fx1, x0 + s * std[2 * i]);
      fy0 = std::min(fy0, y0 + s * std[2 * i + 1]);
      fy1 = std::max(fy1, y0 + s * std[2 * i + 1]);
    }
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) {
        const float u = (x + 0.5f) / kW, v = (y + 0.5f) / kH;
        const bool outside = u < fx0 - 0.02f || u > fx1 + 0.02f || v < fy0 - 0.02f ||
                             v > fy1 + 0.02f;
        if (!outside && withFace) continue;
        ASSERT_NEAR(out[(y * kW + x) * 4], 110, veltest::MediumpTolerance(8)) << x << ", " << y;
      }
    const int32_t sx = static_cast<int32_t>((x0 + s * 0.49f) * kW);
    const int32_t sy = static_cast<int32_t>((y0 + s * 0.45f) * kH);
    if (withFace) {
      EXPECT_GT(out[(sy * kW + sx) * 4], 110 + 10);
    } else {
      EXPECT_NEAR(out[(sy * kW + sx) * 4], 110, veltest::MediumpTolerance(8));
    }
  }
}

TEST_F(PortraitLightGL, LightDirectionMaskFollowsTheDirectionVote) {
  // The vote lights the face from its brighter half; the mask is lit on the side of larger x as
  // stored, and mirrored for the other side. With face rectangles (as a capture hands them over)
  // the rectangles vote over the skin in them, else the outlines.
  for (bool rects : {false, true}) {
    for (bool rightBright : {true, false}) {
      SCOPED_TRACE(testing::Message() << "rects " << rects << " right bright " << rightBright);
      Nv21Frame frame(kW, kH, [&](int32_t x, int32_t) {
        const bool right = x >= kW / 2;
        return Yuv{static_cast<uint8_t>(right == rightBright ? 170 : 90), 110, 152};
      });
      Rig rig(frame);
      rig.withRects = rects;
      rig.faces.emplace_back(kW, kH, 0.1f, 0.1f, 0.8f, 0.8f);
      VelmarLightDirectWarpFilter warp(getLightDirectMaskData(), getFaceMaskStdWidth(),
                                       getFaceMaskStdHeight(), 3);
      warp.setClearColor(0.0f, 0.0f, 0.5f);
      ASSERT_TRUE(warp.initWithContext(rig.ctx()));
      RGBATarget out(320, 320);
      ASSERT_TRUE(rig.runFrame(&warp, out.info()));
      const std::vector<uint8_t> px = out.read();
      // Light mask (g) at the two cheeks of the face, by its standard coordinates.
      const auto g = [&](float su, float sv) {
        const int32_t x = static_cast<int32_t>((0.1f + 0.8f * su) * 320);
        const int32_t y = static_cast<int32_t>((0.1f + 0.8f * sv) * 320);
        return static_cast<int32_t>(px[(y * 320 + x) * 4 + 1]);
      };
      if (rightBright) {
        EXPECT_GT(g(0.62f, 0.42f), g(0.36f, 0.42f) + 40);
      } else {
        EXPECT_GT(g(0.38f, 0.42f), g(0.64f, 0.42f) + 40);
      }
      warp.release();
    }
  }
}

TEST_F(PortraitLightGL, RainbowCropFollowsTheFramesAspectInEitherOrientation) {
  // The crop is taken from the long-to-short ratio of the frame, landscape or portrait alike:
  // 4:3 is the picture's own shape, 16:9 is 423 wide.
  const struct {
    int32_t w, h, cropW, cropH;
  } cases[] = {{160, 120, 564, 752}, {90, 160, 423, 752}, {160, 90, 423, 752}, {120, 160, 564, 752}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    Nv21Frame frame(c.w, c.h, Gradient);
    Rig rig(frame);
    rig.faces.emplace_back(c.w, c.h, 0.2f, 0.15f, 0.6f, 0.6f);
    VelmarRainbowMaskFilter rainbow;
    ASSERT_TRUE(rainbow.initWithContext(rig.ctx()));
    RGBATarget out(c.w, c.h);
    ASSERT_TRUE(rig.runFrame(&rainbow, out.info()));
    EXPECT_EQ(rainbow.m_nCropWidth, c.cropW);
    EXPECT_EQ(rainbow.m_nCropHeight, c.cropH);
    GLint tw = 0, th = 0;
    glBindTexture(GL_TEXTURE_2D, rainbow.m_texRainbow);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &th);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(tw, c.cropW);
    EXPECT_EQ(th, c.cropH);
    rainbow.release();
  }
}

TEST_F(PortraitLightGL, WithoutFacesComplexity1DarkensAndGreyBackgroundIsGrey) {
  Nv21Frame frame(kW, kH, [](int32_t x, int32_t) {
    return Yuv{128, static_cast<uint8_t>(90 + x / 2), 170};
  });
  {
    Rig rig(frame);
    VelmarPortraitLightSmp2Filter dim(1);
    ASSERT_TRUE(dim.initWithContext(rig.ctx()));
    RGBATarget out(kW, kH);
    ASSERT_TRUE(rig.runFrame(&dim, out.info()));
    const std::vector<uint8_t> px = out.read();
    for (int32_t i = 0; i < kW * kH; ++i) ASSERT_LT(px[4 * i], 128 - 3) << i;
    dim.release();
  }
  {
    Rig rig(frame);
    VelmarPortraitGrayFilter grey;
    ASSERT_TRUE(grey.initWithContext(rig.ctx()));
    RGBATarget out(kW, kH);
    ASSERT_TRUE(rig.runFrame(&grey, out.info()));
    const std::vector<uint8_t> px = out.read();
    for (int32_t i = 0; i < kW * kH; ++i) {
      ASSERT_NEAR(px[4 * i], 128, 1) << i;
      ASSERT_NEAR(px[4 * i + 1], 128, 1) << i;
      ASSERT_NEAR(px[4 * i + 2], 128, 1) << i;
    }
    grey.release();
  }
}

TEST_F(PortraitLightGL, ExternalOesInputOnlyAtComplexity2) {
  Nv21Frame frame(8, 8, Gradient);
  Rig rig(frame);
  rig.cfg().m_nInputIONMode = 2;
  const struct {
    int32_t type, complexity;
    const char* refusal;  // or null: the OES variants are built
  } cases[] = {{0, 2, nullptr},
               {2, 2, nullptr},
               {3, 2, nullptr},
               {1, 0, "Fail to initWithContext, line:108, Input ION is not support yet! \n"},
               {10, 2, "Fail to initWithContext, line:104, Input ION is not support yet! \n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " complexity " << c.complexity);
    rig.cfg().m_nComplexity = c.complexity;
    VelmarPortraitLightFilterManager manager(c.type);
    kaztest::LogCapture log;
    EXPECT_TRUE(manager.initWithContext(rig.ctx()));
    const auto lines = Lines(log);
    if (c.refusal != nullptr) {
      EXPECT_NE(std::find(lines.begin(), lines.end(), c.refusal), lines.end());
      EXPECT_EQ(manager.m_effectFilter->m_bInputOES, 0);
    } else {
      EXPECT_TRUE(lines.empty());
      EXPECT_EQ(manager.m_effectFilter->m_bInputOES, 1);
      EXPECT_EQ(manager.m_minifyFilter.m_bInputOES, 1);
    }
    manager.release();
  }
  rig.cfg().m_nInputIONMode = 0;
  rig.cfg().m_nComplexity = 0;
}

TEST_F(PortraitLightGL, UnsupportedLightTypesFailOnlyComplexities0And1) {
  Nv21Frame frame(8, 8, Gradient);
  Rig rig(frame);
  {
    kaztest::LogCapture log;
    VelmarPortraitLightFilter f(3);
    EXPECT_FALSE(f.initWithContext(rig.ctx()));
    EXPECT_EQ(Lines(log), std::vector<std::string>{
                              "Fail to VelmarPortraitLightFilter::run, m_typeLight = 3 is not support"});
    f.release();
  }
  {
    kaztest::LogCapture log;
    VelmarPortraitLightSmp2Filter f(3);
    EXPECT_FALSE(f.initWithContext(rig.ctx()));
    EXPECT_EQ(Lines(log),
              std::vector<std::string>{
                  "Fail to VelmarPortraitLightSmp2Filter::run, m_typeLight = 3 is not support"});
    f.release();
  }
  {
    kaztest::LogCapture log;
    VelmarPortraitLightSmp3Filter f(3);
    EXPECT_TRUE(f.initWithContext(rig.ctx()));
    EXPECT_EQ(Lines(log),
              std::vector<std::string>{
                  "Fail to VelmarPortraitLightSmp3Filter::run, m_typeLight = 3 is not support"});
    f.release();
  }
}

}  // namespace
