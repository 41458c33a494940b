// velmar_egl_context.h: velmar::VelmarEGLContext, the exported EGL context of the GPU framework:
// an off-screen OpenGL ES 3 context of its own (a 512 x 512 pbuffer on the default display) or a
// host's display, surface and context adopted as they are, made current on the calling thread.
// Methods answer true on success; a context must not be current on two threads at once.
#ifndef VELMAR_EGL_CONTEXT_H
#define VELMAR_EGL_CONTEXT_H

#include <EGL/egl.h>
#include <stdint.h>

#if defined(__GNUC__)
#define VELMAR_EXPORT __attribute__((visibility("default")))
#else
#define VELMAR_EXPORT
#endif

namespace velmar {

class VELMAR_EXPORT VelmarEGLContext {
 public:
  // initState values.
  enum { kNone = 0, kOwn = 1, kExternal = 2 };

  // Creates and makes current a context of its own. A context held before is released first;
  // an own one that fails to go is forgotten all the same, its use of the default display given
  // back. On failure everything created on the way is destroyed again and the state is kNone.
  bool init();
  // Own context: unbound, surface and context destroyed, and the default display terminated
  // once no other own context in the process is left on it (a failing step is logged and answers
  // false with the handles and the use of the display kept). Then, and always for an adopted or
  // no context, the handles are forgotten and the state is kNone; an adopted context stays
  // alive.
  bool release();
  bool makeCurrent();
  // Copies the three handles out; always true.
  bool getContext(EGLDisplay& display, EGLSurface& surface, EGLContext& context);
  // Releases what is held (an own context that fails to go is forgotten all the same, its use of
  // the default display given back), then adopts the host's handles (state kExternal) and makes
  // them current with surface for drawing and reading.
  bool setContext(EGLDisplay display, EGLSurface surface, EGLContext context);
  int32_t getInitState();

 private:
  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLContext context_ = EGL_NO_CONTEXT;
  EGLSurface surface_ = EGL_NO_SURFACE;
  int32_t initState_ = kNone;
};

}  // namespace velmar

#endif
