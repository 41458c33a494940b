// two_pass_filter_test.cpp: the two-pass family on the GPU against CPU models of the shader
// formulas (two_pass_model.h): each model runs the horizontal pass, rounds to 8 bits as the
// intermediate RGBA target does, then the vertical pass.
#include <GLES3/gl31.h>
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/util/log_capture.h"
#include "tests/util/test_data.h"
#include "tests/velmar/gl_test_env.h"
#include "tests/velmar/gl_test_util.h"
#include "tests/velmar/two_pass_model.h"
#include "velmar/filters/velmar_two_pass_filter.h"
#include "velmar/gl_context.h"

namespace {

using namespace velmar;
using veltest::RGBATarget;

using veltest::fromBytes;
using veltest::gaussTap;
using veltest::Image;
using veltest::model;
using veltest::Tap;

Tap boxTap(int32_t r) {
  return [r](const Image& im, int32_t x, int32_t y, int32_t c, int32_t dx, int32_t dy) {
    double sum = im.at(x, y, c);
    for (int32_t i = 1; i <= r; ++i)
      sum += im.at(x + i * dx, y + i * dy, c) + im.at(x - i * dx, y - i * dy, c);
    return sum / (2 * r + 1);
  };
}
Tap minMaxTap(int32_t r, bool isMax) {
  return [r, isMax](const Image& im, int32_t x, int32_t y, int32_t c, int32_t dx, int32_t dy) {
    if (c == 3) return 1.0;
    double m = im.at(x, y, c);
    for (int32_t i = -r; i <= r; ++i) {
      const double v = im.at(x + i * dx, y + i * dy, c);
      m = isMax ? std::max(m, v) : std::min(m, v);
    }
    return m;
  };
}
Tap gaussOptiTap() {
  return [](const Image& im, int32_t x, int32_t y, int32_t c, int32_t dx, int32_t dy) {
    if (c == 3) return 1.0;
    return 0.402620 * im.at(x, y, c) +
           0.244201 * (im.at(x + dx, y + dy, c) + im.at(x - dx, y - dy, c)) +
           0.054489 * (im.at(x + 2 * dx, y + 2 * dy, c) + im.at(x - 2 * dx, y - 2 * dy, c));
  };
}
double curve(double v) {
  const double c = std::clamp(1.5 * (v - 0.6), 0.0, 1.0);
  return c * c;
}
Tap maskGaussTap(int32_t r, const Image& mask) {
  return [r, &mask](const Image& im, int32_t x, int32_t y, int32_t c, int32_t dx, int32_t dy) {
    const double centre = im.at(x, y, c);
    const double f = curve(std::min(mask.at(x, y, 0), mask.at(x, y, 1)));
    const double s = 0.5 * r, a = 0.39894 / s;
    double sum = (a * f + 0.0001) * centre, ws = a * f + 0.0001;
    for (int32_t i = 1; i <= r; ++i) {
      const double w = a * exp(-double(i * i) / (2 * s * s));
      for (int32_t sgn : {1, -1}) {
        const int32_t tx = x + sgn * i * dx, ty = y + sgn * i * dy;
        const double wt = curve(mask.at(tx, ty, 1)) * w;
        sum += wt * im.at(tx, ty, c);
        ws += wt;
      }
    }
    return centre + (sum / ws - centre) * f;
  };
}

class TwoPassFilterTest : public veltest::GLTest {
 protected:
  void TearDown() override {
    ctx_.release();
    veltest::GLTest::TearDown();
  }
  // Runs filter (initialised here) from an RGBA input into an output of the given size.
  std::vector<uint8_t> runFilter(VelmarTwoPassFilter* filter, const std::vector<uint8_t>& input,
                                 int32_t w, int32_t h, int32_t ow, int32_t oh) {
    EXPECT_TRUE(filter->initWithContext(&ctx_));
    const GLuint tex = veltest::Upload(input, w, h, GL_RGBA);
    RGBATarget out(ow, oh);
    EXPECT_TRUE(filter->run(FramebufferInfo{0, w, h, tex}, out.info()));
    glDeleteTextures(1, &tex);
    // The intermediate target went back to the pool.
    for (const auto& e : ctx_.m_mapFramebuffer)
      for (const Framebuffer* f : e.second) EXPECT_EQ(f->nRefCount, 0);
    return out.read();
  }
  static void expectNear(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want,
                         int32_t tol, int32_t w) {
    ASSERT_EQ(got.size(), want.size());
    int32_t worst = 0;
    size_t at = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      const int32_t d = std::abs(int32_t(got[i]) - int32_t(want[i]));
      if (d > worst) worst = d, at = i;
    }
    EXPECT_LE(worst, tol) << "at pixel (" << (at / 4) % w << ", " << (at / 4) / w
                          << ") channel " << at % 4 << ": " << int(got[at]) << " vs "
                          << int(want[at]);
  }
  GLContext ctx_;
};

TEST_F(TwoPassFilterTest, MatchTheirModels) {
  const int32_t w = 37, h = 23;
  const uint32_t seed = kaztest::Seed();
  SCOPED_TRACE(seed);
  const std::vector<uint8_t> input = kaztest::RandomBytes(size_t(w) * h * 4, seed);
  const Image im = fromBytes(input, w, h);
  struct Case {
    const char* name;
    std::function<VelmarTwoPassFilter*()> make;
    Tap tap;
    int32_t terms;  // products summed per pass (0: no arithmetic, exact)
  };
  auto withRadius = [](VelmarTwoPassFilter* f, int32_t r) {
    f->m_nRadius = r;
    return f;
  };
  const Case cases[] = {
      {"gauss r4", [&] { return withRadius(new VelmarGaussFilter(), 4); }, gaussTap(4), 9},
      {"gauss r1", [&] { return withRadius(new VelmarGaussFilter(), 1); }, gaussTap(1), 3},
      {"gauss r0", [&] { return withRadius(new VelmarGaussFilter(), 0); }, gaussTap(0), 0},
      {"box r3", [&] { return withRadius(new VelmarBoxBlurFilter(), 3); }, boxTap(3), 7},
      {"box r0", [&] { return withRadius(new VelmarBoxBlurFilter(), 0); }, boxTap(0), 0},
      {"min r2", [&] { return withRadius(new VelmarMinMaxFilter(0), 2); }, minMaxTap(2, false), 0},
      {"max r5", [&] { return withRadius(new VelmarMinMaxFilter(1), 5); }, minMaxTap(5, true), 0},
      {"max r0", [&] { return withRadius(new VelmarMinMaxFilter(1), 0); }, minMaxTap(0, true), 0},
      {"gauss opti", [&] { return withRadius(new VelmarGaussOptiFilter(), 2); }, gaussOptiTap(), 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<VelmarTwoPassFilter> f(c.make());
    const std::vector<uint8_t> got = runFilter(f.get(), input, w, h, w, h);
    const int32_t tol = c.terms == 0 ? 0 : veltest::MediumpTolerance(2 * c.terms);
    expectNear(got, model(im, c.tap), tol, w);
    f->release();
  }
}

TEST_F(TwoPassFilterTest, MaskedGaussianKeepsPixelsOutsideTheMask) {
  const int32_t w = 29, h = 17;
  const uint32_t seed = kaztest::Seed();
  SCOPED_TRACE(seed);
  const std::vector<uint8_t> input = kaztest::RandomBytes(size_t(w) * h * 4, seed);
  // Mask: a soft disc in r and g, 0 outside, so some pixels stay, some blend, some blur fully.
  std::vector<uint8_t> mask(size_t(w) * h * 4, 255);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const double d = hypot(x - 14.0, y - 8.0) / 9.0;
      const uint8_t v = veltest::ToByte(1.0 - d);
      mask[(y * w + x) * 4] = v;
      mask[(y * w + x) * 4 + 1] = static_cast<uint8_t>(std::min(255, v + 20));
    }
  const GLuint maskTex = veltest::Upload(mask, w, h, GL_RGBA);
  VelmarMaskGaussFilter f;
  f.m_nRadius = 3;
  f.m_texMask = maskTex;
  const std::vector<uint8_t> got = runFilter(&f, input, w, h, w, h);
  const Image im = fromBytes(input, w, h), mk = fromBytes(mask, w, h);
  const std::vector<uint8_t> want = model(im, maskGaussTap(3, mk));
  expectNear(got, want, veltest::MediumpTolerance(2 * 8), w);
  // The corner lies outside the mask: its bytes are the input's.
  for (int32_t c = 0; c < 4; ++c) EXPECT_EQ(got[c], input[c]);
  glDeleteTextures(1, &maskTex);
}

TEST_F(TwoPassFilterTest, ASmallerOutputAlsoResizes) {
  // 2:1 in both directions with radius 0: the first pass samples between four input pixels, so
  // every output pixel is the mean of its 2 x 2 block.
  const int32_t w = 16, h = 8;
  const std::vector<uint8_t> input = kaztest::RandomBytes(size_t(w) * h * 4, kaztest::Seed());
  VelmarBoxBlurFilter f;
  f.m_nRadius = 0;
  const std::vector<uint8_t> got = runFilter(&f, input, w, h, w / 2, h / 2);
  for (int32_t y = 0; y < h / 2; ++y)
    for (int32_t x = 0; x < w / 2; ++x)
      for (int32_t c = 0; c < 4; ++c) {
        auto in = [&](int32_t xx, int32_t yy) { return input[(yy * w + xx) * 4 + c]; };
        const double mean = (in(2 * x, 2 * y) + in(2 * x + 1, 2 * y) + in(2 * x, 2 * y + 1) +
                             in(2 * x + 1, 2 * y + 1)) /
                            4.0;
        EXPECT_NEAR(got[(y * (w / 2) + x) * 4 + c], mean, 1.5) << x << "," << y << " c" << c;
      }
}

TEST_F(TwoPassFilterTest, RejectedKindsAndRadii) {
  kaztest::LogCapture log;
  VelmarMinMaxFilter kind2(2);
  EXPECT_FALSE(kind2.initWithContext(&ctx_));
  VelmarGaussOptiFilter opti;  // radius 4 after construction
  EXPECT_FALSE(opti.initWithContext(&ctx_));
  EXPECT_EQ(log.texts("KAZ_VELMARFILTER"),
            (std::vector<std::string>{
                "Fail to VelmarMinMaxFilter::initWithContext, m_kMinMaxType=2 is not exit \n",
                "Fail to VelmarGaussOptiFilter::initWithContext, m_nRadius=4 is not support \n"}));
  EXPECT_TRUE(ctx_.m_mapProgram.empty());
}

}  // namespace
