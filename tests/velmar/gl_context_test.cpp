// gl_context_test.cpp: GLProgram, Mesh and the GLContext caches: keys, framebuffer pool reuse
// and lock counts, program preludes and overloads, uniforms, buffer caching and release.
#include <GLES3/gl31.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/util/log_capture.h"
#include "tests/velmar/gl_test_env.h"
#include "velmar/gl_context.h"
#include "velmar/resources/shaders.h"

namespace {

using namespace velmar;

class GLContextTest : public veltest::GLTest {
 protected:
  void TearDown() override {
    ctx_.release();
    veltest::GLTest::TearDown();
  }
  size_t framebufferCount() const {
    size_t n = 0;
    for (const auto& e : ctx_.m_mapFramebuffer) n += e.second.size();
    return n;
  }
  GLContext ctx_;
};

TEST(GLContextKeys, AreTheTextsOfTheirParts) {
  EXPECT_EQ(GLContext::framebufferKey(1080, 1440, 0, false),
            "nWidth:1080;nHeight:1440;nMRT:0;bRenderbuffer:0");
  EXPECT_EQ(GLContext::framebufferKey(-1, 2, 2, true),
            "nWidth:-1;nHeight:2;nMRT:2;bRenderbuffer:1");
  const float data[4] = {};
  char expected[128];
  snprintf(expected, sizeof(expected), "nLength:16;nSize:2;pMesh:%p;kModel:%d;kTarget:%d ",
           static_cast<const void*>(data), GL_STREAM_DRAW, GL_ARRAY_BUFFER);
  EXPECT_EQ(GLContext::meshKey(data, 2, 16, GL_STREAM_DRAW, GL_ARRAY_BUFFER), expected);
}

TEST_F(GLContextTest, FramebuffersArePooledBySizeAndLayoutAndReusedOnceUnlocked) {
  Framebuffer* a = ctx_.fetchFramebuffer(640, 480);
  Framebuffer* b = ctx_.fetchFramebuffer(640, 480);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_NE(a->fbo, 0u);
  EXPECT_NE(a->textureID, b->textureID);
  EXPECT_EQ(a->nRefCount, 1);
  a->unlock();
  EXPECT_EQ(ctx_.fetchFramebuffer(640, 480), a);
  EXPECT_EQ(a->nRefCount, 1);
  // Only bRenderbuffer differs: a list of its own, with a depth-stencil renderbuffer.
  Framebuffer* d = ctx_.fetchFramebuffer(640, 480, 0, true);
  EXPECT_NE(d, a);
  EXPECT_NE(d, b);
  EXPECT_NE(d->renderbuffer, 0u);
  EXPECT_EQ(ctx_.m_mapFramebuffer.size(), 2u);
  // Two extra attachments.
  Framebuffer* m = ctx_.fetchFramebuffer(32, 16, 2, false);
  EXPECT_EQ(m->nMRT, 2);
  EXPECT_NE(m->mrtTextures[0], 0u);
  EXPECT_NE(m->mrtTextures[1], 0u);
  // A 0 x 0 target (nothing to make) is handed out locked like every other.
  Framebuffer* empty = ctx_.fetchFramebuffer(0, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->nRefCount, 1);
  for (Framebuffer* f : {a, b, d, m, empty}) f->unlock();
}

TEST_F(GLContextTest, UnlockingTwiceIsLoggedAndLeavesTheCountBelowZero) {
  Framebuffer* a = ctx_.fetchFramebuffer(8, 8);
  a->unlock();
  kaztest::LogCapture log;
  a->unlock();
  EXPECT_EQ(a->nRefCount, -1);
  EXPECT_EQ(log.texts("KAZ_VELMARFILTER"),
            std::vector<std::string>{"Error to Framebuffer::unlock, nRefCount<0! \n"});
  a->nRefCount = 0;
}

TEST_F(GLContextTest, WarnsAtThe21stFramebufferOfASizeAndAtThe21stSize) {
  std::vector<Framebuffer*> held;
  {
    kaztest::LogCapture log;
    for (int i = 0; i < 20; ++i) held.push_back(ctx_.fetchFramebuffer(4, 4));
    EXPECT_TRUE(log.texts("KAZ_VELMARFILTER").empty());
    Framebuffer* extra = ctx_.fetchFramebuffer(4, 4);
    ASSERT_NE(extra, nullptr);
    held.push_back(extra);
    EXPECT_EQ(log.texts("KAZ_VELMARFILTER"),
              std::vector<std::string>{
                  "Warning GLContext::fetchFramebuffer, fboVector->size() > 20 \n"});
  }
  {
    kaztest::LogCapture log;
    for (int i = 2; i <= 20; ++i) held.push_back(ctx_.fetchFramebuffer(5, i));  // 20 keys
    EXPECT_TRUE(log.texts("KAZ_VELMARFILTER").empty());
    held.push_back(ctx_.fetchFramebuffer(5, 21));
    EXPECT_EQ(log.texts("KAZ_VELMARFILTER"),
              std::vector<std::string>{
                  "Warning GLContext::fetchFramebuffer, m_mapFramebuffer.size() > 20 \n"});
  }
  for (Framebuffer* f : held) f->unlock();
  EXPECT_EQ(framebufferCount(), 41u);
}

TEST_F(GLContextTest, ReleaseFreesEverythingAndReportsLockedFramebuffers) {
  Framebuffer* a = ctx_.fetchFramebuffer(8, 8);
  const GLuint fbo = a->fbo, tex = a->textureID;
  ASSERT_NE(ctx_.fetchGLProgram(kStrDefaultVertexShader, kStrCopyFragmentShader), nullptr);
  kaztest::LogCapture log;
  ctx_.release();
  const auto lines = log.texts("KAZ_VELMARFILTER");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Fail to GLContext::release framebuffer, info={ fbo : " +
                          std::to_string(fbo) + ", textureID : " + std::to_string(tex) +
                          ", width : 8, height : 8 }\n");
  EXPECT_EQ(lines[1], "Fail to Framebuffer::destory, unlocked fbo!\n");
  EXPECT_TRUE(ctx_.m_mapFramebuffer.empty());
  EXPECT_TRUE(ctx_.m_mapProgram.empty());
  EXPECT_TRUE(ctx_.m_mapMesh.empty());
  EXPECT_FALSE(glIsFramebuffer(fbo));
  EXPECT_FALSE(glIsTexture(tex));
}

TEST_F(GLContextTest, ProgramsAreCachedByTheirCompletedTexts) {
  GLProgram* p1 = ctx_.fetchGLProgram(kStrDefaultVertexShader, kStrCopyFragmentShader);
  ASSERT_NE(p1, nullptr);
  EXPECT_NE(p1->program(), 0u);
  EXPECT_EQ(ctx_.fetchGLProgram(kStrDefaultVertexShader, kStrCopyFragmentShader), p1);
  // The same body through the extension form is another text, so another program.
  GLProgram* p2 =
      ctx_.fetchGLProgram(kStrDefaultVertexShader, kStrCopyFragmentShader, kStrExtensionInputOES);
  ASSERT_NE(p2, nullptr);
  EXPECT_NE(p2, p1);
  ASSERT_EQ(ctx_.m_mapProgram.size(), 2u);
  const std::string key = ctx_.m_mapProgram.begin()->first;
  EXPECT_EQ(key.rfind("vertexShader:#version 310 es\n#define texture2D texture\n", 0), 0u);
  bool plain = false;
  for (const auto& e : ctx_.m_mapProgram) {
    if (e.second != p1) continue;
    plain = true;
    const std::string fragment = e.first.substr(e.first.find(";fragmentShader:") + 16);
    EXPECT_EQ(fragment.rfind("#version 310 es\n#define texture2D texture\n#define texture3D "
                             "texture\n#define gl_FragColor fragColor\nprecision mediump "
                             "float;\nprecision mediump sampler2D;\nprecision highp sampler3D;\n"
                             "layout(location = 0) out vec4 fragColor;\n",
                             0),
              0u);
  }
  EXPECT_TRUE(plain);
}

TEST_F(GLContextTest, AProgramThatDoesNotBuildIsNotCached) {
  kaztest::LogCapture log;
  EXPECT_EQ(ctx_.fetchGLProgram(kStrDefaultVertexShader, "void main() { undefinedCall(); }"),
            nullptr);
  EXPECT_TRUE(ctx_.m_mapProgram.empty());
  ASSERT_FALSE(log.texts("KAZ_VELMARFILTER").empty());
  EXPECT_EQ(log.texts("KAZ_VELMARFILTER")[0].rfind(
                "ERROR::SHADER::FRAGMENT::COMPILATION_FAILED\n", 0),
            0u);
}

TEST_F(GLContextTest, YUVTargetHeadersBuildOnEveryContext) {
  // Where the extension is missing (Mesa) the emulated header is used, so the programs of the
  // YUV road build all the same.
  GLProgram* out = ctx_.fetchGLProgram(kStrDefaultVertexShader, kStrOutputIONFragmentShader,
                                       kStrExtensionOutputYUV);
  GLProgram* in = ctx_.fetchGLProgram(kStrDefaultVertexShader, kStrInputIONFragmentShader,
                                      kStrExtensionInputYUV);
  ASSERT_NE(out, nullptr);
  ASSERT_NE(in, nullptr);
  const std::string header =
      ctx_.hasYUVTarget() ? kStrExtensionOutputYUV : kStrExtensionOutputYUVEmulated;
  bool found = false;
  for (const auto& e : ctx_.m_mapProgram)
    found = found || e.first.find(header) != std::string::npos;
  EXPECT_TRUE(found);
  EXPECT_EQ(ctx_.yuvImageTarget(), ctx_.hasYUVTarget() ? GLenum(GL_TEXTURE_EXTERNAL_OES)
                                                       : GLenum(GL_TEXTURE_2D));
}

TEST_F(GLContextTest, UniformSettersReportMissingNamesAndHandOutUnitsInOrder) {
  GLProgram* p = ctx_.fetchGLProgram(kStrDefaultVertexShader, kStrSkinLutFragmentShader);
  ASSERT_NE(p, nullptr);
  p->use();
  EXPECT_TRUE(p->setUniform1f("fSkinLutAlpha1", 0.5f));
  kaztest::LogCapture log;
  EXPECT_FALSE(p->setUniform1f("noSuchUniform", 1.0f));
  EXPECT_FALSE(p->setUniform4f("noSuchUniform", 1.0f, 0.0f, 0.0f, 0.0f));
  EXPECT_FALSE(p->setUniformTexture2D("noSuchSampler", 0));
  const std::string id = std::to_string(p->program());
  EXPECT_EQ(log.texts("KAZ_VELMARFILTER"),
            (std::vector<std::string>{
                "Fail to setUniform1f \"noSuchUniform\" in program \"" + id + "\" \n",
                "Fail to setUniform4f \"noSuchUniform\" in program \"" + id + "\" \n",
                "Fail to setUniformTexture2D \"noSuchSampler\" in program \"" + id + "\" \n"}));
  EXPECT_TRUE(p->setUniformTexture2D("inputTextureUV", 0));
  EXPECT_TRUE(p->setUniformTexture2D("inputTexture", 0));
  EXPECT_TRUE(p->setUniformTexture3D("skinLutTexture", 0));
  EXPECT_TRUE(p->setUniformTexture2D("inputTextureUV", 0));  // keeps its unit
  EXPECT_EQ(p->textureUnit("inputTextureUV"), 0);
  EXPECT_EQ(p->textureUnit("inputTexture"), 1);
  EXPECT_EQ(p->textureUnit("skinLutTexture"), 2);
  GLint unit = -1;
  glGetUniformiv(p->program(), glGetUniformLocation(p->program(), "skinLutTexture"), &unit);
  EXPECT_EQ(unit, 2);
  glActiveTexture(GL_TEXTURE0);
}

TEST_F(GLContextTest, BuffersAreCachedPerClientArray) {
  static const float a[6] = {1, 2, 3, 4, 5, 6};
  static const float b[6] = {1, 2, 3, 4, 5, 6};
  Mesh* ma = ctx_.fetchArrayBuffer(a, 2, sizeof(a), GL_FLOAT, GL_STATIC_DRAW);
  ASSERT_NE(ma, nullptr);
  EXPECT_NE(ma->buffer, 0u);
  EXPECT_EQ(ctx_.fetchArrayBuffer(a, 2, sizeof(a), GL_FLOAT, GL_STATIC_DRAW), ma);
  EXPECT_NE(ctx_.fetchArrayBuffer(b, 2, sizeof(b), GL_FLOAT, GL_STATIC_DRAW), ma);
  EXPECT_NE(ctx_.fetchArrayBuffer(a, 2, sizeof(a), GL_FLOAT, GL_STREAM_DRAW), ma);
  EXPECT_EQ(ctx_.m_mapMesh.size(), 3u);
  kaztest::LogCapture log;
  ctx_.fetchArrayBuffer(a, 2, sizeof(a), GL_FLOAT, GL_DYNAMIC_DRAW);
  EXPECT_EQ(log.texts("KAZ_VELMARFILTER"),
            std::vector<std::string>{"Fail to GLContext::fetchMeshes, unsupport bo model = " +
                                     std::to_string(GL_DYNAMIC_DRAW)});
}

}  // namespace
