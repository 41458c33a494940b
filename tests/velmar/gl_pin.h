// gl_pin.h: for tests of code that makes and ends its own EGL display on every call (the
// portrait-light entry): one display made here first, with the GL driver pinned, so that ending
// the later displays does not unload the driver and LeakSanitizer can still name it in the stacks
// of the driver's own small leaks (tools/lsan.supp). Headless: the surfaceless platform.
#ifndef KAZ_TESTS_VELMAR_GL_PIN_H
#define KAZ_TESTS_VELMAR_GL_PIN_H

#include "tests/velmar/gl_test_env.h"
#include "velmar_egl_context.h"

namespace veltest {

// True when a context could be made (once per process).
inline bool PinGLDriverOnce() {
  UseSurfacelessPlatform();
  static const bool pinned = [] {
    velmar::VelmarEGLContext egl;
    const bool ok = egl.init();
    if (ok) PinGLDriver();
    egl.release();
    return ok;
  }();
  return pinned;
}

}  // namespace veltest

#endif
