// gl_test_env.h: a GL context for the framework's tests, made once per test suite on Mesa's
// surfaceless platform (no display server). Natively a context that cannot be made is a failure,
// never a skip; in a cross build, whose tests run under user-mode emulation, GL tests skip.
#ifndef KAZ_TESTS_VELMAR_GL_TEST_ENV_H
#define KAZ_TESTS_VELMAR_GL_TEST_ENV_H

#include <EGL/egl.h>
#include <GLES3/gl31.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <set>
#include <string>

#include "velmar_egl_context.h"

namespace veltest {

// Headless: the default display is then the surfaceless one. Must run before the first EGL call.
inline void UseSurfacelessPlatform() { setenv("EGL_PLATFORM", "surfaceless", 0); }

inline bool GLEmulated() {
#if defined(KAZ_TEST_GL_EMULATED)
  return true;
#else
  return false;
#endif
}

// Keeps the GL driver's libraries loaded once a display has loaded them. Terminating the display
// unloads them, and LeakSanitizer, which names the modules of a leak's stack only when it reports
// at exit, could then no longer name the driver in the stacks of the driver's own small leaks
// (tools/lsan.supp suppresses them by library name).
inline void PinGLDriver() {
  dl_iterate_phdr(
      [](struct dl_phdr_info* info, size_t, void*) {
        const char* name = info->dlpi_name;
        if (name != nullptr && (strstr(name, "/dri/") != nullptr ||
                                strstr(name, "libEGL_mesa") != nullptr ||
                                strstr(name, "libLLVM") != nullptr)) {
          dlopen(name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
        }
        return 0;
      },
      nullptr);
}

// The names of the libraries loaded now.
inline std::set<std::string> LoadedLibraries() {
  std::set<std::string> names;
  dl_iterate_phdr(
      [](struct dl_phdr_info* info, size_t, void* out) {
        if (info->dlpi_name != nullptr && info->dlpi_name[0] == '/')
          static_cast<std::set<std::string>*>(out)->insert(info->dlpi_name);
        return 0;
      },
      &names);
  return names;
}

// Before the first test of every process that includes this header: loads the driver through a
// display of its own, pins it and ends the display again, so that no test, whatever it makes,
// adopts or terminates, can unload the driver before the leak report.
class PinGLDriverEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (GLEmulated()) return;
    UseSurfacelessPlatform();
    const std::set<std::string> before = LoadedLibraries();
    EGLDisplay d = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (d == EGL_NO_DISPLAY || !eglInitialize(d, nullptr, nullptr)) return;
    // Every library the display brought in, whatever the driver is called on this machine.
    for (const std::string& name : LoadedLibraries())
      if (before.count(name) == 0) dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    eglTerminate(d);
    eglReleaseThread();
  }
};
inline ::testing::Environment* const kPinGLDriverEnvironment =
    ::testing::AddGlobalTestEnvironment(new PinGLDriverEnvironment);

// True while the display is initialised (a terminated one answers no strings).
inline bool DisplayInitialised(EGLDisplay d) { return eglQueryString(d, EGL_VENDOR) != nullptr; }

// The context draws: made current, cleared, no GL error.
inline bool ContextDraws(velmar::VelmarEGLContext& c) {
  if (!c.makeCurrent()) return false;
  while (glGetError() != GL_NO_ERROR) {
  }
  glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glFinish();
  return glGetError() == GL_NO_ERROR;
}

// Fixture whose tests run with the suite's own context current.
class GLTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (GLEmulated()) return;
    UseSurfacelessPlatform();
    context_ = std::make_unique<velmar::VelmarEGLContext>();
    if (!context_->init()) {
      context_.reset();
      return;
    }
    PinGLDriver();
  }
  static void TearDownTestSuite() {
    if (context_) context_->release();
    context_.reset();
  }
  void SetUp() override {
    if (GLEmulated()) GTEST_SKIP() << "GL does not run under the emulator";
    ASSERT_TRUE(context_ != nullptr) << "no EGL context on the surfaceless platform";
    if (!context_->makeCurrent()) {
      // A test that terminated the default display itself (eglTerminate) ended this context
      // with it: the next test gets a new one.
      context_ = std::make_unique<velmar::VelmarEGLContext>();
      ASSERT_TRUE(context_->init()) << "no EGL context on the surfaceless platform";
    }
    while (glGetError() != GL_NO_ERROR) {
    }
  }
  void TearDown() override {
    if (context_) {
      EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
  }
  static inline std::unique_ptr<velmar::VelmarEGLContext> context_;
};

}  // namespace veltest

#endif
