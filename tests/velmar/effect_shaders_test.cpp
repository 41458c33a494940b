// effect_shaders_test.cpp: the effect shader texts on the GPU against double-precision models of
// their formulas, pixel by pixel. Every sampler gets its own random 8-bit texture of the target's
// size (sampled at texel centres, so each pixel sees exactly its bytes), the 3D LUT is the
// embedded colour LUT, and the uniforms are the ones the filters set.
//
// Tolerance: a mediump float keeps 11 significant bits. The longest formula (complexity 0) chains
// about 24 rounded operations on values of magnitude at most about 1 before the result is rounded
// to 8 bits, and each formula is continuous where it branches, so an error of 24 x 2^-11 plus the
// two roundings to bytes bounds the difference (MediumpTolerance). Where a formula does jump
// (complexity 2's shadow switches curves at c = 0.5), pixels within 2^-9 of the jump are skipped.
#include <GLES3/gl31.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/util/test_data.h"
#include "tests/velmar/effect_test_util.h"
#include "tests/velmar/gl_test_env.h"
#include "tests/velmar/gl_test_util.h"
#include "velmar/filters/velmar_portrait_light_filter.h"
#include "velmar/gl_context.h"
#include "velmar/resources/effect_resources.h"
#include "velmar/resources/shaders.h"
#include "velmar/resources/shaders_effects.h"

namespace {

using namespace velmar;
using veltest::clamp1;
using veltest::clamp3;
using veltest::mix1;
using veltest::mix3;
using veltest::V3;

constexpr int32_t kW = 48, kH = 48;

// One random RGBA texture and its bytes.
struct RandomTexture {
  std::vector<uint8_t> bytes;
  GLuint id = 0;
  explicit RandomTexture(uint32_t seed)
      : bytes(kaztest::RandomBytes(static_cast<size_t>(kW) * kH * 4, seed)) {
    id = veltest::Upload(bytes, kW, kH, GL_RGBA);
  }
  ~RandomTexture() { glDeleteTextures(1, &id); }
  // Uploads the bytes again after a change.
  void reload() {
    glDeleteTextures(1, &id);
    id = veltest::Upload(bytes, kW, kH, GL_RGBA);
  }
  V3 rgb(int32_t i) const {
    return {bytes[4 * i] / 255.0, bytes[4 * i + 1] / 255.0, bytes[4 * i + 2] / 255.0};
  }
  double a(int32_t i) const { return bytes[4 * i + 3] / 255.0; }
};

// The three input forms of the effect shaders and the output form.
struct Form {
  bool uvTexture, inputRGBA, outputRGBA;
};

class EffectShaders : public veltest::GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    if (IsSkipped()) return;
    lut_ = createEffectLut3D(getColorLut3DData());
    ASSERT_NE(lut_, 0u);
  }
  void TearDown() override {
    if (lut_ != 0) glDeleteTextures(1, &lut_);
    context_gl_.release();
    GLTest::TearDown();
  }

  GLProgram* program(const char* vertex, const char* fragment) {
    GLProgram* p = context_gl_.fetchGLProgram(vertex, fragment);
    EXPECT_NE(p, nullptr);
    return p;
  }

  // The input form's uniforms and textures: src is inputTexture, uv the NV21 chroma texture.
  static void setForm(GLProgram* p, const Form& f, const RandomTexture& src,
                      const RandomTexture& uv, bool lut = true) {
    p->setUniformTexture2D("inputTexture", src.id);
    p->setUniformTexture2D("inputTextureUV", uv.id);
    p->setUniform1f("bInputTextureUV", f.uvTexture ? 1.0f : 0.0f);
    p->setUniform1f("bInputRGBA", f.inputRGBA ? 1.0f : 0.0f);
    p->setUniform1f("bOutputRGBA", f.outputRGBA ? 1.0f : 0.0f);
    if (!lut) return;
    p->setUniform1f("fLutAlpha1", 1.0f - 1.0f / 32.0f);
    p->setUniform1f("fLutAlpha2", 0.5f / 32.0f);
  }
  // (Y, U, V) of pixel i in the form, as the shaders read it.
  static V3 inputYUV(const Form& f, const RandomTexture& src, const RandomTexture& uv, int32_t i) {
    const V3 s = src.rgb(i);
    if (f.uvTexture) return {s.x, uv.a(i), uv.rgb(i).x};
    if (f.inputRGBA) return veltest::RgbToYuv(s);
    return s;
  }
  static V3 output(const Form& f, const V3& k) { return f.outputRGBA ? k : veltest::RgbToYuv(k); }

  // Compares both attachments with the models; skip(i) leaves a pixel out.
  static void expectNear(const veltest::TwoOutputs& got, const std::function<V3(int32_t)>& main,
                         const std::function<V3(int32_t)>& second, int32_t tolerance,
                         const std::function<bool(int32_t)>& skip = nullptr) {
    int32_t worst = 0, compared = 0;
    for (int32_t i = 0; i < kW * kH; ++i) {
      if (skip && skip(i)) continue;
      ++compared;
      const V3 m = main(i), s = second(i);
      for (int32_t c = 0; c < 3; ++c) {
        const int32_t dm = std::abs(got.main[4 * i + c] - veltest::ToByte(m[c]));
        const int32_t ds = std::abs(got.second[4 * i + c] - veltest::ToByte(s[c]));
        worst = std::max(worst, std::max(dm, ds));
        if (dm > tolerance || ds > tolerance) {
          ADD_FAILURE() << "pixel " << i << " channel " << c << ": main " << int(got.main[4 * i + c])
                        << " model " << int(veltest::ToByte(m[c])) << ", second "
                        << int(got.second[4 * i + c]) << " model " << int(veltest::ToByte(s[c]));
          return;
        }
      }
    }
    EXPECT_GT(compared, kW * kH / 2);
    RecordProperty("worst", worst);
  }

  // Complexity 2: lit(i, &c) is the model of pixel i and gives its lit luma c; with a shadow
  // mode the pixels within 2^-9 of the shadow's jump at c = 0.5 are left out.
  static void expectComplexity2(const veltest::TwoOutputs& got, bool shadow,
                                const std::function<V3(int32_t, double*)>& lit,
                                const std::function<V3(int32_t)>& second) {
    const auto model = [&](int32_t i) {
      double c;
      return lit(i, &c);
    };
    const auto nearJump = [&](int32_t i) {
      double c;
      lit(i, &c);
      return shadow && fabs(c - 0.5) < 1.0 / 512;
    };
    expectNear(got, model, second, veltest::MediumpTolerance(24), nearJump);
  }

  GLContext context_gl_;
  GLuint lut_ = 0;
};

// The per-type constants of a portrait-light complexity (complexity 2 has no shadow mix).
void SetConstants(GLProgram* p, const PortraitLightConstants& c, bool withMix) {
  for (auto u : {std::make_pair("fBlack", c.fBlack), {"fReverse", c.fReverse},
                 {"fLightMaskDown", c.fLightMaskDown}, {"fLightMaskUp", c.fLightMaskUp},
                 {"fLightMaskMixOri1", c.fLightMaskMixOri1},
                 {"fLightMaskMixOri2", c.fLightMaskMixOri2}, {"fDeepMaskDown", c.fDeepMaskDown},
                 {"fDeepMaskUp", c.fDeepMaskUp}, {"fSat", c.fSat}}) {
    p->setUniform1f(u.first, u.second);
  }
  if (!withMix) return;
  p->setUniform1f("fDeepMaskMixOri1", c.fDeepMaskMixOri1);
  p->setUniform1f("fDeepMaskMixOri2", c.fDeepMaskMixOri2);
}

const Form kForms[] = {{false, false, true}, {true, false, false}, {false, true, true}};

// Shadow step of complexities 0 and 1 and face light: rFactor for red, clamp as the shader does.
V3 shadow(V3 K, double d, double down, double up, double rFactor, bool clampUp) {
  if (d <= 0.5) {
    const double e = down * (2 * d - 1);
    return {K.x + rFactor * e * K.x * (1 - K.x), K.y + e * K.y * (1 - K.y),
            K.z + e * K.z * (1 - K.z)};
  }
  const auto f = [&](double x) { return x + up * (2 * d - 1) * (sqrt(std::max(x, 0.0)) - x); };
  const V3 r = {f(K.x), f(K.y), f(K.z)};
  return clampUp ? clamp3(r) : r;
}

V3 desaturate(const V3& K, double amount) {
  const double avg = (K.x + K.y + K.z) * 0.333333;
  const double mx = std::max(K.x, std::max(K.y, K.z));
  return {K.x - (mx - K.x) * (mx - avg) * amount, K.y - (mx - K.y) * (mx - avg) * amount,
          K.z - (mx - K.z) * (mx - avg) * amount};
}

TEST_F(EffectShaders, PortraitLightComplexity0) {
  GLProgram* p = program(kStrDefaultVertexShader, kStrPortraitLightFragmentShader);
  ASSERT_NE(p, nullptr);
  RandomTexture src(kaztest::Seed()), uv(kaztest::Seed() + 1), face(kaztest::Seed() + 2),
      gauss(kaztest::Seed() + 3), mask(kaztest::Seed() + 4), edge(kaztest::Seed() + 5),
      blur(kaztest::Seed() + 6);
  const uint8_t* lut = getColorLut3DData();
  const float bodyAlpha = 0.8f, lutAlpha = 0.7f, lightAlpha = 0.6f, deepAlpha = 0.9f;
  for (int32_t type = 0; type < 3; ++type) {
    const PortraitLightConstants& c = *portraitLightConstants(0, type);
    for (const Form& form : kForms) {
      for (bool hasFace : {true, false}) {
        SCOPED_TRACE(testing::Message() << "seed " << kaztest::Seed() << " type " << type
                                        << " uv " << form.uvTexture << " rgba "
                                        << form.inputRGBA << " face " << hasFace);
        const veltest::TwoOutputs got = veltest::DrawTwoOutputs(&context_gl_, p, kW, kH, [&] {
          setForm(p, form, src, uv);
          SetConstants(p, c, true);
          for (auto u : {std::make_pair("fBodyAlpha", bodyAlpha),
                         {"bHasFace", hasFace ? 1.0f : 0.0f},
                         {"fLutAlpha", lutAlpha}, {"fFaceLightAlpha", lightAlpha},
                         {"fFaceDeepAlpha", deepAlpha}}) {
            p->setUniform1f(u.first, u.second);
          }
          p->setUniformTexture2D("inputTextureFaceMask", face.id);
          p->setUniformTexture2D("inputTextureGauss", gauss.id);
          p->setUniformTexture2D("inputTexturePortraitMask", mask.id);
          p->setUniformTexture2D("inputTexturePortraitMaskEdge", edge.id);
          p->setUniformTexture2D("inputTexturePortraitMaskBlur", blur.id);
          p->setUniformTexture3D("inputTextureLut3D", lut_);
        });
        const auto model = [&](int32_t i) {
          const V3 yuv = inputYUV(form, src, uv, i);
          const double Y = yuv.x;
          V3 K;
          if (!hasFace) {
            K = veltest::YuvToRgb(yuv);
          } else {
            const V3 F = face.rgb(i), g = gauss.rgb(i);
            const double Yg = form.inputRGBA ? 0.299 * g.x + 0.587 * g.y + 0.114 * g.z : g.x;
            const double L = mix1(0.5, F.y, std::max<double>(lightAlpha, 1 - F.x));
            double P = mask.rgb(i).x;
            const double Pb = blur.rgb(i).x, Pe = edge.rgb(i).x;
            const double m = std::min(L, P), R = std::min(F.x, P);
            const double D = mix1(0.5, F.z, deepAlpha * P);
            P *= bodyAlpha;
            const double sY = sqrt(Y);
            double cc = m > 0.5 ? Y + (2 * m - 1) * (sY - Y) : Y + (2 * m - 1) * (Y - Y * Y);
            double n = 2 * (cc - Y);
            if (n > 0) {
              n = n * (c.fLightMaskMixOri1 * Y + c.fLightMaskMixOri2) *
                  mix1(1, clamp1(4 * (Yg - 0.1)), L * L);
            } else {
              n = std::min(1.0, 1.5 * (1 - Pb)) * (1.6 * Y * Y - 1.6 * Y + 1) *
                  mix1(n, n * (1 - 0.5 * (Y - 1) * (Y - 1)), (1 - R) * std::max(0.5, P));
            }
            n += 0.5;
            cc = n <= 0.5 ? Y + c.fLightMaskDown * (2 * n - 1) * (Y - Y * Y)
                          : Y + c.fLightMaskUp * (2 * n - 1) * (sY - Y) * (1 - Pe);
            cc = mix1(clamp1(cc), Y, 0.5 * P * (1 - F.x));
            K = veltest::YuvToRgb({cc, yuv.y, yuv.z});
            const double d = (D - 0.5) * (cc * c.fDeepMaskMixOri1 + c.fDeepMaskMixOri2) + 0.5;
            K = clamp3(shadow(K, d, c.fDeepMaskDown, c.fDeepMaskUp, 0.85, false));
            V3 N = desaturate(K, c.fSat);
            const double dark = clamp1(4 * std::max(Y, Yg - 0.1));
            const double k = dark * std::min(4 * (1 - L), 1.0);
            const double detail = 0.5 * (1 - L) * (Y - Yg);
            N = mix3(N, (N - V3{c.fBlack, c.fBlack, c.fBlack}) * c.fReverse, k) +
                V3{detail, detail, detail};
            K = mix3(K, N, R * lightAlpha);
          }
          K = mix3(K, veltest::SampleLut33(lut, K), lutAlpha);
          return output(form, K);
        };
        const auto down = [&](int32_t i) {
          return form.inputRGBA ? src.rgb(i) : inputYUV(form, src, uv, i);
        };
        expectNear(got, model, down, veltest::MediumpTolerance(24));
      }
    }
  }
}

TEST_F(EffectShaders, PortraitLightComplexity1) {
  GLProgram* p = program(kStrDefaultVertexShader, kStrPortraitLightSmp2FragmentShader);
  ASSERT_NE(p, nullptr);
  RandomTexture src(kaztest::Seed() + 10), uv(kaztest::Seed() + 11), face(kaztest::Seed() + 12);
  const uint8_t* lut = getColorLut3DData();
  const float lutAlpha = 0.75f, lightAlpha = 0.55f, deepAlpha = 0.7f;
  for (int32_t type = 0; type < 3; ++type) {
    const PortraitLightConstants& c = *portraitLightConstants(1, type);
    for (const Form& form : kForms) {
      SCOPED_TRACE(testing::Message() << "seed " << kaztest::Seed() << " type " << type);
      const veltest::TwoOutputs got = veltest::DrawTwoOutputs(&context_gl_, p, kW, kH, [&] {
        setForm(p, form, src, uv);
        SetConstants(p, c, true);
        for (auto u : {std::make_pair("fLutAlpha", lutAlpha), {"fFaceLightAlpha", lightAlpha},
                       {"fFaceDeepAlpha", deepAlpha}}) {
          p->setUniform1f(u.first, u.second);
        }
        p->setUniformTexture2D("inputTextureFaceMask", face.id);
        p->setUniformTexture3D("inputTextureLut3D", lut_);
      });
      const auto model = [&](int32_t i) {
        const V3 yuv = inputYUV(form, src, uv, i);
        const double Y = yuv.x;
        const V3 F = face.rgb(i);
        const double L = mix1(0.5, F.y, std::max<double>(lightAlpha, 1 - F.x));
        const double R = F.x, D = mix1(0.5, F.z, deepAlpha);
        const double dark = clamp1(4 * Y), sY = sqrt(Y);
        double cc = L > 0.5 ? Y + (2 * L - 1) * (sY - Y) : Y + (2 * L - 1) * (Y - Y * Y);
        double n = 2 * (cc - Y);
        n = n > 0 ? n * (c.fLightMaskMixOri1 * Y + c.fLightMaskMixOri2) * mix1(1, dark, L * L)
                  : mix1(n, n * (1 - 0.5 * (Y - 1) * (Y - 1)), 0.5 * (1 - R));
        n += 0.5;
        cc = n <= 0.5 ? Y + c.fLightMaskDown * (2 * n - 1) * (Y - Y * Y)
                      : Y + c.fLightMaskUp * (2 * n - 1) * (sY - Y);
        cc = mix1(cc, Y, 0.5 * (1 - F.x));
        V3 K = veltest::YuvToRgb({cc, yuv.y, yuv.z});
        const double d = (D - 0.5) * (cc * c.fDeepMaskMixOri1 + c.fDeepMaskMixOri2) + 0.5;
        K = shadow(K, d, c.fDeepMaskDown, c.fDeepMaskUp, 0.87, true);
        V3 N = desaturate(K, c.fSat);
        N = mix3(N, (N - V3{c.fBlack, c.fBlack, c.fBlack}) * c.fReverse,
                 dark * std::min(4 * (1 - L), 1.0));
        K = mix3(K, N, R * lightAlpha);
        K = mix3(K, veltest::SampleLut33(lut, K), lutAlpha);
        return output(form, K);
      };
      const auto down = [&](int32_t i) {
        return form.inputRGBA ? src.rgb(i) : inputYUV(form, src, uv, i);
      };
      expectNear(got, model, down, veltest::MediumpTolerance(22));
    }
  }
}

// Complexity 2 for one pixel of luma Y and chroma (U, V): skin mask (r, g), the face shadow
// mask's b and face-shadow mode `mode`, with fFaceLightAlpha 1 and the LUT mixed in by lutAlpha.
// cOut receives the lit luma c, at whose 0.5 the shadow switches curves.
V3 Complexity2(const PortraitLightConstants& c, int32_t mode, const V3& yuv, const V3& skinMask,
               double deepB, const uint8_t* lut, double lutAlpha, double* cOut) {
  const double Y = yuv.x, f = skinMask.y, s = std::min(0.9, skinMask.x);
  const double L = mix1(0.5, s, std::max(1.0, 1 - s));
  const double dark = clamp1(3 * Y), sY = sqrt(Y);
  double cc;
  if (L > 0.5) {
    cc = Y + (2 * L - 1) * (sY - Y);
    const double n = 2 * (cc - Y) * f * (c.fLightMaskMixOri1 * Y + c.fLightMaskMixOri2) *
                     mix1(1, dark, s);
    cc = Y + c.fLightMaskUp * 2 * n * (sY - Y);
  } else {
    cc = Y + (2 * L - 1) * (Y - Y * Y);
    const double t = 2 * (cc - Y);
    const double n = (1 - f) * mix1(t, t * (1 - 0.5 * (Y - 1) * (Y - 1)), 0.5 * (1 - s));
    cc = Y + c.fLightMaskDown * 2 * n * (Y - Y * Y);
  }
  cc = clamp1(cc);
  *cOut = cc;
  V3 K = veltest::YuvToRgb({cc, yuv.y, yuv.z});
  if (mode > 0) {
    const double e =
        cc > 0.5 ? cc + (2 * Y - 1) * (sqrt(cc) - cc) : cc + (2 * Y - 1) * (cc - cc * cc);
    double n;
    if (mode == 1) {
      n = 2 * (e - cc) * s * dark;
    } else {
      double q = deepB - 0.5;
      if (q > 0) q *= Y;
      n = 2 * ((e - cc) * 0.2 + 1.5 * q) * s;
    }
    // The curve follows c, not the sign of n.
    if (cc > 0.5) {
      const auto up = [&](double x) {
        return x + c.fDeepMaskUp * 2 * n * (sqrt(std::max(x, 0.0)) - x);
      };
      K = {up(K.x), up(K.y), up(K.z)};
    } else {
      const double e2 = c.fDeepMaskDown * 2 * n;
      K = {K.x + 0.85 * e2 * K.x * (1 - K.x), K.y + e2 * K.y * (1 - K.y),
           K.z + e2 * K.z * (1 - K.z)};
    }
    K = clamp3(K);
  }
  V3 N = desaturate(K, c.fSat);
  N = mix3(N, (N - V3{c.fBlack, c.fBlack, c.fBlack}) * c.fReverse, dark * std::min(1 - s, 1.0));
  K = N;  // fFaceLightAlpha 1
  return lutAlpha == 0 ? K : mix3(K, veltest::SampleLut33(lut, K), lutAlpha);
}

TEST_F(EffectShaders, PortraitLightComplexity2) {
  GLProgram* p = program(kStrDefaultVertexShader, kStrPortraitLightSmp3FragmentShader);
  ASSERT_NE(p, nullptr);
  RandomTexture src(kaztest::Seed() + 20), uv(kaztest::Seed() + 21), skin(kaztest::Seed() + 22),
      deep(kaztest::Seed() + 23);
  const uint8_t* lut = getColorLut3DData();
  for (int32_t type = 0; type < 3; ++type) {
    const PortraitLightConstants& c = *portraitLightConstants(2, type);
    const Form form = kForms[type];
    SCOPED_TRACE(testing::Message() << "seed " << kaztest::Seed() << " type " << type);
    const veltest::TwoOutputs got = veltest::DrawTwoOutputs(&context_gl_, p, kW, kH, [&] {
      setForm(p, form, src, uv);
      SetConstants(p, c, false);
      for (auto u : {std::make_pair("fLutAlpha", 1.0f), {"fFaceLightAlpha", 1.0f},
                     {"nFaceDeepMask", static_cast<float>(type)}}) {
        p->setUniform1f(u.first, u.second);
      }
      p->setUniformTexture2D("inputTextureSkinMask", skin.id);
      p->setUniformTexture2D("inputTextureFaceDeepMask", deep.id);
      p->setUniformTexture3D("inputTextureLut3D", lut_);
    });
    expectComplexity2(
        got, type > 0,
        [&](int32_t i, double* cc) {
          return output(form, Complexity2(c, type, inputYUV(form, src, uv, i), skin.rgb(i),
                                          deep.rgb(i).z, lut, 1.0, cc));
        },
        [&](int32_t i) { return form.inputRGBA ? src.rgb(i) : inputYUV(form, src, uv, i); });
  }
}

// Dark pixels, where clamp(3 Y) scales the shadow of face-shadow mode 1, the light lift and the
// contrast step. At the filter's constants the term moves the result by about the tolerance, so
// here the gains are raised until it moves it by many steps: shadow strengths 3, a light lift
// of 1 (fLightMaskMixOri 0 and 1), contrast towards 0 (fReverse and fBlack 0) and no LUT. Every
// value the shader forms still lies within -1..1 (the shadow's |2n| stays below 1/3 for luma up
// to 100), so the error bound of the random test holds.
TEST_F(EffectShaders, PortraitLightComplexity2DarkPixels) {
  GLProgram* p = program(kStrDefaultVertexShader, kStrPortraitLightSmp3FragmentShader);
  ASSERT_NE(p, nullptr);
  // Luma 0..100 (the term saturates at 85), chroma near grey, the skin mask at random.
  // The UV and face shadow samplers are not read in this form and mode.
  RandomTexture src(kaztest::Seed() + 25), skin(kaztest::Seed() + 26),
      unread(kaztest::Seed() + 27);
  for (size_t i = 0; i < src.bytes.size(); i += 4) {
    src.bytes[i] = static_cast<uint8_t>(src.bytes[i] % 101);
    src.bytes[i + 1] = static_cast<uint8_t>(96 + src.bytes[i + 1] % 65);
    src.bytes[i + 2] = static_cast<uint8_t>(96 + src.bytes[i + 2] % 65);
  }
  src.reload();
  const PortraitLightConstants gains = {0.0f, 0.0f, 0.1f, 1.0f, 0.0f, 1.0f,
                                        3.0f, 3.0f, 0.0f, 0.0f, 0.1f};
  const Form form = kForms[0];  // Y, U, V in, RGB out
  SCOPED_TRACE(testing::Message() << "seed " << kaztest::Seed());
  const veltest::TwoOutputs got = veltest::DrawTwoOutputs(&context_gl_, p, kW, kH, [&] {
    setForm(p, form, src, unread);
    SetConstants(p, gains, false);
    for (auto u : {std::make_pair("fLutAlpha", 0.0f), {"fFaceLightAlpha", 1.0f},
                   {"nFaceDeepMask", 1.0f}}) {
      p->setUniform1f(u.first, u.second);
    }
    p->setUniformTexture2D("inputTextureSkinMask", skin.id);
    p->setUniformTexture2D("inputTextureFaceDeepMask", unread.id);
    p->setUniformTexture3D("inputTextureLut3D", lut_);
  });
  expectComplexity2(
      got, true,
      [&](int32_t i, double* cc) {
        return Complexity2(gains, 1, src.rgb(i), skin.rgb(i), 0.0, nullptr, 0.0, cc);
      },
      [&](int32_t i) { return src.rgb(i); });
}

TEST_F(EffectShaders, FaceLight) {
  GLProgram* p = program(kStrDefaultVertexShader, kStrFaceLightBlendFragmentShader);
  ASSERT_NE(p, nullptr);
  RandomTexture src(kaztest::Seed() + 30), uv(kaztest::Seed() + 31), face(kaztest::Seed() + 32),
      gauss(kaztest::Seed() + 33), gaussUV(kaztest::Seed() + 34);
  const uint8_t* lut = getColorLut3DData();
  const float faceAlpha = 0.8f, lutMix = 0.25f;  // the filter uses 1.0 and 0.0
  for (const Form& form : kForms) {
    SCOPED_TRACE(testing::Message() << "seed " << kaztest::Seed() << " uv " << form.uvTexture);
    const veltest::TwoOutputs got = veltest::DrawTwoOutputs(&context_gl_, p, kW, kH, [&] {
      setForm(p, form, src, uv);
      for (auto u : {std::make_pair("fBlack", 0.04f), {"fReverse", 1.08f},
                     {"fAlphaLut3D", lutMix}, {"fLightMaskUp", 0.4f},
                     {"fLightMaskMixOri1", 0.6f}, {"fLightMaskMixOri2", 0.4f},
                     {"fDeepMaskDown", 0.2f}, {"fDeepMaskUp", 0.3f}, {"fDeepMaskMixOri1", 0.8f},
                     {"fDeepMaskMixOri2", 0.2f}, {"fSat", 0.1f}, {"fFaceAlpha", faceAlpha}}) {
        p->setUniform1f(u.first, u.second);
      }
      p->setUniformTexture2D("inputTextureGauss", gauss.id);
      p->setUniformTexture2D("inputTextureFaceMask", face.id);
      p->setUniformTexture2D("inputTextureGaussUV", gaussUV.id);
      p->setUniformTexture3D("inputTextureLut3D", lut_);
    });
    const auto model = [&](int32_t i) {
      const V3 yuv = inputYUV(form, src, uv, i);
      const double Y = yuv.x;
      const V3 g = gauss.rgb(i);
      const double Yg = form.inputRGBA ? 0.299 * g.x + 0.587 * g.y + 0.114 * g.z : g.x;
      const V3 F = mix3({0, 0, 0.5}, face.rgb(i), faceAlpha);
      double cc = Y;
      if (F.y > 0.5) {
        const double sY = sqrt(Y);
        cc = Y + (2 * F.y - 1) * (sY - Y);
        const double n =
            2 * (cc - Y) * (0.6 * Y + 0.4) * mix1(1, clamp1(4 * (Yg - 0.1)), F.y * F.y) + 0.5;
        cc = Y + 0.4 * (2 * n - 1) * (sY - Y);
      }
      const double d = (F.z - 0.5) * (cc * 0.8 + 0.2) + 0.5;
      const V3 K = shadow(veltest::YuvToRgb({cc, yuv.y, yuv.z}), d, 0.2, 0.3, 0.85, true);
      V3 N = desaturate(K, 0.1);
      const double dark = clamp1(4 * std::max(Y, Yg - 0.1));
      const double detail = 0.5 * (1 - F.y) * (Y - Yg);
      N = mix3(K,
               mix3(N, (N - V3{0.04, 0.04, 0.04}) * 1.08, dark * std::min(4 * (1 - F.y), F.x)) +
                   V3{detail, detail, detail},
               F.x);
      const V3 K2 =
          shadow(veltest::YuvToRgb({cc, gaussUV.a(i), gaussUV.rgb(i).x}), d, 0.2, 0.3, 0.85, true);
      V3 out = desaturate(mix3(N, K2, F.y), 0.1);
      out = mix3(out, veltest::SampleLut33(lut, out), lutMix);
      return output(form, out);
    };
    const auto down = [&](int32_t i) {
      return form.inputRGBA ? src.rgb(i) : inputYUV(form, src, uv, i);
    };
    expectNear(got, model, down, veltest::MediumpTolerance(24));
  }
}

// The rainbow texture is square like the target, so each pixel's rainbow coordinate lands on a
// texel centre: orientation 0 swaps the axes, light direction 1 flips the second one.
TEST_F(EffectShaders, RainbowMaskAndSkin) {
  GLProgram* mask = program(kStrRainbowVertexShader, kStrRainbowMaskFragmentShader);
  GLProgram* skinP = program(kStrRainbowVertexShader, kStrRainbowSkinFragmentShader);
  ASSERT_NE(mask, nullptr);
  ASSERT_NE(skinP, nullptr);
  RandomTexture src(kaztest::Seed() + 40), uv(kaztest::Seed() + 41), face(kaztest::Seed() + 42),
      portrait(kaztest::Seed() + 43), blur(kaztest::Seed() + 44), rainbow(kaztest::Seed() + 45),
      skin(kaztest::Seed() + 46);
  const GLuint rainbowLut = createEffectLut3D(getRainbowLut3DData());
  const uint8_t* lut = getRainbowLut3DData();
  const float identity[4] = {1, 0, 0, 1};
  const float rainbowAlpha = 0.9f, down = 0.35f, up = 0.1f;
  const auto placement = [&](GLProgram* p, float lightDir) {
    p->setUniformMat2x2("matRotation", identity);
    p->setUniform1f("fVH", 1.0f);
    p->setUniform1f("fHeightLong", 0.0f);
    p->setUniform1f("lightDir", lightDir);
    p->setUniform1f("fChangeAlpha", 0.0f);
    p->setUniformTexture2D("rainbowTexture", rainbow.id);
    p->setUniformTexture3D("lut3DRainbowTexture", rainbowLut);
    p->setUniform1f("fRainbowAlpha", rainbowAlpha);
    p->setUniform1f("fLightMaskDown", down);
    p->setUniform1f("fLightMaskUp", up);
    p->setUniform1f("bHasFace", 1.0f);
  };
  const auto rainbowAt = [&](int32_t i, int32_t lightDir) {
    const int32_t x = i % kW, y = i / kW;
    // s = (t, s) of the texture coordinate, its second axis flipped for light direction 1.
    const int32_t col = y, row = lightDir == 1 ? kW - 1 - x : x;
    return rainbow.rgb(row * kW + col);
  };
  const auto blend = [&](const V3& K, const V3& rb) {
    const V3 S = V3{1, 1, 1} - (V3{1, 1, 1} - K) * (V3{1, 1, 1} - rb);
    return mix3(K, veltest::SampleLut33(lut, clamp3(S)), rainbowAlpha);
  };
  for (int32_t lightDir : {0, 1}) {
    const Form form = kForms[lightDir];
    SCOPED_TRACE(testing::Message() << "seed " << kaztest::Seed() << " lightDir " << lightDir);
    const auto downModel = [&](int32_t i) {
      return form.inputRGBA ? src.rgb(i) : inputYUV(form, src, uv, i);
    };
    const veltest::TwoOutputs gotMask = veltest::DrawTwoOutputs(&context_gl_, mask, kW, kH, [&] {
      setForm(mask, form, src, uv);
      placement(mask, static_cast<float>(lightDir));
      mask->setUniform1f("fFaceAlpha", 1.0f);
      mask->setUniformTexture2D("faceLightMaskTexture", face.id);
      mask->setUniformTexture2D("portraitMaskTexture", portrait.id);
      mask->setUniformTexture2D("portraitMaskBlurTexture", blur.id);
    });
    expectNear(
        gotMask,
        [&](int32_t i) {
          const V3 yuv = inputYUV(form, src, uv, i);
          const double y = yuv.x, sy = sqrt(y);
          const double L = face.rgb(i).y, P = portrait.rgb(i).x, Pb = blur.rgb(i).x;
          const double m = std::min(L, P);
          double cc = m > 0.5 ? y + (2 * m - 1) * (sy - y) : y + (2 * m - 1) * (y - y * y);
          double n = 2 * (cc - y);
          n = n > 0 ? n * (0.6 * y + 0.4)
                    : n * (1.6 * y * y - 1.6 * y + 1) * clamp1(1.5 * (1 - Pb), P, 1);
          n += 0.5;
          cc = n <= 0.5 ? y + down * (2 * n - 1) * (y - y * y) : y + up * (2 * n - 1) * (sy - y);
          return output(form, blend(veltest::YuvToRgb({cc, yuv.y, yuv.z}), rainbowAt(i, lightDir)));
        },
        downModel, veltest::MediumpTolerance(20));

    const veltest::TwoOutputs gotSkin = veltest::DrawTwoOutputs(&context_gl_, skinP, kW, kH, [&] {
      setForm(skinP, form, src, uv);
      placement(skinP, static_cast<float>(lightDir));
      skinP->setUniformTexture2D("skinMaskTexture", skin.id);
    });
    expectNear(
        gotSkin,
        [&](int32_t i) {
          const V3 yuv = inputYUV(form, src, uv, i);
          const double y = yuv.x, sy = sqrt(y), m = std::min(0.9, skin.rgb(i).x);
          double cc;
          if (m > 0.5) {
            cc = y + (2 * m - 1) * (sy - y);
            cc = y + up * 2 * (2 * (cc - y) * (0.6 * y + 0.4)) * (sy - y);
          } else {
            cc = y + (2 * m - 1) * (y - y * y);
            cc = y + down * 2 * (2 * (cc - y)) * (y - y * y);
          }
          return output(form, blend(veltest::YuvToRgb({cc, yuv.y, yuv.z}), rainbowAt(i, lightDir)));
        },
        downModel, veltest::MediumpTolerance(20));
  }
  glDeleteTextures(1, &rainbowLut);
}

TEST_F(EffectShaders, GreyBackgroundKeepsChromaByTheMask) {
  GLProgram* p = program(kStrDefaultVertexShader, kStrPortraitGrayFragmentShader);
  ASSERT_NE(p, nullptr);
  RandomTexture src(kaztest::Seed() + 50), uv(kaztest::Seed() + 51), mask(kaztest::Seed() + 52);
  for (const Form& form : kForms) {
    const veltest::TwoOutputs got = veltest::DrawTwoOutputs(&context_gl_, p, kW, kH, [&] {
      setForm(p, form, src, uv, false);
      p->setUniformTexture2D("portraitMaskTexture", mask.id);
    });
    expectNear(
        got,
        [&](int32_t i) {
          const V3 yuv = inputYUV(form, src, uv, i);
          const double m = mask.rgb(i).x;
          const V3 res = {yuv.x, mix1(0.5, yuv.y, m), mix1(0.5, yuv.z, m)};
          return form.outputRGBA ? veltest::YuvToRgb(res) : res;
        },
        [&](int32_t i) { return form.inputRGBA ? src.rgb(i) : inputYUV(form, src, uv, i); },
        veltest::MediumpTolerance(8));
  }
}

}  // namespace
