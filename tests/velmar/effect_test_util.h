// effect_test_util.h: what the effect-filter tests share: double-precision BT.601 conversions
// (chroma centred on 0.5 as the effect shaders use it), a CPU model of sampling a 33^3 LUT the
// way the shaders do (coordinate c x (1 - 1/32) + 0.5/32, trilinear between grid texels, edges
// clamped), an identity LUT, a two-attachment draw of a program over the unit quad, and a face
// built from the standard mesh coordinates placed into an image.
#ifndef KAZ_TESTS_VELMAR_EFFECT_TEST_UTIL_H
#define KAZ_TESTS_VELMAR_EFFECT_TEST_UTIL_H

#include <GLES3/gl31.h>
#include <math.h>
#include <stdint.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "velmar/face_records.h"
#include "velmar/gl_context.h"
#include "velmar/gl_utils.h"
#include "velmar/resources/effect_resources.h"

namespace veltest {

struct V3 {
  double x, y, z;
  V3 operator+(const V3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  V3 operator-(const V3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  V3 operator*(double s) const { return {x * s, y * s, z * s}; }
  V3 operator*(const V3& o) const { return {x * o.x, y * o.y, z * o.z}; }
  double operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
};
inline V3 mix3(const V3& a, const V3& b, double t) { return a + (b - a) * t; }
inline double mix1(double a, double b, double t) { return a + (b - a) * t; }
inline double clamp1(double v, double lo = 0.0, double hi = 1.0) {
  return std::min(std::max(v, lo), hi);
}
inline V3 clamp3(const V3& v) { return {clamp1(v.x), clamp1(v.y), clamp1(v.z)}; }

inline V3 YuvToRgb(const V3& c) {
  const double u = c.y - 0.5, v = c.z - 0.5;
  return {c.x + 1.402 * v, c.x - 0.34413 * u - 0.71414 * v, c.x + 1.772 * u};
}
inline V3 RgbToYuv(const V3& c) {
  return {0.299 * c.x + 0.587 * c.y + 0.114 * c.z,
          -0.16875 * c.x - 0.33126 * c.y + 0.5 * c.z + 0.5,
          0.5 * c.x - 0.41869 * c.y - 0.08131 * c.z + 0.5};
}

// An RGB 33^3 LUT in the 33 x 1089 layout whose grid point (r, g, b) holds i x 255 / 32 rounded.
inline std::vector<uint8_t> IdentityLut33() {
  std::vector<uint8_t> lut(33 * 33 * 33 * 3);
  for (int b = 0; b < 33; ++b)
    for (int g = 0; g < 33; ++g)
      for (int r = 0; r < 33; ++r) {
        uint8_t* p = &lut[((b * 33 + g) * 33 + r) * 3];
        p[0] = static_cast<uint8_t>(lround(r * 255.0 / 32));
        p[1] = static_cast<uint8_t>(lround(g * 255.0 / 32));
        p[2] = static_cast<uint8_t>(lround(b * 255.0 / 32));
      }
  return lut;
}

// LUT(clamp(c) x (1 - 1/32) + 0.5/32) with linear filtering over the 33^3 texels.
inline V3 SampleLut33(const uint8_t* lut, const V3& c) {
  double pos[3];
  int i0[3];
  double f[3];
  for (int a = 0; a < 3; ++a) {
    const double t = clamp1(c[a]) * (1.0 - 1.0 / 32) + 0.5 / 32;
    pos[a] = std::min(std::max(t * 33 - 0.5, 0.0), 32.0);
    i0[a] = std::min(static_cast<int>(floor(pos[a])), 31);
    f[a] = pos[a] - i0[a];
  }
  double out[3] = {0, 0, 0};
  for (int dz = 0; dz < 2; ++dz)
    for (int dy = 0; dy < 2; ++dy)
      for (int dx = 0; dx < 2; ++dx) {
        const double w = (dx ? f[0] : 1 - f[0]) * (dy ? f[1] : 1 - f[1]) * (dz ? f[2] : 1 - f[2]);
        const uint8_t* p = &lut[(((i0[2] + dz) * 33 + (i0[1] + dy)) * 33 + (i0[0] + dx)) * 3];
        for (int k = 0; k < 3; ++k) out[k] += w * p[k] / 255.0;
      }
  return {out[0], out[1], out[2]};
}

// Attachment 0 and 1 of a two-attachment target after a draw.
struct TwoOutputs {
  std::vector<uint8_t> main, second;
};

// Draws program over the unit quad into a w x h two-attachment target of context's pool;
// setup sets the uniforms and textures (after use()).
inline TwoOutputs DrawTwoOutputs(velmar::GLContext* context, velmar::GLProgram* program,
                                 int32_t w, int32_t h, const std::function<void()>& setup) {
  velmar::Framebuffer* fb = context->fetchFramebuffer(w, h, 1, false);
  glViewport(0, 0, w, h);
  glBindFramebuffer(GL_FRAMEBUFFER, fb->fbo);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  program->use();
  setup();
  context->drawQuad(program);
  TwoOutputs out;
  out.main.resize(static_cast<size_t>(w) * h * 4);
  out.second.resize(out.main.size());
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.main.data());
  glReadBuffer(GL_COLOR_ATTACHMENT1);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.second.data());
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  fb->unlock();
  return out;
}

// A face of 103 outline points: the standard mesh coordinates of points 0..102 mapped into an
// image as x = x0 + sx u, y = y0 + sy v (normalised image coordinates).
inline velmar::NativeFace StandardFace(float x0, float y0, float sx, float sy) {
  velmar::NativeFace face = {};
  face.faceNum = 1;
  face.imageWidth = 1.0f;
  face.imageHeight = 1.0f;
  velmar::resizeNativeFace(&face, 1, velmar::kVelmarOutlinePoints);
  const float* s = velmar::getFaceMeshStdCoords();
  for (int32_t i = 0; i < velmar::kVelmarOutlinePoints; ++i) {
    face.faces[0].pOutline[2 * i] = x0 + sx * s[2 * i];
    face.faces[0].pOutline[2 * i + 1] = y0 + sy * s[2 * i + 1];
  }
  face.faces[0].xmin = x0;
  face.faces[0].xmax = x0 + sx;
  face.faces[0].ymin = y0;
  face.faces[0].ymax = y0 + sy;
  return face;
}

}  // namespace veltest

#endif
