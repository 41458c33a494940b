// effect_masks.cpp: the standard face masks, the face-rect mask and the rainbow picture, generated
// on first use (effect_resources.h). Shapes are built from polynomial bumps and clamped ramps in
// double precision, evaluated at pixel centres; bytes are rounded half up.
#include <math.h>
#include <stddef.h>

#include <vector>

#include "velmar/resources/effect_resources.h"

namespace velmar {

namespace {

constexpr int32_t kMaskW = 400, kMaskH = 600;
constexpr int32_t kRectSide = 320;
constexpr int32_t kRainbowW = 564, kRainbowH = 752;
constexpr double kFeatherPixels = 10.0;

double clamp01(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }

// 0 at e0, 1 at e1, smooth between (e0 may exceed e1 for a falling ramp).
double smoothstep(double e0, double e1, double v) {
  const double t = clamp01((v - e0) / (e1 - e0));
  return t * t * (3.0 - 2.0 * t);
}

// (1 - q)^2 inside the ellipse of radii rx, ry around the origin, 0 outside.
double bump(double dx, double dy, double rx, double ry) {
  const double q = (dx / rx) * (dx / rx) + (dy / ry) * (dy / ry);
  return q < 1.0 ? (1.0 - q) * (1.0 - q) : 0.0;
}

uint8_t toByte(double v) {
  const double c = v < 0.0 ? 0.0 : (v > 255.0 ? 255.0 : v);
  return static_cast<uint8_t>(c + 0.5);
}

// The face loop in pixels of the standard masks.
struct Loop {
  double x[32], y[32];
  int32_t n;
  Loop() {
    const float* c = getFaceMeshStdCoords();
    const int32_t* idx = getFaceLoopIndices();
    n = getFaceLoopCount();
    for (int32_t i = 0; i < n; ++i) {
      x[i] = c[2 * idx[i]] * kMaskW;
      y[i] = c[2 * idx[i] + 1] * kMaskH;
    }
  }
  // Face region weight 0..1 at pixel centre (px, py): 1 deep inside, falling to 0 at the loop.
  double region(double px, double py) const {
    bool inside = false;
    double d2 = 1e30;
    for (int32_t i = 0, j = n - 1; i < n; j = i++) {
      if ((y[i] > py) != (y[j] > py) &&
          px < (x[j] - x[i]) * (py - y[i]) / (y[j] - y[i]) + x[i]) {
        inside = !inside;
      }
      const double ex = x[i] - x[j], ey = y[i] - y[j];
      const double len2 = ex * ex + ey * ey;
      double t = len2 > 0.0 ? ((px - x[j]) * ex + (py - y[j]) * ey) / len2 : 0.0;
      t = clamp01(t);
      const double dx = px - (x[j] + t * ex), dy = py - (y[j] + t * ey);
      const double dd = dx * dx + dy * dy;
      if (dd < d2) d2 = dd;
    }
    if (!inside) return 0.0;
    return smoothstep(0.0, kFeatherPixels, sqrt(d2));
  }
};

enum class FaceMaskKind { kStandard, kLightDirect, kRainbow };

std::vector<uint8_t> makeFaceMask(FaceMaskKind kind) {
  static const Loop loop;
  std::vector<uint8_t> px(static_cast<size_t>(kMaskW) * kMaskH * 3);
  for (int32_t yy = 0; yy < kMaskH; ++yy) {
    for (int32_t xx = 0; xx < kMaskW; ++xx) {
      const double u = (xx + 0.5) / kMaskW, v = (yy + 0.5) / kMaskH;
      const double w = loop.region(xx + 0.5, yy + 0.5);
      double g = 128.0, b = 128.0;
      switch (kind) {
        case FaceMaskKind::kStandard:
          g = 128.0 + 90.0 * bump(u - 0.49, v - 0.40, 0.22, 0.26) * w;
          b = 128.0 - 64.0 * smoothstep(0.12, 0.26, fabs(u - 0.49)) * w;
          break;
        case FaceMaskKind::kLightDirect:
          g = 128.0 + 100.0 * bump(u - 0.62, v - 0.40, 0.20, 0.28) * w;
          b = 128.0 - 80.0 * smoothstep(0.50, 0.25, u) * w;
          break;
        case FaceMaskKind::kRainbow:
          g = 128.0 + 110.0 * bump(u - 0.49, v - 0.42, 0.30, 0.34) * w;
          break;
      }
      uint8_t* p = &px[(static_cast<size_t>(yy) * kMaskW + xx) * 3];
      p[0] = toByte(255.0 * w);
      p[1] = toByte(g);
      p[2] = toByte(b);
    }
  }
  return px;
}

std::vector<uint8_t> makeFaceRectMask() {
  std::vector<uint8_t> px(static_cast<size_t>(kRectSide) * kRectSide * 3);
  for (int32_t yy = 0; yy < kRectSide; ++yy) {
    for (int32_t xx = 0; xx < kRectSide; ++xx) {
      const double u = (xx + 0.5) / kRectSide, v = (yy + 0.5) / kRectSide;
      const double q = ((u - 0.5) / 0.42) * ((u - 0.5) / 0.42) +
                       ((v - 0.5) / 0.47) * ((v - 0.5) / 0.47);
      const double w = smoothstep(1.0, 0.8, q);
      uint8_t* p = &px[(static_cast<size_t>(yy) * kRectSide + xx) * 3];
      p[0] = toByte(255.0 * w);
      p[1] = toByte(128.0 + 90.0 * bump(u - 0.5, v - 0.45, 0.30, 0.35) * w);
      p[2] = toByte(128.0 - 70.0 * smoothstep(0.5, 0.2, u) * w);
    }
  }
  return px;
}

// Hue h in [0, 1) at saturation s and value 1, as 0..255 RGB.
void hsv(double h, double s, double rgb[3]) {
  const double h6 = h * 6.0;
  const int32_t i = static_cast<int32_t>(h6) % 6;
  const double f = h6 - floor(h6);
  const double p = 1.0 - s, q = 1.0 - s * f, t = 1.0 - s * (1.0 - f);
  const double table[6][3] = {{1, t, p}, {q, 1, p}, {p, 1, t}, {p, q, 1}, {t, p, 1}, {1, p, q}};
  for (int32_t c = 0; c < 3; ++c) rgb[c] = 255.0 * table[i][c];
}

std::vector<uint8_t> makeRainbow() {
  std::vector<uint8_t> px(static_cast<size_t>(kRainbowW) * kRainbowH * 3);
  for (int32_t yy = 0; yy < kRainbowH; ++yy) {
    for (int32_t xx = 0; xx < kRainbowW; ++xx) {
      const double u = (xx + 0.5) / kRainbowW, v = (yy + 0.5) / kRainbowH;
      // A band of hues across the diagonal, fading to black (which the screen blend leaves
      // unchanged) on both sides.
      const double a = 0.55 * u + 0.85 * v;
      const double band = bump(a - 0.7, 0.0, 0.45, 1.0);
      double rgb[3];
      const double h = clamp01((a - 0.25) / 0.9);
      hsv(h < 1.0 ? h : 0.999999, 0.8, rgb);
      uint8_t* p = &px[(static_cast<size_t>(yy) * kRainbowW + xx) * 3];
      for (int32_t c = 0; c < 3; ++c) p[c] = toByte(rgb[c] * band);
    }
  }
  return px;
}

}  // namespace

const uint8_t* getFaceMaskStdData() {
  static const std::vector<uint8_t> m = makeFaceMask(FaceMaskKind::kStandard);
  return m.data();
}
const uint8_t* getLightDirectMaskData() {
  static const std::vector<uint8_t> m = makeFaceMask(FaceMaskKind::kLightDirect);
  return m.data();
}
const uint8_t* getRainbowFaceMaskData() {
  static const std::vector<uint8_t> m = makeFaceMask(FaceMaskKind::kRainbow);
  return m.data();
}
int32_t getFaceMaskStdWidth() { return kMaskW; }
int32_t getFaceMaskStdHeight() { return kMaskH; }

const uint8_t* getFaceRectMaskData() {
  static const std::vector<uint8_t> m = makeFaceRectMask();
  return m.data();
}
int32_t getFaceRectMaskWidth() { return kRectSide; }
int32_t getFaceRectMaskHeight() { return kRectSide; }

const uint8_t* getRainbowImageData() {
  static const std::vector<uint8_t> m = makeRainbow();
  return m.data();
}
int32_t getRainbowImageWidth() { return kRainbowW; }
int32_t getRainbowImageHeight() { return kRainbowH; }

}  // namespace velmar
