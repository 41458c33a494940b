// gl_framebuffer.cpp: creation and destruction of pooled Framebuffers.
#include "velmar/framebuffer.h"

#include "velmar/gl_utils.h"
#include "velmar/log.h"

namespace velmar {

void Framebuffer::init(int32_t w, int32_t h, int32_t mrt, bool bRenderbuffer) {
  if (w == width && h == height) return;
  if (mrt < 0) mrt = 0;
  if (mrt > 2) mrt = 2;
  if (mrt >= 1) {
    if (nMRT > 0) glDeleteTextures(nMRT, mrtTextures);
    VelmarGlutils::createTexture2DMulti(mrtTextures, mrt, w, h, GL_RGBA);
    nMRT = mrt;
  }
  if (textureID != 0 && bOwnsTexture) glDeleteTextures(1, &textureID);
  textureID = VelmarGlutils::createEmptyTexture2D(w, h, GL_RGBA);
  bOwnsTexture = 1;
  if (fbo != 0 && bOwnsFbo) glDeleteFramebuffers(1, &fbo);
  if (renderbuffer != 0) {
    glDeleteRenderbuffers(1, &renderbuffer);
    renderbuffer = 0;
  }
  const GLuint* mrtList = nMRT > 0 ? mrtTextures : nullptr;
  fbo = bRenderbuffer ? VelmarGlutils::createFramebuffer(textureID, w, h, &renderbuffer, mrtList,
                                                         nMRT)
                      : VelmarGlutils::createFramebuffer(textureID, w, h, mrtList, nMRT);
  width = w;
  height = h;
  bOwnsFbo = 1;
  nRefCount = 1;
}

void Framebuffer::destory() {
  if (nRefCount > 0) VELMAR_LOGE("Fail to Framebuffer::destory, unlocked fbo!\n");
  if (bOwnsTexture && textureID != 0) glDeleteTextures(1, &textureID);
  if (bOwnsFbo && fbo != 0) glDeleteFramebuffers(1, &fbo);
  if (nMRT > 0) glDeleteTextures(nMRT, mrtTextures);
  if (renderbuffer != 0) glDeleteRenderbuffers(1, &renderbuffer);
  textureID = 0;
  fbo = 0;
  mrtTextures[0] = mrtTextures[1] = 0;
  nMRT = 0;
  renderbuffer = 0;
  width = 0;
}

}  // namespace velmar
