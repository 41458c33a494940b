// nv21_output_filter_test.cpp: the NV21 packer on the GPU against a CPU pack: luma rows in the
// left half of the target, V,U rows (two image rows blended) in the lower right half, every
// column of widths that are and are not multiples of 4.
#include <GLES3/gl31.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/util/test_data.h"
#include "tests/velmar/gl_test_env.h"
#include "tests/velmar/gl_test_util.h"
#include "velmar/filters/velmar_nv21_output_filter.h"
#include "velmar/gl_context.h"

namespace {

using namespace velmar;
using veltest::RGBATarget;

class NV21OutputFilterTest : public veltest::GLTest {
 protected:
  void TearDown() override {
    packer_.release();
    ctx_.release();
    veltest::GLTest::TearDown();
  }
  // Packs a w x h RGBA image; answers the target rows (targetWidth(w) x 4 bytes each).
  std::vector<uint8_t> pack(const std::vector<uint8_t>& rgba, int32_t w, int32_t h, bool rgb) {
    if (!packer_.m_bInited) {
      EXPECT_TRUE(packer_.initWithContext(&ctx_));
    }
    const GLuint tex = veltest::Upload(rgba, w, h, GL_RGBA);
    RGBATarget target(VelmarNV21OutputFilter::targetWidth(w), h);
    packer_.bInputRGBA = rgb ? 1 : 0;
    EXPECT_TRUE(packer_.run(FramebufferInfo{0, w, h, tex}, target.info()));
    glDeleteTextures(1, &tex);
    return target.read();
  }
  GLContext ctx_;
  VelmarNV21OutputFilter packer_;
};

double lumaOf(const uint8_t* p) { return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]; }

TEST_F(NV21OutputFilterTest, PacksEveryColumnOfYUVAndRGBInput) {
  const uint32_t seed = kaztest::Seed();
  SCOPED_TRACE(seed);
  for (int32_t w : {40, 42, 1080}) {
    for (bool rgb : {false, true}) {
      SCOPED_TRACE(testing::Message() << "width " << w << (rgb ? " rgb" : " yuv"));
      const int32_t h = 6;
      const std::vector<uint8_t> img = kaztest::RandomBytes(size_t(w) * h * 4, seed + w);
      const std::vector<uint8_t> out = pack(img, w, h, rgb);
      const size_t rowBytes = size_t(VelmarNV21OutputFilter::targetWidth(w)) * 4;
      const size_t chromaStart = rowBytes / 2;
      ASSERT_GE(chromaStart, size_t(w));
      const int32_t tol = rgb ? veltest::MediumpTolerance(3) : 0;
      for (int32_t r = 0; r < h; ++r)
        for (int32_t x = 0; x < w; ++x) {
          const uint8_t* p = &img[(size_t(r) * w + x) * 4];
          const double want = rgb ? lumaOf(p) : p[0];
          ASSERT_NEAR(out[r * rowBytes + x], want, tol + 0.5) << "luma " << r << "," << x;
        }
      for (int32_t j = 0; j < h / 2; ++j)
        for (int32_t x = 0; x < w; x += 2) {
          // The pair of columns x, x + 1 comes from pixel x, blended over rows 2j and 2j + 1.
          const uint8_t* a = &img[(size_t(2 * j) * w + x) * 4];
          const uint8_t* b = &img[(size_t(2 * j + 1) * w + x) * 4];
          double v, u;
          if (rgb) {
            double m[3];
            for (int c = 0; c < 3; ++c) m[c] = (a[c] + b[c]) / 2.0;
            v = 0.5 * m[0] - 0.41869 * m[1] - 0.08131 * m[2] + 128.0;
            u = -0.16875 * m[0] - 0.33126 * m[1] + 0.5 * m[2] + 128.0;
          } else {
            v = (a[2] + b[2]) / 2.0;
            u = (a[1] + b[1]) / 2.0;
          }
          ASSERT_NEAR(out[j * rowBytes + chromaStart + x], v, tol + 1.0) << "V " << j << "," << x;
          ASSERT_NEAR(out[j * rowBytes + chromaStart + x + 1], u, tol + 1.0)
              << "U " << j << "," << x;
        }
    }
  }
}

TEST_F(NV21OutputFilterTest, OffsetsAreThePixelCentresOfTheImage) {
  const int32_t w = 1080, h = 4;
  pack(std::vector<uint8_t>(size_t(w) * h * 4, 9), w, h, false);
  GLfloat luma[4], chroma[2], scale = 0.0f;
  const GLuint lp = packer_.m_program->program(), cp = packer_.m_chromaProgram->program();
  glGetUniformfv(lp, glGetUniformLocation(lp, "xOffset"), luma);
  glGetUniformfv(cp, glGetUniformLocation(cp, "xOffsetUV"), chroma);
  glGetUniformfv(lp, glGetUniformLocation(lp, "xScale"), &scale);
  EXPECT_FLOAT_EQ(luma[0], -1.5f / 1080);
  EXPECT_FLOAT_EQ(luma[1], -0.5f / 1080);
  EXPECT_FLOAT_EQ(luma[2], 0.5f / 1080);
  EXPECT_FLOAT_EQ(luma[3], 1.5f / 1080);
  EXPECT_FLOAT_EQ(chroma[0], -1.5f / 1080);
  EXPECT_FLOAT_EQ(chroma[1], 0.5f / 1080);
  EXPECT_FLOAT_EQ(scale, 1.0f);  // 540 texels: 270 of luma, 270 of chroma
  EXPECT_EQ(VelmarNV21OutputFilter::targetWidth(1080), 540);
  EXPECT_EQ(VelmarNV21OutputFilter::targetWidth(1082), 542);
}

}  // namespace
