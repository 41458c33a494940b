// gl_test_util.h: helpers of the GL tests: RGBA render targets, uploads and read-backs, and the
// tolerance of an 8-bit result computed in mediump.
#ifndef KAZ_TESTS_VELMAR_GL_TEST_UTIL_H
#define KAZ_TESTS_VELMAR_GL_TEST_UTIL_H

#include <GLES3/gl31.h>
#include <math.h>
#include <stdint.h>

#include <vector>

#include "velmar/gl_utils.h"
#include "velmar/types.h"

namespace veltest {

// An RGBA texture with a framebuffer on it.
struct RGBATarget {
  GLuint texture = 0;
  GLuint fbo = 0;
  int32_t width = 0;
  int32_t height = 0;

  RGBATarget(int32_t w, int32_t h) : width(w), height(h) {
    texture = velmar::VelmarGlutils::createEmptyTexture2D(w, h, GL_RGBA);
    fbo = velmar::VelmarGlutils::createFramebuffer(texture, w, h);
  }
  ~RGBATarget() {
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &texture);
  }
  RGBATarget(const RGBATarget&) = delete;
  RGBATarget& operator=(const RGBATarget&) = delete;

  velmar::FramebufferInfo info() const { return {fbo, width, height, texture}; }
  velmar::TextureInfo tex() const { return {width, height, texture}; }
  std::vector<uint8_t> read() const {
    std::vector<uint8_t> px(static_cast<size_t>(width) * height * 4);
    velmar::VelmarGlutils::readFramebuffer(px.data(), fbo, width, height);
    return px;
  }
};

// A texture of tightly packed bytes (format GL_RGBA, GL_RGB, GL_LUMINANCE, ...).
inline GLuint Upload(const std::vector<uint8_t>& bytes, int32_t w, int32_t h, GLenum format) {
  return velmar::VelmarGlutils::createTexture2D(bytes.data(), w, h, format, 0);
}

// Largest difference, in 8-bit steps, between a GPU result and a CPU model of its formula when
// the shader computes in mediump: a mediump (16-bit) float keeps 11 significant bits, so each of
// the terms that make up a result in 0..1 (a texel times a weight, added) may be off by 2^-11
// relative to a value of at most 1, and the GPU's and the model's roundings to 8 bits add half a
// step each.
inline int32_t MediumpTolerance(int32_t terms) {
  return static_cast<int32_t>(ceil(255.0 * terms * ldexp(1.0, -11) + 1.0));
}

inline uint8_t ToByte(double v) {
  if (v <= 0.0) return 0;
  if (v >= 1.0) return 255;
  return static_cast<uint8_t>(lround(v * 255.0));
}

}  // namespace veltest

#endif
