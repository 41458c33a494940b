// gpumem.cpp: the shared GPU-memory stand-in (kaz_memshare.h): an RGBA texture per buffer, read
// back and packed to NV21 on request.
#include <GLES3/gl31.h>
#include <stdlib.h>

#include <atomic>
#include <new>

#include "platform/android_log.h"
#include "platform/gpumem/kaz_memshare.h"

namespace {

struct MemShareBuffer {
  int32_t width;
  int32_t height;
  GLuint texture;
};

std::atomic<int32_t> g_failCreates{0};
std::atomic<int32_t> g_live{0};

const char* const kTag = "KAZ_MEMSHARE";

}  // namespace

extern "C" {

void* kazMemShareCreate(int32_t width, int32_t height, int32_t format) {
  if (format != KAZ_FMT_NV21 || width < 2 || height < 2 || (width & 1) || (height & 1)) {
    __k_android_log_print(KAZ_LOG_PRIO_ERROR, kTag,
                          "kazMemShareCreate: unsupported %dx%d format %d", width, height, format);
    return nullptr;
  }
  int32_t fail = g_failCreates.load();
  while (fail > 0 && !g_failCreates.compare_exchange_weak(fail, fail - 1)) {
  }
  if (fail > 0) return nullptr;
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  if (maxSize < width || maxSize < height) return nullptr;  // also: no current context
  MemShareBuffer* b = new (std::nothrow) MemShareBuffer{width, height, 0};
  if (b == nullptr) return nullptr;
  GLint previous = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  glGenTextures(1, &b->texture);
  glBindTexture(GL_TEXTURE_2D, b->texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
  if (glGetError() != GL_NO_ERROR || b->texture == 0) {
    if (b->texture != 0) glDeleteTextures(1, &b->texture);
    delete b;
    return nullptr;
  }
  g_live.fetch_add(1);
  return b;
}

uint32_t kazMemShareGetTextureID(void* buffer) {
  return buffer == nullptr ? 0 : static_cast<MemShareBuffer*>(buffer)->texture;
}

int32_t kazMemShareGetData(void* buffer, KAZ_IMAGE* out) {
  if (buffer == nullptr || out == nullptr) return 3;
  const MemShareBuffer* b = static_cast<const MemShareBuffer*>(buffer);
  const int32_t w = b->width, h = b->height;
  if (out->format != KAZ_FMT_NV21 || out->width != w || out->height != h ||
      out->data[0] == nullptr || out->data[1] == nullptr || out->stride[0] < w ||
      out->stride[1] < w) {
    return 3;
  }
  uint8_t* rgba = static_cast<uint8_t*>(malloc(static_cast<size_t>(w) * h * 4));
  if (rgba == nullptr) return 1;
  GLint previousFbo = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFbo);
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, b->texture, 0);
  bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  if (ok) {
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    ok = glGetError() == GL_NO_ERROR;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFbo));
  glDeleteFramebuffers(1, &fbo);
  if (!ok) {
    free(rgba);
    return 1;
  }
  const size_t rowBytes = static_cast<size_t>(w) * 4;
  for (int32_t r = 0; r < h; ++r) {
    const uint8_t* s = rgba + r * rowBytes;
    uint8_t* y = out->data[0] + static_cast<size_t>(r) * out->stride[0];
    for (int32_t x = 0; x < w; ++x) y[x] = s[4 * x];
  }
  for (int32_t r = 0; r < h / 2; ++r) {
    const uint8_t* s0 = rgba + (2 * r) * rowBytes;
    const uint8_t* s1 = s0 + rowBytes;
    uint8_t* vu = out->data[1] + static_cast<size_t>(r) * out->stride[1];
    for (int32_t x = 0; x < w; x += 2) {
      const int32_t v = s0[4 * x + 1] + s0[4 * x + 5] + s1[4 * x + 1] + s1[4 * x + 5];
      const int32_t u = s0[4 * x + 2] + s0[4 * x + 6] + s1[4 * x + 2] + s1[4 * x + 6];
      vu[x] = static_cast<uint8_t>((v + 2) >> 2);
      vu[x + 1] = static_cast<uint8_t>((u + 2) >> 2);
    }
  }
  free(rgba);
  return 0;
}

int32_t kazMemShareDestroy(void* buffer) {
  if (buffer == nullptr) return 3;
  MemShareBuffer* b = static_cast<MemShareBuffer*>(buffer);
  if (b->texture != 0) glDeleteTextures(1, &b->texture);
  delete b;
  g_live.fetch_sub(1);
  return 0;
}

void kazMemShareTestFailCreates(int32_t n) { g_failCreates.store(n < 0 ? 0 : n); }

int32_t kazMemShareTestLiveBuffers(void) { return g_live.load(); }

}  // extern "C"
