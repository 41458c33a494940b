// egl_context_failures_test.cpp: the exported EGL context when EGL calls fail. The binary is
// linked with the EGL entry points wrapped (egl_failures.h): a wrapped call fails while the test
// has armed it and otherwise goes to the driver, also for the calls made inside the framework's
// static library. Each case checks the object's state, that another own context of the process
// still draws, and that the default display lives exactly as long as an own context holds it.
#include <EGL/egl.h>
#include <GLES3/gl31.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/util/log_capture.h"
#include "tests/velmar/egl_failures.h"
#include "tests/velmar/gl_test_env.h"
#include "velmar_egl_context.h"

namespace {

using velmar::VelmarEGLContext;
using veltest::ArmEgl;
using veltest::EglEntry;
using veltest::gEglCalls;
using veltest::gEglFailuresMade;
using veltest::kEglEntryNames;
using veltest::kChooseConfig;
using veltest::kCreateContext;
using veltest::kCreatePbufferSurface;
using veltest::kDestroyContext;
using veltest::kDestroySurface;
using veltest::kMakeCurrent;
using veltest::kTerminate;

EGLDisplay DefaultDisplay() { return eglGetDisplay(EGL_DEFAULT_DISPLAY); }

bool HoldsNoHandles(VelmarEGLContext& c) {
  EGLDisplay d;
  EGLSurface s;
  EGLContext x;
  c.getContext(d, s, x);
  return d == EGL_NO_DISPLAY && s == EGL_NO_SURFACE && x == EGL_NO_CONTEXT;
}

// Ends a case: the other own context, if any, kept the display and still draws, and its release
// ends the display; without it the display has ended already.
void ExpectDisplayEndsWith(VelmarEGLContext* other) {
  EGLDisplay d = DefaultDisplay();
  if (other != nullptr) {
    EXPECT_TRUE(veltest::DisplayInitialised(d));
    EXPECT_TRUE(veltest::ContextDraws(*other));
    EXPECT_TRUE(other->release());
  }
  EXPECT_FALSE(veltest::DisplayInitialised(d)) << "the display outlived the last own context";
}

// Each case of a table is a test of its own, so that ctest runs it in a process of its own: a use
// of the display left counted by a failing case does not fail the cases after it.
template <typename Case>
class FailureTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    if (veltest::GLEmulated()) GTEST_SKIP() << "GL does not run under the emulator";
    veltest::UseSurfacelessPlatform();
    veltest::DisarmEgl();
    ASSERT_FALSE(veltest::DisplayInitialised(DefaultDisplay()))
        << "left initialised by an earlier case";
  }
  void TearDown() override { veltest::DisarmEgl(); }
};

struct InitCase {
  EglEntry step;
  bool otherAlive;  // another own context of the process is alive
};

// The case as gtest prints it, and ctest names the test.
void PrintTo(const InitCase& k, std::ostream* os) {
  *os << kEglEntryNames[k.step]
      << (k.otherAlive ? " failing, another context alive" : " failing");
}

class FailedInitTest : public FailureTest<InitCase> {};

TEST_P(FailedInitTest, GivesBackOnlyItsOwnUseOfTheDisplay) {
  const InitCase& k = GetParam();
  VelmarEGLContext other, c;
  if (k.otherAlive) {
    ASSERT_TRUE(other.init());
    veltest::PinGLDriver();
  }
  ArmEgl(k.step, 1);
  EXPECT_FALSE(c.init());
  EXPECT_EQ(gEglFailuresMade[k.step], 1);
  EXPECT_EQ(c.getInitState(), VelmarEGLContext::kNone);
  EXPECT_TRUE(HoldsNoHandles(c));
  ExpectDisplayEndsWith(k.otherAlive ? &other : nullptr);
  // Nothing of the failure is left on the object: it works, and its release ends the display.
  ASSERT_TRUE(c.init());
  veltest::PinGLDriver();
  EXPECT_TRUE(veltest::ContextDraws(c));
  EXPECT_TRUE(c.release());
  EXPECT_FALSE(veltest::DisplayInitialised(DefaultDisplay()));
}

const InitCase kInitCases[] = {
    {kChooseConfig, false},         {kChooseConfig, true},
    {kCreatePbufferSurface, false}, {kCreatePbufferSurface, true},
    {kCreateContext, false},        {kCreateContext, true},
    {kMakeCurrent, false},          {kMakeCurrent, true},
};

INSTANTIATE_TEST_SUITE_P(Steps, FailedInitTest, ::testing::ValuesIn(kInitCases));

// What follows a release that failed part way on the same object: a release that failed keeps
// the handles and the display use, and whatever comes next must leave exactly one use per live
// own context.
enum class Then {
  kReleaseAgain,  // the retry finishes the release
  kInit,          // a new context on the same object
  kFailingInit,   // the same, with eglCreateContext failing
};

struct ReleaseCase {
  EglEntry step;
  int failures;  // calls of step that fail: 2 makes the release inside init fail again
  bool otherAlive;
  Then then;
  const char* message;  // the failed release's one log line
};

void PrintTo(const ReleaseCase& k, std::ostream* os) {
  const char* const then[] = {"release again", "init", "failing init"};
  *os << kEglEntryNames[k.step] << " failing x" << k.failures
      << (k.otherAlive ? ", another context alive" : "") << ", then "
      << then[static_cast<int>(k.then)];
}

class FailedReleaseTest : public FailureTest<ReleaseCase> {};

TEST_P(FailedReleaseTest, TheDisplayStillEndsWithTheLastOwnContext) {
  const ReleaseCase& k = GetParam();
  kaztest::LogCapture log;
  VelmarEGLContext other, c;
  if (k.otherAlive) {
    ASSERT_TRUE(other.init());
  }
  ASSERT_TRUE(c.init());
  veltest::PinGLDriver();

  ArmEgl(k.step, k.failures);
  EXPECT_FALSE(c.release());
  const std::vector<std::string> texts = log.texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], k.message);
  EXPECT_EQ(gEglFailuresMade[k.step], 1);
  EXPECT_EQ(c.getInitState(), VelmarEGLContext::kOwn);
  EXPECT_FALSE(HoldsNoHandles(c));

  switch (k.then) {
    case Then::kReleaseAgain:
      EXPECT_TRUE(c.release());
      break;
    case Then::kInit:
      EXPECT_TRUE(c.init());
      EXPECT_EQ(c.getInitState(), VelmarEGLContext::kOwn);
      EXPECT_TRUE(veltest::ContextDraws(c));
      EXPECT_TRUE(c.release());
      break;
    case Then::kFailingInit:
      ArmEgl(kCreateContext, 1);
      EXPECT_FALSE(c.init());
      EXPECT_EQ(gEglFailuresMade[kCreateContext], 1);
      EXPECT_TRUE(HoldsNoHandles(c));
      break;
  }
  EXPECT_EQ(gEglFailuresMade[k.step], k.failures);
  EXPECT_EQ(c.getInitState(), VelmarEGLContext::kNone);
  ExpectDisplayEndsWith(k.otherAlive ? &other : nullptr);
}

const char kUnbindFailed[] = "Fail to eglMakeCurrent EGL_NO_SURFACE, EGL_NO_CONTEXT\n";
const char kSurfaceFailed[] = "Fail to eglDestroySurface\n";
const char kContextFailed[] = "Fail to eglDestroyContext\n";
const char kTerminateFailed[] = "Fail to eglTerminate\n";

const ReleaseCase kReleaseCases[] = {
    {kMakeCurrent, 1, false, Then::kReleaseAgain, kUnbindFailed},
    {kMakeCurrent, 1, true, Then::kReleaseAgain, kUnbindFailed},
    {kDestroySurface, 1, false, Then::kReleaseAgain, kSurfaceFailed},
    {kDestroySurface, 1, true, Then::kReleaseAgain, kSurfaceFailed},
    {kDestroySurface, 1, false, Then::kInit, kSurfaceFailed},
    {kDestroySurface, 2, false, Then::kInit, kSurfaceFailed},
    {kDestroySurface, 2, true, Then::kInit, kSurfaceFailed},
    {kDestroySurface, 2, false, Then::kFailingInit, kSurfaceFailed},
    {kDestroySurface, 2, true, Then::kFailingInit, kSurfaceFailed},
    {kMakeCurrent, 2, false, Then::kInit, kUnbindFailed},
    {kMakeCurrent, 2, true, Then::kInit, kUnbindFailed},
    {kMakeCurrent, 2, true, Then::kFailingInit, kUnbindFailed},
    // The surface is gone once eglDestroyContext or eglTerminate failed, so the release inside
    // init fails at eglDestroySurface by itself. eglTerminate is reached only by the last own
    // context; no other context is made after that failure, as the handles the release keeps
    // may then name that context's new surface and context (the driver reuses addresses).
    {kDestroyContext, 1, false, Then::kInit, kContextFailed},
    {kDestroyContext, 1, true, Then::kFailingInit, kContextFailed},
    {kTerminate, 1, false, Then::kInit, kTerminateFailed},
    {kTerminate, 1, false, Then::kFailingInit, kTerminateFailed},
};

INSTANTIATE_TEST_SUITE_P(Steps, FailedReleaseTest, ::testing::ValuesIn(kReleaseCases));

// The release inside setContext fails at step, with its one log line.
struct SetContextCase {
  EglEntry step;
  const char* message;
};

void PrintTo(const SetContextCase& k, std::ostream* os) {
  *os << kEglEntryNames[k.step] << " failing";
}

// setContext releases the object's own context first. One that fails to go is forgotten all the
// same and its use of the display given back, as init does, so that every live own context holds
// exactly one: the display stays while another own context lives and ends with the last one.
class FailedReleaseInSetContextTest : public FailureTest<SetContextCase> {};

// setContext of c with the handles of from.
bool AdoptContextOf(VelmarEGLContext& from, VelmarEGLContext* c) {
  EGLDisplay d;
  EGLSurface s;
  EGLContext x;
  from.getContext(d, s, x);
  return c->setContext(d, s, x);
}

TEST_P(FailedReleaseInSetContextTest, GivesBackTheForgottenContextsUseOfTheDisplay) {
  const SetContextCase& k = GetParam();
  VelmarEGLContext other, c;
  ASSERT_TRUE(other.init());
  veltest::PinGLDriver();
  ASSERT_TRUE(c.init());
  kaztest::LogCapture log;
  ArmEgl(k.step, 1);
  EXPECT_TRUE(AdoptContextOf(other, &c));
  EXPECT_EQ(gEglFailuresMade[k.step], 1);
  EXPECT_EQ(log.texts(), std::vector<std::string>{k.message});
  EXPECT_EQ(c.getInitState(), VelmarEGLContext::kExternal);
  EXPECT_TRUE(veltest::ContextDraws(c));
  EXPECT_TRUE(c.release());  // only forgets the adopted context
  ExpectDisplayEndsWith(&other);
}

// eglTerminate is not reached: the other context holds the display.
const SetContextCase kSetContextCases[] = {
    {kMakeCurrent, kUnbindFailed},
    {kDestroySurface, kSurfaceFailed},
    {kDestroyContext, kContextFailed},
};

INSTANTIATE_TEST_SUITE_P(Steps, FailedReleaseInSetContextTest,
                         ::testing::ValuesIn(kSetContextCases));

// A context a host made itself on the default display; the framework does not count it.
struct HostContext {
  EGLDisplay display = DefaultDisplay();
  EGLSurface surface = EGL_NO_SURFACE;
  EGLContext context = EGL_NO_CONTEXT;
  HostContext() {
    const EGLint attribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                              EGL_OPENGL_ES3_BIT, EGL_NONE};
    const EGLint size[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
    const EGLint version[] = {EGL_CONTEXT_CLIENT_VERSION, 3, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint n = 0;
    if (!eglInitialize(display, nullptr, nullptr) ||
        !eglChooseConfig(display, attribs, &config, 1, &n) || n < 1) {
      return;
    }
    surface = eglCreatePbufferSurface(display, config, size);
    context = eglCreateContext(display, config, EGL_NO_CONTEXT, version);
  }
  bool Made() const { return surface != EGL_NO_SURFACE && context != EGL_NO_CONTEXT; }
  // Made current, cleared, no GL error.
  bool Draws() const {
    if (!eglMakeCurrent(display, surface, surface, context)) return false;
    while (glGetError() != GL_NO_ERROR) {
    }
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
    return glGetError() == GL_NO_ERROR;
  }
  void Destroy() {
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
    eglDestroySurface(display, surface);
  }
};

// A failed release of the only own context, then init, whose own release of it fails again
// (eglDestroySurface fails by itself once the surface is gone): init counts its new use of the
// display before it gives back the old one, so the display is never terminated in between, which
// would end every context on it, a host's own too.
struct ReleaseThenInitCase {
  EglEntry step;
  int failures;  // calls of step that fail
};

void PrintTo(const ReleaseThenInitCase& k, std::ostream* os) {
  *os << kEglEntryNames[k.step] << " failing x" << k.failures;
}

class InitAfterFailedReleaseTest : public FailureTest<ReleaseThenInitCase> {};

TEST_P(InitAfterFailedReleaseTest, KeepsTheDisplayAndAHostsContextOnIt) {
  const ReleaseThenInitCase& k = GetParam();
  VelmarEGLContext c;
  ASSERT_TRUE(c.init());
  veltest::PinGLDriver();
  HostContext host;
  ASSERT_TRUE(host.Made());

  ArmEgl(k.step, k.failures);
  EXPECT_FALSE(c.release());
  const int terminates = gEglCalls[kTerminate];
  EXPECT_TRUE(c.init());
  EXPECT_EQ(gEglFailuresMade[k.step], k.failures);
  EXPECT_EQ(gEglCalls[kTerminate], terminates) << "init terminated the display";
  EXPECT_TRUE(host.Draws()) << "the host's context did not survive init";
  EXPECT_TRUE(veltest::ContextDraws(c));
  host.Destroy();
  EXPECT_TRUE(c.release());
  ExpectDisplayEndsWith(nullptr);
}

const ReleaseThenInitCase kInitAfterFailedReleaseCases[] = {
    {kMakeCurrent, 2},
    {kDestroySurface, 2},
    {kDestroyContext, 1},
    {kTerminate, 1},
};

INSTANTIATE_TEST_SUITE_P(Steps, InitAfterFailedReleaseTest,
                         ::testing::ValuesIn(kInitAfterFailedReleaseCases));

}  // namespace
