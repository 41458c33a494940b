// effect_rig.h: a filter chain set up the way the capture adapter sets it up, for the effect
// filter tests: an NV21 frame uploaded as a luma texture and a V,U pair texture, a portrait mask
// texture, faces from the standard mesh coordinates placed into the frame, and an interface whose
// 1 x 1 textures and GL caches the filters under test share.
#ifndef KAZ_TESTS_VELMAR_EFFECT_RIG_H
#define KAZ_TESTS_VELMAR_EFFECT_RIG_H

#include <GLES3/gl31.h>
#include <math.h>
#include <stdint.h>

#include <functional>
#include <vector>

#include "tests/velmar/effect_test_util.h"
#include "tests/velmar/gl_test_util.h"
#include "velmar/filters/velmar_filter.h"
#include "velmar/resources/effect_resources.h"
#include "velmar/velmar_filter_interface.h"

namespace veltest {

struct Yuv {
  uint8_t y, u, v;
};

// An NV21 frame of w x h from a pixel rule, and its two textures.
struct Nv21Frame {
  int32_t w, h;
  std::vector<uint8_t> y, vu;
  GLuint texY = 0, texUV = 0;
  Nv21Frame(int32_t width, int32_t height, const std::function<Yuv(int32_t, int32_t)>& f)
      : w(width), h(height), y(static_cast<size_t>(width) * height),
        vu(static_cast<size_t>(width) * height / 2) {
    for (int32_t r = 0; r < h; ++r)
      for (int32_t c = 0; c < w; ++c) {
        const Yuv p = f(c, r);
        y[r * w + c] = p.y;
        if ((r & 1) == 0 && (c & 1) == 0) {
          vu[(r / 2) * w + c] = p.v;
          vu[(r / 2) * w + c + 1] = p.u;
        }
      }
    texY = velmar::VelmarGlutils::createTexture2D(y.data(), w, h, GL_LUMINANCE, w);
    texUV = velmar::VelmarGlutils::createTexture2D(vu.data(), w / 2, h / 2, GL_LUMINANCE_ALPHA, w);
  }
  ~Nv21Frame() {
    glDeleteTextures(1, &texY);
    glDeleteTextures(1, &texUV);
  }
  Nv21Frame(const Nv21Frame&) = delete;
  Nv21Frame& operator=(const Nv21Frame&) = delete;
  velmar::TextureInfo tex() const { return {w, h, texY}; }
};

// 103 outline points in pixels of a w x h image: the standard coordinates mapped by
// x = w (x0 + sx u), y = h (y0 + sy v).
struct PixelFace {
  std::vector<int32_t> points;
  int32_t attributes[10] = {};
  float pose[3] = {0.0f, 0.0f, 0.0f};
  PixelFace(int32_t w, int32_t h, float x0, float y0, float sx, float sy) : points(2 * 103) {
    const float* s = velmar::getFaceMeshStdCoords();
    for (int32_t i = 0; i < 103; ++i) {
      points[2 * i] = static_cast<int32_t>(lroundf(w * (x0 + sx * s[2 * i])));
      points[2 * i + 1] = static_cast<int32_t>(lroundf(h * (y0 + sy * s[2 * i + 1])));
    }
  }
  velmar::VelmarFaceOutline record() {
    return {points.data(), 103, attributes, 10, pose, 3, 0};
  }
};

// An interface made current with the copy chain (which gives the GlobalConfig its 1 x 1
// textures) whose context the filters under test use, with the frame's data handed over as the
// adapter hands it: input Y and UV planes, the UV texture, optionally faces and a portrait mask.
struct Rig {
  velmar::VelmarFilterInterface fi;
  const Nv21Frame& frame;
  GLuint mask = 0;
  std::vector<PixelFace> faces;
  bool withRects = true;  // the faces' contour boxes also handed over as face rectangles

  explicit Rig(const Nv21Frame& f) : frame(f) {
    const int32_t ion = 1;
    fi.setParameter(velmar::VELMAR_PARAM_KEY_OUTPUT_ION, &ion);
    fi.init(velmar::VELMAR_FILTER_COPY);
  }
  ~Rig() {
    fi.release();
    if (mask != 0) glDeleteTextures(1, &mask);
  }
  velmar::GLContext* ctx() { return fi.getGLContext(); }
  velmar::GlobalConfig& cfg() { return ctx()->getGlobalConfig(); }

  void setMask(uint8_t value) {
    std::vector<uint8_t> m(static_cast<size_t>(frame.w) * frame.h, value);
    if (mask != 0) glDeleteTextures(1, &mask);
    mask = Upload(m, frame.w, frame.h, GL_LUMINANCE);
    fi.setExternalTexture({frame.w, frame.h, mask}, velmar::VELMAR_EXTERNAL_PORTRAIT_MASK);
  }
  // The data of one frame; call before each frame (a frame consumes its faces).
  void prepare() {
    fi.setExternalData(const_cast<uint8_t*>(frame.y.data()), frame.w, frame.h, frame.w,
                       velmar::VELMAR_EXTERNAL_INPUT_Y);
    fi.setExternalData(const_cast<uint8_t*>(frame.vu.data()), frame.w, frame.h / 2, frame.w,
                       velmar::VELMAR_EXTERNAL_INPUT_UV);
    fi.setExternalTexture({frame.w / 2, frame.h / 2, frame.texUV}, velmar::VELMAR_EXTERNAL_INPUT_UV);
    std::vector<velmar::VelmarFaceOutline> records;
    std::vector<velmar::DetectedFace> rects;
    for (PixelFace& f : faces) {
      records.push_back(f.record());
      velmar::DetectedFace d = {};
      int32_t x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
      for (int32_t i = 0; i < 19; ++i) {
        x0 = std::min(x0, f.points[2 * i]);
        x1 = std::max(x1, f.points[2 * i]);
        y0 = std::min(y0, f.points[2 * i + 1]);
        y1 = std::max(y1, f.points[2 * i + 1]);
      }
      d.rect = {x0, y0, x1, y1};
      rects.push_back(d);
    }
    fi.setFaceOutlines(records.data(), static_cast<uint32_t>(records.size()), frame.w, frame.h);
    if (withRects) {
      fi.setFaceRect(rects.data(), static_cast<int32_t>(rects.size()), frame.w, frame.h);
    }
  }
  // One frame of filter into out.
  bool runFrame(velmar::VelmarFilter* filter, const velmar::FramebufferInfo& out) {
    prepare();
    velmar::GlobalConfig& c = cfg();
    c.beginFrame();
    const bool ok = filter->run(velmar::FramebufferInfo{0, frame.w, frame.h, frame.texY}, out);
    c.endFrame();
    return ok;
  }
};

}  // namespace veltest

#endif
