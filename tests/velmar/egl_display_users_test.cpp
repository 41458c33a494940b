// egl_display_users_test.cpp: own contexts share the one default display: it stays initialised
// while any own context is left on it and is terminated with the last; adopted host contexts do
// not count.
#include <EGL/egl.h>
#include <GLES3/gl31.h>
#include <gtest/gtest.h>

#include "tests/velmar/gl_test_env.h"
#include "velmar_egl_context.h"

namespace {

using velmar::VelmarEGLContext;

class EGLDisplayUsersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (veltest::GLEmulated()) GTEST_SKIP() << "GL does not run under the emulator";
    veltest::UseSurfacelessPlatform();
  }
};

TEST_F(EGLDisplayUsersTest, TheDisplayEndsWithTheLastOwnContextInAnyOrder) {
  for (bool firstGoesFirst : {true, false}) {
    SCOPED_TRACE(firstGoesFirst ? "first made, first released" : "last made, first released");
    VelmarEGLContext a, b;
    ASSERT_TRUE(a.init());
    veltest::PinGLDriver();
    ASSERT_TRUE(b.init());
    EGLDisplay d;
    EGLSurface s;
    EGLContext x;
    a.getContext(d, s, x);
    VelmarEGLContext& gone = firstGoesFirst ? a : b;
    VelmarEGLContext& kept = firstGoesFirst ? b : a;
    EXPECT_TRUE(gone.release());
    EXPECT_TRUE(veltest::DisplayInitialised(d));
    EXPECT_TRUE(veltest::ContextDraws(kept));
    EXPECT_TRUE(kept.release());
    EXPECT_FALSE(veltest::DisplayInitialised(d));
    EXPECT_EQ(eglGetError(), EGL_NOT_INITIALIZED);
  }
}

TEST_F(EGLDisplayUsersTest, AnAdoptedContextDoesNotCount) {
  VelmarEGLContext own;
  ASSERT_TRUE(own.init());
  veltest::PinGLDriver();
  EGLDisplay d;
  EGLSurface s;
  EGLContext x;
  own.getContext(d, s, x);
  {
    // The own context adopted by a second object: forgetting it leaves the display and the
    // context as they were.
    VelmarEGLContext adopted;
    ASSERT_TRUE(adopted.setContext(d, s, x));
    EXPECT_TRUE(adopted.release());
    EXPECT_TRUE(veltest::DisplayInitialised(d));
    EXPECT_TRUE(veltest::ContextDraws(own));
    // Adopted again and forgotten twice more: still not uncounted.
    ASSERT_TRUE(adopted.setContext(d, s, x));
    EXPECT_TRUE(adopted.release());
    EXPECT_TRUE(adopted.release());
    EXPECT_TRUE(veltest::DisplayInitialised(d));
  }
  // The one own context is the last: its release ends the display.
  EXPECT_TRUE(own.release());
  EXPECT_FALSE(veltest::DisplayInitialised(d));
}

}  // namespace
