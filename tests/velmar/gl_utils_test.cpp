// gl_utils_test.cpp: VelmarGlutils on the GPU: uploads with padded strides, framebuffers, MRT,
// read-back and programs.
#include <GLES3/gl31.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/util/log_capture.h"
#include "tests/velmar/gl_test_env.h"
#include "tests/velmar/gl_test_util.h"
#include "velmar/filters/velmar_filter.h"
#include "velmar/gl_context.h"
#include "velmar/gl_utils.h"

namespace {

using namespace velmar;
using veltest::RGBATarget;

class VelmarGlutilsTest : public veltest::GLTest {
 protected:
  // Draws texture into an RGBA target of its size with the copy program and reads it back.
  std::vector<uint8_t> drawAndRead(GLuint texture, int32_t w, int32_t h) {
    if (!copy_.m_bInited) {
      EXPECT_TRUE(copy_.initWithContext(&ctx_));
    }
    RGBATarget target(w, h);
    copy_.run(TextureInfo{w, h, texture}, describeTarget(target));
    return target.read();
  }
  void TearDown() override {
    ctx_.release();
    veltest::GLTest::TearDown();
  }
  GLContext ctx_;
  VelmarFilter copy_;
  static Framebuffer describeTarget(const RGBATarget& t) {
    Framebuffer fb;
    fb.fbo = t.fbo;
    fb.textureID = t.texture;
    fb.width = t.width;
    fb.height = t.height;
    return fb;
  }
  static void expectUnpackRestored() {
    GLint rowLength = -1, alignment = -1;
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    EXPECT_EQ(rowLength, 0);
    EXPECT_EQ(alignment, 4);
  }
};

// A plane of w x h pixels at a byte stride, each byte a function of its row and byte column;
// the padding holds 0xEE, which must never show.
std::vector<uint8_t> paddedPlane(int32_t bytesPerRow, int32_t stride, int32_t h) {
  std::vector<uint8_t> p(static_cast<size_t>(stride) * h, 0xEE);
  for (int32_t r = 0; r < h; ++r)
    for (int32_t x = 0; x < bytesPerRow; ++x) p[r * stride + x] = static_cast<uint8_t>(r * 37 + x);
  return p;
}

TEST_F(VelmarGlutilsTest, UploadsTakeTheRowLengthFromTheByteStride) {
  struct Case {
    GLenum format;
    int32_t bytesPerPixel, width, stride;
  } cases[] = {
      {GL_LUMINANCE_ALPHA, 2, 540, 1088},  // row length 544
      {GL_LUMINANCE_ALPHA, 2, 7, 0},       // tightly packed: row length = width
      {GL_RGB, 3, 998, 3000},              // row length 1000, alignment 1
      {GL_LUMINANCE, 1, 13, 16},
      {GL_RGBA, 4, 5, 32},
  };
  const int32_t h = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " width " << c.width
                                    << " stride " << c.stride);
    const int32_t rowBytes = c.width * c.bytesPerPixel;
    const std::vector<uint8_t> plane =
        paddedPlane(rowBytes, c.stride == 0 ? rowBytes : c.stride, h);
    const GLuint tex = VelmarGlutils::createTexture2D(plane.data(), c.width, h, c.format, c.stride);
    ASSERT_NE(tex, 0u);
    expectUnpackRestored();
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);
    const std::vector<uint8_t> px = drawAndRead(tex, c.width, h);
    const int32_t stride = c.stride == 0 ? rowBytes : c.stride;
    for (int32_t r = 0; r < h; ++r)
      for (int32_t x = 0; x < c.width; ++x) {
        const uint8_t* s = &plane[r * stride + x * c.bytesPerPixel];
        const uint8_t* d = &px[(r * c.width + x) * 4];
        uint8_t expect[4];
        switch (c.format) {
          case GL_LUMINANCE_ALPHA:
            expect[0] = expect[1] = expect[2] = s[0], expect[3] = s[1];
            break;
          case GL_LUMINANCE: expect[0] = expect[1] = expect[2] = s[0], expect[3] = 255; break;
          case GL_RGB: expect[0] = s[0], expect[1] = s[1], expect[2] = s[2], expect[3] = 255; break;
          default: expect[0] = s[0], expect[1] = s[1], expect[2] = s[2], expect[3] = s[3]; break;
        }
        ASSERT_EQ(std::vector<uint8_t>(d, d + 4), std::vector<uint8_t>(expect, expect + 4))
            << "row " << r << " pixel " << x;
      }
    // A refresh of the same texture from other bytes follows the same rules.
    std::vector<uint8_t> plane2 = plane;
    for (int32_t r = 0; r < h; ++r)
      for (int32_t x = 0; x < rowBytes; ++x) plane2[r * stride + x] ^= 0x5A;
    VelmarGlutils::updateTexture2D(tex, plane2.data(), c.width, h, c.format, c.stride);
    expectUnpackRestored();
    const std::vector<uint8_t> px2 = drawAndRead(tex, c.width, h);
    EXPECT_EQ(px2[0], plane2[0]);
    const int32_t last = (h - 1) * stride + (c.width - 1) * c.bytesPerPixel;
    EXPECT_EQ(px2[((h - 1) * c.width + c.width - 1) * 4], plane2[last]);
    glDeleteTextures(1, &tex);
  }
}

TEST_F(VelmarGlutilsTest, UnsupportedFormatsMakeNoTexture) {
  kaztest::LogCapture log;
  const uint8_t px[4] = {};
  EXPECT_EQ(VelmarGlutils::createTexture2D(px, 1, 1, GL_RED, 0), 0u);
  EXPECT_EQ(VelmarGlutils::createTexture3D(px, 1, 1, 1, GL_LUMINANCE), 0u);
  const auto lines = log.texts("KAZ_VELMARFILTER");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Fail to VelmarGlutils::createTexture2D : wrong type");
  EXPECT_EQ(lines[1], "Fail to VelmarGlutils::createTexture3D : wrong type");
}

TEST_F(VelmarGlutilsTest, FramebuffersRestoreTheBindingAndDrawIntoEveryAttachment) {
  RGBATarget outer(4, 4);
  glBindFramebuffer(GL_FRAMEBUFFER, outer.fbo);
  GLuint tex = VelmarGlutils::createEmptyTexture2D(8, 2, GL_RGBA);
  GLuint mrt[2];
  VelmarGlutils::createTexture2DMulti(mrt, 2, 8, 2, GL_RGBA);
  const GLuint fbo = VelmarGlutils::createFramebuffer(tex, 8, 2, mrt, 2);
  ASSERT_NE(fbo, 0u);
  GLint bound = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(static_cast<GLuint>(bound), outer.fbo);

  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glViewport(0, 0, 8, 2);
  glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  for (GLuint t : {tex, mrt[0], mrt[1]}) {
    uint8_t* px = VelmarGlutils::readFramebuffer(TextureInfo{8, 2, t});
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(px[0], 51);
    EXPECT_EQ(px[2], 153);
    EXPECT_EQ(px[8 * 2 * 4 - 1], 255);
    free(px);
  }
  // Read-back keeps the caller's viewport and binding.
  glViewport(1, 1, 2, 2);
  glBindFramebuffer(GL_FRAMEBUFFER, outer.fbo);
  uint8_t four[8 * 2 * 4];
  VelmarGlutils::readFramebuffer(four, fbo, 8, 2);
  GLint vp[4];
  glGetIntegerv(GL_VIEWPORT, vp);
  EXPECT_EQ(vp[0], 1);
  EXPECT_EQ(vp[2], 2);
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(static_cast<GLuint>(bound), outer.fbo);
  EXPECT_EQ(four[1], 102);

  // Depth-stencil form: a renderbuffer of the size is attached.
  GLuint rb = 0;
  const GLuint fboDepth = VelmarGlutils::createFramebuffer(tex, 8, 2, &rb, nullptr, 0);
  EXPECT_NE(fboDepth, 0u);
  EXPECT_NE(rb, 0u);
  EXPECT_TRUE(glIsRenderbuffer(rb));

  // A texture without storage cannot be attached: 0, logged, nothing left behind.
  kaztest::LogCapture log;
  GLuint bare = 0;
  glGenTextures(1, &bare);
  glBindTexture(GL_TEXTURE_2D, bare);
  glBindTexture(GL_TEXTURE_2D, 0);
  EXPECT_EQ(VelmarGlutils::createFramebuffer(bare, 8, 2), 0u);
  ASSERT_EQ(log.texts("KAZ_VELMARFILTER").size(), 1u);
  EXPECT_EQ(log.texts("KAZ_VELMARFILTER")[0],
            "Error in createFramebuffer: framebuffer is not complete! \n");
  EXPECT_FALSE(VelmarGlutils::bindFramebuffer(0, tex));

  glDeleteFramebuffers(1, &fbo);
  glDeleteFramebuffers(1, &fboDepth);
  glDeleteRenderbuffers(1, &rb);
  GLuint all[] = {tex, mrt[0], mrt[1], bare};
  glDeleteTextures(4, all);
}

TEST_F(VelmarGlutilsTest, ProgramsThatDoNotBuildAreNoPrograms) {
  const char* vs = "#version 310 es\nlayout(location = 0) in vec3 position;\n"
                   "void main() { gl_Position = vec4(position, 1.0); }\n";
  const char* fs = "#version 310 es\nprecision mediump float;\nout vec4 c;\n"
                   "void main() { c = vec4(1.0); }\n";
  const GLuint good = VelmarGlutils::createProgram(vs, fs);
  EXPECT_NE(good, 0u);
  glDeleteProgram(good);
  kaztest::LogCapture log;
  EXPECT_EQ(VelmarGlutils::createProgram(vs, "#version 310 es\nvoid main() { oops; }\n"), 0u);
  const auto lines = log.texts("KAZ_VELMARFILTER");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("ERROR::SHADER::FRAGMENT::COMPILATION_FAILED\n", 0), 0u) << lines[0];
}

TEST_F(VelmarGlutilsTest, ImageVAOHoldsTheUnitQuad) {
  const char* vs =
      "#version 310 es\nlayout(location = 0) in vec3 position;\n"
      "layout(location = 1) in vec2 inputTextureCoordinate;\nout vec2 t;\n"
      "void main() { t = inputTextureCoordinate; gl_Position = vec4(position, 1.0); }\n";
  const char* fs = "#version 310 es\nprecision mediump float;\nin vec2 t;\nout vec4 c;\n"
                   "void main() { c = vec4(t, 0.0, 1.0); }\n";
  const GLuint program = VelmarGlutils::createProgram(vs, fs);
  ASSERT_NE(program, 0u);
  GLuint vao = 0, pb = 0, tb = 0, ib = 0;
  EXPECT_EQ(VelmarGlutils::createImageVAO(program, &vao, &pb, &tb, &ib), 1);
  RGBATarget target(4, 4);
  glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
  glViewport(0, 0, 4, 4);
  glUseProgram(program);
  glBindVertexArray(vao);
  glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);
  glBindVertexArray(0);
  const std::vector<uint8_t> px = target.read();
  // The texture coordinate runs 0..1 across the quad: pixel centres 1/8, 3/8, 5/8, 7/8.
  EXPECT_NEAR(px[0], 32, 1);
  EXPECT_NEAR(px[(3 * 4 + 3) * 4 + 1], 223, 1);
  GLuint buffers[] = {pb, tb, ib};
  glDeleteBuffers(3, buffers);
  glDeleteVertexArrays(1, &vao);
  glDeleteProgram(program);
}

}  // namespace
