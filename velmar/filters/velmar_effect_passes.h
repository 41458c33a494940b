// velmar_effect_passes.h: what the effect filters' run functions share: pass sizes, input records
// over textures, the framebuffers one run borrows and the faces' largest presence weight.
#ifndef KAZ_VELMAR_FILTERS_VELMAR_EFFECT_PASSES_H
#define KAZ_VELMAR_FILTERS_VELMAR_EFFECT_PASSES_H

#include <stdint.h>

#include "velmar/gl_context.h"

namespace velmar {

// A pass side: trunc(v), at least 1.
inline int32_t truncSide(float v) {
  const int32_t s = static_cast<int32_t>(v);
  return s < 1 ? 1 : s;
}

// Height of a pass of width w that keeps the aspect of wi x hi: trunc(w x hi / wi).
inline int32_t aspectHeight(float w, int32_t wi, int32_t hi) {
  return truncSide(w * static_cast<float>(hi) / static_cast<float>(wi));
}

inline FramebufferInfo asInput(const TextureInfo& t) {
  return FramebufferInfo{0, t.nWidth, t.nHeight, t.textureID};
}

// The framebuffers one run borrows from the context's pool, unlocked when it goes out of scope;
// a target that cannot be had (none, or one the GL cannot render to) clears *ok and is null.
class PassTargets {
 public:
  explicit PassTargets(GLContext* context) : m_context(context) {}
  ~PassTargets() {
    for (int32_t i = 0; i < m_n; ++i) m_fb[i]->unlock();
  }
  PassTargets(const PassTargets&) = delete;
  PassTargets& operator=(const PassTargets&) = delete;
  Framebuffer* fetch(int32_t w, int32_t h, bool* ok) {
    Framebuffer* f = m_n < kMax ? m_context->fetchRenderTarget(w, h, 0, false) : nullptr;
    if (f == nullptr) {
      *ok = false;
      return nullptr;
    }
    m_fb[m_n++] = f;
    return f;
  }

 private:
  static constexpr int32_t kMax = 8;
  GLContext* m_context;
  Framebuffer* m_fb[kMax] = {};
  int32_t m_n = 0;
};

// Releases and deletes an owned filter, leaving null.
template <typename T>
void releaseOwned(T** f) {
  if (*f == nullptr) return;
  (*f)->release();
  delete *f;
  *f = nullptr;
}

// Deletes a texture the filter made, leaving 0.
inline void deleteTexture(uint32_t* t) {
  if (*t != 0) glDeleteTextures(1, t);
  *t = 0;
}

// The largest presence weight of the first faceNum slots (all five when faceNum is 5).
inline float largestPresence(const GlobalConfig& cfg, int32_t faceNum) {
  float m = 0.0f;
  for (int32_t k = 0; k < faceNum && k < kVelmarMaxFaces; ++k) {
    if (cfg.m_faceState[k].fPresence > m) m = cfg.m_faceState[k].fPresence;
  }
  return m;
}

}  // namespace velmar

#endif
