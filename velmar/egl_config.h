// egl_config.h: the EGL attribute lists of the framework's own context, apart so that tests can
// check them for displays this machine does not have.
#ifndef KAZ_VELMAR_EGL_CONFIG_H
#define KAZ_VELMAR_EGL_CONFIG_H

#include <EGL/egl.h>

namespace velmar {

// Room for the config attribute list, EGL_NONE included.
constexpr int kEGLConfigAttribCapacity = 24;

// Config attributes for a display whose EGL_EXTENSIONS string is extensions (may be null):
// 5/6/5 colour, alpha, depth and stencil don't care, no sample buffers, renderable as ES 3 when
// "EGL_KHR_create_context" is listed (else ES 2), and pbuffer surfaces, which the context is
// created on. Answers the number of entries written, EGL_NONE included.
int buildEGLConfigAttribs(const char* extensions, EGLint* attribs);

}  // namespace velmar

#endif
