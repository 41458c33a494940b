// egl_context_failures_test.cpp: the exported EGL context when EGL calls fail. The binary is
// linked with the EGL entry points wrapped (tests/velmar/CMakeLists.txt): a wrapped call fails
// while the test has armed it and otherwise goes to the driver, also for the calls made inside
// the framework's static library. Each case checks the object's state, that another own context
// of the process still draws, and that the default display lives exactly as long as an own
// context holds it.
#include <EGL/egl.h>
#include <GLES3/gl31.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/util/log_capture.h"
#include "tests/velmar/gl_test_env.h"
#include "velmar_egl_context.h"

namespace {

enum Entry {
  kChooseConfig,
  kCreatePbufferSurface,
  kCreateContext,
  kMakeCurrent,
  kDestroySurface,
  kDestroyContext,
  kTerminate,
  kEntryCount
};

int gFailuresLeft[kEntryCount];
int gFailuresMade[kEntryCount];

// True when the next call of e is to fail (the call is then not passed on).
bool FailNow(Entry e) {
  if (gFailuresLeft[e] == 0) return false;
  --gFailuresLeft[e];
  ++gFailuresMade[e];
  return true;
}

}  // namespace

extern "C" {
EGLBoolean EGLAPIENTRY __real_eglChooseConfig(EGLDisplay, const EGLint*, EGLConfig*, EGLint,
                                              EGLint*);
EGLSurface EGLAPIENTRY __real_eglCreatePbufferSurface(EGLDisplay, EGLConfig, const EGLint*);
EGLContext EGLAPIENTRY __real_eglCreateContext(EGLDisplay, EGLConfig, EGLContext, const EGLint*);
EGLBoolean EGLAPIENTRY __real_eglMakeCurrent(EGLDisplay, EGLSurface, EGLSurface, EGLContext);
EGLBoolean EGLAPIENTRY __real_eglDestroySurface(EGLDisplay, EGLSurface);
EGLBoolean EGLAPIENTRY __real_eglDestroyContext(EGLDisplay, EGLContext);
EGLBoolean EGLAPIENTRY __real_eglTerminate(EGLDisplay);

EGLBoolean EGLAPIENTRY __wrap_eglChooseConfig(EGLDisplay d, const EGLint* attribs,
                                              EGLConfig* configs, EGLint size, EGLint* n) {
  return FailNow(kChooseConfig) ? EGL_FALSE : __real_eglChooseConfig(d, attribs, configs, size, n);
}
EGLSurface EGLAPIENTRY __wrap_eglCreatePbufferSurface(EGLDisplay d, EGLConfig config,
                                                      const EGLint* attribs) {
  return FailNow(kCreatePbufferSurface) ? EGL_NO_SURFACE
                                        : __real_eglCreatePbufferSurface(d, config, attribs);
}
EGLContext EGLAPIENTRY __wrap_eglCreateContext(EGLDisplay d, EGLConfig config, EGLContext share,
                                               const EGLint* attribs) {
  return FailNow(kCreateContext) ? EGL_NO_CONTEXT
                                 : __real_eglCreateContext(d, config, share, attribs);
}
EGLBoolean EGLAPIENTRY __wrap_eglMakeCurrent(EGLDisplay d, EGLSurface draw, EGLSurface read,
                                             EGLContext c) {
  return FailNow(kMakeCurrent) ? EGL_FALSE : __real_eglMakeCurrent(d, draw, read, c);
}
EGLBoolean EGLAPIENTRY __wrap_eglDestroySurface(EGLDisplay d, EGLSurface s) {
  return FailNow(kDestroySurface) ? EGL_FALSE : __real_eglDestroySurface(d, s);
}
EGLBoolean EGLAPIENTRY __wrap_eglDestroyContext(EGLDisplay d, EGLContext c) {
  return FailNow(kDestroyContext) ? EGL_FALSE : __real_eglDestroyContext(d, c);
}
EGLBoolean EGLAPIENTRY __wrap_eglTerminate(EGLDisplay d) {
  return FailNow(kTerminate) ? EGL_FALSE : __real_eglTerminate(d);
}
}  // extern "C"

namespace {

using velmar::VelmarEGLContext;

const char* const kEntryNames[kEntryCount] = {
    "eglChooseConfig",    "eglCreatePbufferSurface", "eglCreateContext", "eglMakeCurrent",
    "eglDestroySurface",  "eglDestroyContext",       "eglTerminate"};

// The next n calls of e fail.
void Arm(Entry e, int n) { gFailuresLeft[e] = n; }

void Disarm() {
  for (int e = 0; e < kEntryCount; ++e) gFailuresLeft[e] = gFailuresMade[e] = 0;
}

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
    Disarm();
    ASSERT_FALSE(veltest::DisplayInitialised(DefaultDisplay()))
        << "left initialised by an earlier case";
  }
  void TearDown() override { Disarm(); }
};

struct InitCase {
  Entry step;
  bool otherAlive;  // another own context of the process is alive
};

// The case as gtest prints it, and ctest names the test.
void PrintTo(const InitCase& k, std::ostream* os) {
  *os << kEntryNames[k.step] << (k.otherAlive ? " failing, another context alive" : " failing");
}

class FailedInitTest : public FailureTest<InitCase> {};

TEST_P(FailedInitTest, GivesBackOnlyItsOwnUseOfTheDisplay) {
  const InitCase& k = GetParam();
  VelmarEGLContext other, c;
  if (k.otherAlive) {
    ASSERT_TRUE(other.init());
    veltest::PinGLDriver();
  }
  Arm(k.step, 1);
  EXPECT_FALSE(c.init());
  EXPECT_EQ(gFailuresMade[k.step], 1);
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
  Entry step;
  int failures;  // calls of step that fail: 2 makes the release inside init fail again
  bool otherAlive;
  Then then;
  const char* message;  // the failed release's one log line
};

void PrintTo(const ReleaseCase& k, std::ostream* os) {
  const char* const then[] = {"release again", "init", "failing init"};
  *os << kEntryNames[k.step] << " failing x" << k.failures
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

  Arm(k.step, k.failures);
  EXPECT_FALSE(c.release());
  const std::vector<std::string> texts = log.texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], k.message);
  EXPECT_EQ(gFailuresMade[k.step], 1);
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
      Arm(kCreateContext, 1);
      EXPECT_FALSE(c.init());
      EXPECT_EQ(gFailuresMade[kCreateContext], 1);
      EXPECT_TRUE(HoldsNoHandles(c));
      break;
  }
  EXPECT_EQ(gFailuresMade[k.step], k.failures);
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

}  // namespace
