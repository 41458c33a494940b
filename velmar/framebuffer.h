// framebuffer.h: Framebuffer, one pooled, reference-counted render target of the GLContext
// cache. The record and its lock count need no GL; init and destory (in gl_framebuffer.cpp) do.
#ifndef KAZ_VELMAR_FRAMEBUFFER_H
#define KAZ_VELMAR_FRAMEBUFFER_H

#include <stdint.h>

#include "velmar/log.h"
#include "velmar/types.h"

namespace velmar {

struct Framebuffer {
  uint32_t fbo = 0;
  uint32_t textureID = 0;        // GL_RGBA colour texture
  uint32_t mrtTextures[2] = {};  // extra colour attachments
  uint32_t renderbuffer = 0;     // GL_DEPTH24_STENCIL8, 0 = none
  int32_t nMRT = 0;              // 0..2
  int32_t width = 0;
  int32_t height = 0;
  int32_t nRefCount = 0;  // current users
  uint8_t bOwnsFbo = 0;
  uint8_t bOwnsTexture = 0;

  // (Re)creates the target when the size differs from the stored one; a new target is locked
  // (nRefCount 1). nMRT is clamped to 0..2.
  void init(int32_t w, int32_t h, int32_t mrt, bool bRenderbuffer);
  void lock() { ++nRefCount; }
  // Logs "Error to Framebuffer::unlock, nRefCount<0! \n" when it was not locked.
  void unlock() {
    if (nRefCount-- <= 0) VELMAR_LOGE("Error to Framebuffer::unlock, nRefCount<0! \n");
  }
  // Deletes what it owns (logging a still-locked target first); width becomes 0.
  void destory();

  FramebufferInfo info() const { return FramebufferInfo{fbo, width, height, textureID}; }
  TextureInfo texture() const { return TextureInfo{width, height, textureID}; }
  operator FramebufferInfo() const { return info(); }
  operator TextureInfo() const { return texture(); }
};

}  // namespace velmar

#endif
