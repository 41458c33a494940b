// egl_context.cpp: velmar::VelmarEGLContext.
#include "velmar_egl_context.h"

#include <string.h>

#include <mutex>

#include "velmar/egl_config.h"
#include "velmar/log.h"

namespace velmar {

namespace {
constexpr EGLint kOpenGLES3Bit = 0x40;  // EGL_OPENGL_ES3_BIT_KHR

// The default display is one per process, and eglTerminate ends it for every thread at once:
// it is initialised by the first own context and terminated only when the last one goes, so
// contexts made on several threads at the same time keep their display. Contexts adopted from a
// host are not counted.
std::mutex gDisplayMutex;
int gDisplayUsers = 0;

// The initialised default display, counted as used; EGL_NO_DISPLAY (nothing counted) when it
// cannot be had.
EGLDisplay AcquireDefaultDisplay() {
  std::lock_guard<std::mutex> lock(gDisplayMutex);
  EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  if (display == EGL_NO_DISPLAY) return EGL_NO_DISPLAY;
  if (!eglInitialize(display, nullptr, nullptr)) return EGL_NO_DISPLAY;
  ++gDisplayUsers;
  return display;
}

// What a failed eglTerminate does to the use being given back.
enum class OnTerminateFailure { kDropUse, kKeepUse };

// Uncounts one use; the last one terminates the display. False when eglTerminate fails: the use
// then stays counted with kKeepUse (its holder keeps its handles) and is dropped with kDropUse
// (its handles are forgotten).
bool ReleaseDefaultDisplay(EGLDisplay display, OnTerminateFailure onFailure) {
  std::lock_guard<std::mutex> lock(gDisplayMutex);
  if (gDisplayUsers > 1) {
    --gDisplayUsers;
    return true;
  }
  const bool terminated = eglTerminate(display) == EGL_TRUE;
  if (terminated || onFailure == OnTerminateFailure::kDropUse) gDisplayUsers = 0;
  return terminated;
}

// Unbinds, destroys the surface and the context and gives back the display use of an own
// context. The first step that fails is logged and ends it with false, the use still counted
// whichever step it was: an own context holds exactly one use until its handles are forgotten,
// so a later init need not know how far an earlier release got.
bool ReleaseOwnContext(EGLDisplay display, EGLSurface surface, EGLContext context) {
  if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT)) {
    VELMAR_LOGE("Fail to eglMakeCurrent EGL_NO_SURFACE, EGL_NO_CONTEXT\n");
    return false;
  }
  if (!eglDestroySurface(display, surface)) {
    VELMAR_LOGE("Fail to eglDestroySurface\n");
    return false;
  }
  if (!eglDestroyContext(display, context)) {
    VELMAR_LOGE("Fail to eglDestroyContext\n");
    return false;
  }
  if (!ReleaseDefaultDisplay(display, OnTerminateFailure::kKeepUse)) {
    VELMAR_LOGE("Fail to eglTerminate\n");
    return false;
  }
  return true;
}
}  // namespace

int buildEGLConfigAttribs(const char* extensions, EGLint* attribs) {
  const bool es3 = extensions != nullptr && strstr(extensions, "EGL_KHR_create_context") != nullptr;
  const EGLint list[] = {EGL_RED_SIZE, 5, EGL_GREEN_SIZE, 6, EGL_BLUE_SIZE, 5,
                         EGL_ALPHA_SIZE, EGL_DONT_CARE, EGL_DEPTH_SIZE, EGL_DONT_CARE,
                         EGL_STENCIL_SIZE, EGL_DONT_CARE, EGL_SAMPLE_BUFFERS, 0,
                         EGL_RENDERABLE_TYPE, es3 ? kOpenGLES3Bit : EGL_OPENGL_ES2_BIT,
                         // Without it the default (window surfaces) applies, and a display
                         // need not offer a pbuffer config at all.
                         EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_NONE};
  const int n = static_cast<int>(sizeof(list) / sizeof(list[0]));
  memcpy(attribs, list, sizeof(list));
  return n;
}

bool VelmarEGLContext::init() {
  // An own context that would not go is forgotten all the same and its use of the display given
  // back, or the display could never end; what is left of it goes with the display. The use is
  // given back after the new one is counted, so that the display does not end in between.
  const bool oldUseHeld = initState_ == kOwn && !ReleaseOwnContext(display_, surface_, context_);
  const EGLDisplay oldDisplay = display_;
  initState_ = kNone;
  release();  // with kNone only forgets the handles
  EGLDisplay display = AcquireDefaultDisplay();
  if (oldUseHeld) ReleaseDefaultDisplay(oldDisplay, OnTerminateFailure::kDropUse);
  if (display == EGL_NO_DISPLAY) return false;

  EGLint attribs[kEGLConfigAttribCapacity];
  buildEGLConfigAttribs(eglQueryString(display, EGL_EXTENSIONS), attribs);
  EGLConfig config = nullptr;
  EGLint numConfigs = 0;
  if (!eglChooseConfig(display, attribs, &config, 1, &numConfigs) || numConfigs < 1) {
    ReleaseDefaultDisplay(display, OnTerminateFailure::kDropUse);
    return false;
  }
  EGLint visual = 0;
  eglGetConfigAttrib(display, config, EGL_NATIVE_VISUAL_ID, &visual);

  const EGLint surfaceAttribs[] = {EGL_WIDTH, 512, EGL_HEIGHT, 512, EGL_LARGEST_PBUFFER, EGL_TRUE,
                                   EGL_NONE};
  EGLSurface surface = eglCreatePbufferSurface(display, config, surfaceAttribs);
  if (surface == EGL_NO_SURFACE) {
    switch (eglGetError()) {
      case EGL_BAD_ALLOC: VELMAR_LOGE("EGL_BAD_ALLOC"); break;
      case EGL_BAD_CONFIG: VELMAR_LOGE("EGL_BAD_CONFIG"); break;
      case EGL_BAD_MATCH: VELMAR_LOGE("EGL_BAD_MATCH"); break;
      case EGL_BAD_PARAMETER: VELMAR_LOGE("EGL_BAD_PARAMETER"); break;
      default: break;
    }
    ReleaseDefaultDisplay(display, OnTerminateFailure::kDropUse);
    return false;
  }
  const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 3, EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
  if (context == EGL_NO_CONTEXT) {
    eglDestroySurface(display, surface);
    ReleaseDefaultDisplay(display, OnTerminateFailure::kDropUse);
    return false;
  }
  if (!eglMakeCurrent(display, surface, surface, context)) {
    eglDestroyContext(display, context);
    eglDestroySurface(display, surface);
    ReleaseDefaultDisplay(display, OnTerminateFailure::kDropUse);
    return false;
  }
  display_ = display;
  surface_ = surface;
  context_ = context;
  initState_ = kOwn;
  return true;
}

bool VelmarEGLContext::release() {
  if (initState_ == kOwn && !ReleaseOwnContext(display_, surface_, context_)) return false;
  display_ = EGL_NO_DISPLAY;
  surface_ = EGL_NO_SURFACE;
  context_ = EGL_NO_CONTEXT;
  initState_ = kNone;
  return true;
}

bool VelmarEGLContext::makeCurrent() {
  if (!eglMakeCurrent(display_, surface_, surface_, context_)) {
    VELMAR_LOGE("Fail to eglMakeCurrent");
    return false;
  }
  return true;
}

bool VelmarEGLContext::getContext(EGLDisplay& display, EGLSurface& surface, EGLContext& context) {
  display = display_;
  surface = surface_;
  context = context_;
  return true;
}

bool VelmarEGLContext::setContext(EGLDisplay display, EGLSurface surface, EGLContext context) {
  // As in init: an own context that would not go is forgotten all the same and its use of the
  // display given back, so that every live own context holds exactly one.
  if (!release()) ReleaseDefaultDisplay(display_, OnTerminateFailure::kDropUse);
  display_ = display;
  surface_ = surface;
  context_ = context;
  initState_ = kExternal;
  return makeCurrent();
}

int32_t VelmarEGLContext::getInitState() { return initState_; }

}  // namespace velmar
