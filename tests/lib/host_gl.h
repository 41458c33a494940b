// host_gl.h: the portrait-light calls of the loaded library, which make and end their own EGL
// display each: one display made first pins the GL driver, so that ending the later ones does not
// unload it and LeakSanitizer can still name the driver in its own small leaks (tools/lsan.supp).
// Headless: the surfaceless platform. The fixture's tests skip under the emulator and where no
// PNG reader is built in for the bundled sample photo.
#ifndef KAZ_TESTS_LIB_HOST_GL_H
#define KAZ_TESTS_LIB_HOST_GL_H

#include <EGL/egl.h>

#include <gtest/gtest.h>

#include "tests/lib/host_api.h"
#include "tests/velmar/gl_test_env.h"

namespace hosttest {

inline void PinGLDriverForCalls() {
  if (veltest::GLEmulated()) return;
  veltest::UseSurfacelessPlatform();
  EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  if (display != EGL_NO_DISPLAY && eglInitialize(display, nullptr, nullptr)) {
    veltest::PinGLDriver();
    eglTerminate(display);
  }
}

class PortraitLightSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Load(&api_);
    PinGLDriverForCalls();
  }
  static void TearDownTestSuite() { Unload(&api_); }
  // A test of a derived fixture returns when IsSkipped() after this.
  void SetUp() override {
    if (veltest::GLEmulated()) GTEST_SKIP() << "GL does not run under the emulator";
#if !defined(KAZ_HAVE_PNG)
    GTEST_SKIP() << "no PNG reader for the sample in this build";
#endif
  }
  static inline Api api_;
};

}  // namespace hosttest

#endif
