// egl_failures.h: EGL entry points that fail while a test arms them. A test binary that includes
// this header (in one source file: it defines the wrappers) is linked with these entry points
// wrapped (kaz_wrap_egl_entry_points, tests/velmar/CMakeLists.txt), so that the framework's own
// calls, made inside its static library, come here too: a call fails while its entry is armed and
// otherwise goes to the driver.
#ifndef KAZ_TESTS_VELMAR_EGL_FAILURES_H
#define KAZ_TESTS_VELMAR_EGL_FAILURES_H

#include <EGL/egl.h>

namespace veltest {

enum EglEntry {
  kInitialize,
  kChooseConfig,
  kCreatePbufferSurface,
  kCreateContext,
  kMakeCurrent,
  kDestroySurface,
  kDestroyContext,
  kTerminate,
  kEglEntryCount
};

inline const char* const kEglEntryNames[kEglEntryCount] = {
    "eglInitialize",     "eglChooseConfig",   "eglCreatePbufferSurface", "eglCreateContext",
    "eglMakeCurrent",    "eglDestroySurface", "eglDestroyContext",       "eglTerminate"};

// Calls of an entry still to fail (kEveryCall: all of them), the failures made, and every call
// that came, failed or not.
constexpr int kEveryCall = -1;
inline int gEglFailuresLeft[kEglEntryCount];
inline int gEglFailuresMade[kEglEntryCount];
inline int gEglCalls[kEglEntryCount];

// The next n calls of e fail.
inline void ArmEgl(EglEntry e, int n) { gEglFailuresLeft[e] = n; }

inline void DisarmEgl() {
  for (int e = 0; e < kEglEntryCount; ++e) {
    gEglFailuresLeft[e] = gEglFailuresMade[e] = gEglCalls[e] = 0;
  }
}

// True when this call of e is to fail (it is then not passed on).
inline bool EglFailsNow(EglEntry e) {
  ++gEglCalls[e];
  if (gEglFailuresLeft[e] == 0) return false;
  if (gEglFailuresLeft[e] > 0) --gEglFailuresLeft[e];
  ++gEglFailuresMade[e];
  return true;
}

}  // namespace veltest

extern "C" {
EGLBoolean EGLAPIENTRY __real_eglInitialize(EGLDisplay, EGLint*, EGLint*);
EGLBoolean EGLAPIENTRY __real_eglChooseConfig(EGLDisplay, const EGLint*, EGLConfig*, EGLint,
                                              EGLint*);
EGLSurface EGLAPIENTRY __real_eglCreatePbufferSurface(EGLDisplay, EGLConfig, const EGLint*);
EGLContext EGLAPIENTRY __real_eglCreateContext(EGLDisplay, EGLConfig, EGLContext, const EGLint*);
EGLBoolean EGLAPIENTRY __real_eglMakeCurrent(EGLDisplay, EGLSurface, EGLSurface, EGLContext);
EGLBoolean EGLAPIENTRY __real_eglDestroySurface(EGLDisplay, EGLSurface);
EGLBoolean EGLAPIENTRY __real_eglDestroyContext(EGLDisplay, EGLContext);
EGLBoolean EGLAPIENTRY __real_eglTerminate(EGLDisplay);

EGLBoolean EGLAPIENTRY __wrap_eglInitialize(EGLDisplay d, EGLint* major, EGLint* minor) {
  return veltest::EglFailsNow(veltest::kInitialize) ? EGL_FALSE
                                                     : __real_eglInitialize(d, major, minor);
}
EGLBoolean EGLAPIENTRY __wrap_eglChooseConfig(EGLDisplay d, const EGLint* attribs,
                                              EGLConfig* configs, EGLint size, EGLint* n) {
  return veltest::EglFailsNow(veltest::kChooseConfig)
             ? EGL_FALSE
             : __real_eglChooseConfig(d, attribs, configs, size, n);
}
EGLSurface EGLAPIENTRY __wrap_eglCreatePbufferSurface(EGLDisplay d, EGLConfig config,
                                                      const EGLint* attribs) {
  return veltest::EglFailsNow(veltest::kCreatePbufferSurface)
             ? EGL_NO_SURFACE
             : __real_eglCreatePbufferSurface(d, config, attribs);
}
EGLContext EGLAPIENTRY __wrap_eglCreateContext(EGLDisplay d, EGLConfig config, EGLContext share,
                                               const EGLint* attribs) {
  return veltest::EglFailsNow(veltest::kCreateContext)
             ? EGL_NO_CONTEXT
             : __real_eglCreateContext(d, config, share, attribs);
}
EGLBoolean EGLAPIENTRY __wrap_eglMakeCurrent(EGLDisplay d, EGLSurface draw, EGLSurface read,
                                             EGLContext c) {
  return veltest::EglFailsNow(veltest::kMakeCurrent) ? EGL_FALSE
                                                      : __real_eglMakeCurrent(d, draw, read, c);
}
EGLBoolean EGLAPIENTRY __wrap_eglDestroySurface(EGLDisplay d, EGLSurface s) {
  return veltest::EglFailsNow(veltest::kDestroySurface) ? EGL_FALSE
                                                         : __real_eglDestroySurface(d, s);
}
EGLBoolean EGLAPIENTRY __wrap_eglDestroyContext(EGLDisplay d, EGLContext c) {
  return veltest::EglFailsNow(veltest::kDestroyContext) ? EGL_FALSE
                                                         : __real_eglDestroyContext(d, c);
}
EGLBoolean EGLAPIENTRY __wrap_eglTerminate(EGLDisplay d) {
  return veltest::EglFailsNow(veltest::kTerminate) ? EGL_FALSE : __real_eglTerminate(d);
}
}  // extern "C"

#endif
