// egl_context_test.cpp: the exported EGL context: own pbuffer contexts, adopted host contexts,
// release rules and the config attributes.
#include <EGL/egl.h>
#include <GLES3/gl31.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "tests/velmar/gl_test_env.h"
#include "velmar/egl_config.h"
#include "velmar_egl_context.h"

namespace {

using velmar::VelmarEGLContext;

class VelmarEGLContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (veltest::GLEmulated()) GTEST_SKIP() << "GL does not run under the emulator";
    veltest::UseSurfacelessPlatform();
  }
};

TEST(VelmarEGLContextRecord, ReleaseOfANewObjectSucceedsAndLeavesItEmpty) {
  VelmarEGLContext c;
  EXPECT_TRUE(c.release());
  EXPECT_EQ(c.getInitState(), 0);
  EGLDisplay d = reinterpret_cast<EGLDisplay>(1);
  EGLSurface s = reinterpret_cast<EGLSurface>(1);
  EGLContext x = reinterpret_cast<EGLContext>(1);
  EXPECT_TRUE(c.getContext(d, s, x));
  EXPECT_EQ(d, EGL_NO_DISPLAY);
  EXPECT_EQ(s, EGL_NO_SURFACE);
  EXPECT_EQ(x, EGL_NO_CONTEXT);
}

TEST(VelmarEGLContextConfig, AttributesAskForPbuffersAndTheRenderableTypeOfTheDisplay) {
  struct Case {
    const char* extensions;
    EGLint renderable;
  } cases[] = {
      {"EGL_KHR_image_base EGL_KHR_create_context EGL_KHR_surfaceless_context", 0x40},
      {"EGL_KHR_image_base", EGL_OPENGL_ES2_BIT},
      {nullptr, EGL_OPENGL_ES2_BIT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extensions != nullptr ? c.extensions : "(null)");
    EGLint a[velmar::kEGLConfigAttribCapacity];
    const int n = velmar::buildEGLConfigAttribs(c.extensions, a);
    ASSERT_GT(n, 0);
    ASSERT_LE(n, velmar::kEGLConfigAttribCapacity);
    ASSERT_EQ(a[n - 1], EGL_NONE);
    const EGLint expected[] = {EGL_RED_SIZE, 5, EGL_GREEN_SIZE, 6, EGL_BLUE_SIZE, 5,
                               EGL_ALPHA_SIZE, EGL_DONT_CARE, EGL_DEPTH_SIZE, EGL_DONT_CARE,
                               EGL_STENCIL_SIZE, EGL_DONT_CARE, EGL_SAMPLE_BUFFERS, 0,
                               EGL_RENDERABLE_TYPE, c.renderable, EGL_SURFACE_TYPE,
                               EGL_PBUFFER_BIT, EGL_NONE};
    ASSERT_EQ(n, static_cast<int>(sizeof(expected) / sizeof(expected[0])));
    EXPECT_EQ(memcmp(a, expected, sizeof(expected)), 0);
  }
}

TEST_F(VelmarEGLContextTest, InitMakesAnES3ContextCurrentAndReleaseDestroysIt) {
  VelmarEGLContext c;
  ASSERT_TRUE(c.init());
  veltest::PinGLDriver();
  EXPECT_EQ(c.getInitState(), 1);
  EGLDisplay d;
  EGLSurface s;
  EGLContext x;
  c.getContext(d, s, x);
  EXPECT_NE(d, EGL_NO_DISPLAY);
  EXPECT_NE(s, EGL_NO_SURFACE);
  EXPECT_NE(x, EGL_NO_CONTEXT);
  EXPECT_EQ(eglGetCurrentContext(), x);
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  ASSERT_NE(version, nullptr);
  EXPECT_NE(std::string(version).find("OpenGL ES 3"), std::string::npos) << version;
  EXPECT_TRUE(c.makeCurrent());

  EXPECT_TRUE(c.release());
  EXPECT_EQ(c.getInitState(), 0);
  EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
  c.getContext(d, s, x);
  EXPECT_EQ(x, EGL_NO_CONTEXT);
  // A second init after release works again (the display was terminated, not lost).
  ASSERT_TRUE(c.init());
  EXPECT_TRUE(c.release());
}

TEST_F(VelmarEGLContextTest, AnAdoptedHostContextIsForgottenNotDestroyed) {
  EGLDisplay d = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  ASSERT_NE(d, EGL_NO_DISPLAY);
  ASSERT_TRUE(eglInitialize(d, nullptr, nullptr));
  const EGLint cfgAttribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                               EGL_OPENGL_ES3_BIT, EGL_NONE};
  EGLConfig cfg;
  EGLint n = 0;
  ASSERT_TRUE(eglChooseConfig(d, cfgAttribs, &cfg, 1, &n));
  ASSERT_EQ(n, 1);
  const EGLint pb[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
  EGLSurface s = eglCreatePbufferSurface(d, cfg, pb);
  ASSERT_NE(s, EGL_NO_SURFACE);
  const EGLint ctxAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 3, EGL_NONE};
  EGLContext x = eglCreateContext(d, cfg, EGL_NO_CONTEXT, ctxAttribs);
  ASSERT_NE(x, EGL_NO_CONTEXT);

  {
    VelmarEGLContext c;
    ASSERT_TRUE(c.setContext(d, s, x));
    EXPECT_EQ(c.getInitState(), 2);
    EXPECT_EQ(eglGetCurrentContext(), x);
    EXPECT_TRUE(c.release());
    EXPECT_EQ(c.getInitState(), 0);
  }
  // Still current and alive: it can be made current again and used.
  EXPECT_EQ(eglGetCurrentContext(), x);
  EXPECT_TRUE(eglMakeCurrent(d, s, s, x));
  glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(d, x);
  eglDestroySurface(d, s);
  eglTerminate(d);
}

TEST_F(VelmarEGLContextTest, SetContextWithHandlesThatCannotBeMadeCurrentFails) {
  VelmarEGLContext c;
  EXPECT_FALSE(c.setContext(EGL_NO_DISPLAY, EGL_NO_SURFACE, EGL_NO_CONTEXT));
  EXPECT_EQ(c.getInitState(), 2);
  EXPECT_TRUE(c.release());
  EXPECT_EQ(c.getInitState(), 0);
}

}  // namespace
