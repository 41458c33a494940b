// host_gl.h: a fixture for the portrait-light calls of the loaded library, which make and end
// their own EGL display each (gl_test_env.h pins the GL driver for the process before the first
// test). Its tests skip under the emulator and where no PNG reader is built in for the bundled
// sample photo.
#ifndef KAZ_TESTS_LIB_HOST_GL_H
#define KAZ_TESTS_LIB_HOST_GL_H

#include <gtest/gtest.h>

#include "tests/lib/host_api.h"
#include "tests/velmar/gl_test_env.h"

namespace hosttest {

class PortraitLightSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Load(&api_); }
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
