// geometry_tracking.cpp: point and box routines for following faces from frame to frame (slot
// association, boxes of tracked shapes, jitter measures) and the small point-set variants beside
// them. The capture path of single photos calls none of them.
#include <math.h>
#include <string.h>

#include <algorithm>

#include "faceoutline/crops.h"
#include "faceoutline/geometry.h"

namespace {

struct Extremes {
  float minX, minY, maxX, maxY;
};

Extremes FloatExtremes(const float* p, int32_t n) {
  Extremes e{p[0], p[1], p[0], p[1]};
  for (int32_t i = 1; i < n; ++i) {
    e.minX = std::min(e.minX, p[2 * i]), e.maxX = std::max(e.maxX, p[2 * i]);
    e.minY = std::min(e.minY, p[2 * i + 1]), e.maxY = std::max(e.maxY, p[2 * i + 1]);
  }
  return e;
}

// The miss counter of a tracked slot (first word of its tracking scratch record).
int32_t& Misses(OutlineFaceContext* s) { return s->trackScratch[0]; }

void ResetTracking(OutlineFaceContext* s) {
  s->stepFlag = 0;
  memset(s->trackScratch, 0, sizeof(int32_t) * 15);
  for (float* shape : s->shapes) memset(shape, 0, sizeof(float) * 2 * KAZFO_OUTLINE_POINTS);
}

}  // namespace

int32_t kazfoBoxesMatch(const int32_t a[4], const int32_t b[4]) {
  if (a == nullptr || b == nullptr || a[2] == 0 || b[2] == 0) return 0;
  const float ax = a[0] + a[2] / 2.0f, ay = a[1] + a[3] / 2.0f;
  const float bx = b[0] + b[2] / 2.0f, by = b[1] + b[3] / 2.0f;
  const float reach = float(a[2] + a[3] + b[2] + b[3]) / 8.0f;
  const float ratio = float(a[2] + a[3]) / float(b[2] + b[3]);
  if (fabsf(ax - bx) < reach && fabsf(ay - by) < reach && ratio > 0.5f && ratio < 1.5f) return 1;
  // A centre in the middle half of the other box.
  auto inMiddle = [](float cx, float cy, const int32_t* r) {
    return cx >= r[0] + r[2] / 4.0f && cx <= r[0] + 3.0f * r[2] / 4.0f && cy >= r[1] + r[3] / 4.0f &&
           cy <= r[1] + 3.0f * r[3] / 4.0f;
  };
  if (inMiddle(ax, ay, b) || inMiddle(bx, by, a)) return 1;
  auto inside = [](const int32_t* p, const int32_t* q) {
    return p[0] > q[0] && p[1] > q[1] && p[0] + p[2] < q[0] + q[2] && p[1] + p[3] < q[1] + q[3];
  };
  return inside(a, b) || inside(b, a) ? 1 : 0;
}

int32_t kazfoSquareBoxOfPoints(const float* points, int32_t n, int32_t box[4]) {
  if (points == nullptr || box == nullptr || n < 3) return 1;
  int32_t minX = int32_t(points[0]), maxX = minX, minY = int32_t(points[1]), maxY = minY;
  for (int32_t i = 1; i < n; ++i) {
    const int32_t x = int32_t(points[2 * i]), y = int32_t(points[2 * i + 1]);
    minX = std::min(minX, x), maxX = std::max(maxX, x);
    minY = std::min(minY, y), maxY = std::max(maxY, y);
  }
  const int32_t w = maxX - minX, h = maxY - minY, s = (w + h) / 2;
  box[0] = minX + w / 2 - (w + h) / 4;
  box[1] = minY + h / 2 - (w + h) / 4;
  box[2] = s;
  box[3] = s;
  return 0;
}

int32_t kazfoAssignFaces(int32_t count, const int32_t* faceBoxes, OutlineFaceContext* slots[5],
                         int32_t* slotOut) {
  if (faceBoxes == nullptr || slots == nullptr || slotOut == nullptr) return 1;
  for (int32_t i = 0; i < 5; ++i)
    if (slots[i] == nullptr || slots[i]->trackScratch == nullptr) return 1;
  const int32_t n = std::max(0, std::min(count, 5));
  int32_t tracked[5][4] = {};
  for (int32_t i = 0; i < 5; ++i)
    if (slots[i]->stepFlag != 0)
      kazfoSquareBoxOfPoints(slots[i]->shapes[0], slots[i]->pointCount, tracked[i]);
  bool taken[5] = {};
  for (int32_t f = 0; f < n; ++f) {
    slotOut[f] = -1;
    const int32_t* r = faceBoxes + 4 * f;
    const int32_t face[4] = {r[0], r[1], r[2] - r[0] + 1, r[3] - r[1] + 1};
    for (int32_t i = 0; i < 5; ++i) {
      if (taken[i] || slots[i]->stepFlag == 0 || !kazfoBoxesMatch(tracked[i], face)) continue;
      taken[i] = true;
      Misses(slots[i]) = 0;
      slotOut[f] = i;
      break;
    }
  }
  for (int32_t i = 0; i < 5; ++i) {
    if (taken[i]) continue;
    if (Misses(slots[i]) >= 5)
      ResetTracking(slots[i]);
    else
      ++Misses(slots[i]);
  }
  for (int32_t f = 0; f < n; ++f) {
    if (slotOut[f] >= 0) continue;
    int32_t pick = -1;
    for (int32_t i = 0; i < 5 && pick < 0; ++i)
      if (!taken[i] && slots[i]->stepFlag == 0) pick = i;
    if (pick < 0) {
      int32_t most = -1;
      for (int32_t i = 0; i < 5; ++i)
        if (!taken[i] && Misses(slots[i]) >= most) most = Misses(slots[i]), pick = i;
    }
    if (pick < 0) continue;
    taken[pick] = true;
    slotOut[f] = pick;
  }
  return 0;
}

int32_t kazfoTrackBoxFromShape(const float* a, const float* b, const OutlineFaceContext* slot,
                               int32_t box[4]) {
  if (a == nullptr || b == nullptr || slot == nullptr || box == nullptr) return 1;
  float t[4];
  kazfoFitSimilarity(a, b, slot->pointCount, t);
  const float scale = sqrtf(t[0] * t[0] + t[1] * t[1]);
  if (scale < 1e-5f) return -1;
  auto map = [&](float x, float y, float* X, float* Y) {
    *X = std::clamp(t[0] * x - t[1] * y + t[2], -10000.0f, 10000.0f);
    *Y = std::clamp(t[1] * x + t[0] * y + t[3], -10000.0f, 10000.0f);
  };
  float x0, y0, x1, y1;
  map(0.0f, 0.0f, &x0, &y0);
  map(float(slot->cropWidth), float(slot->cropHeight), &x1, &y1);
  const float inv = 1.0f / scale;
  const float side = inv > 0.98f && inv < 1.02f ? float(slot->cropWidth) : float(slot->cropWidth) * scale;
  box[0] = int32_t((x0 + x1) / 2.0f - side / 2.0f);
  box[1] = int32_t((y0 + y1) / 2.0f - side / 2.0f);
  box[2] = int32_t(side);
  box[3] = int32_t(side);
  return 0;
}

int32_t kazfoBoxFrom5Points(const float points[10], int32_t box[4]) {
  if (points == nullptr || box == nullptr) return 1;
  const Extremes e = FloatExtremes(points, 5);
  const int32_t side = std::max(int32_t(e.maxX + 1.0f - e.minX), int32_t(e.maxY + 1.0f - e.minY));
  box[0] = int32_t(e.minX - 1.15f * float(side));
  box[1] = int32_t(e.minY - 1.15f * float(side));
  box[2] = int32_t(3.3f * float(side));
  box[3] = box[2];
  return 0;
}

int32_t kazfoBoxFromShape(const float* points, const OutlineFaceContext* slot, int32_t box[4]) {
  if (points == nullptr || slot == nullptr || box == nullptr || slot->pointCount < 1) return 1;
  const Extremes e = FloatExtremes(points, slot->pointCount);
  const float s = std::max(e.maxX - e.minX, e.maxY - e.minY) + 1.0f;
  const int32_t wide = int32_t(1.5f * s);
  const int32_t half = int32_t(float(wide) / 2.0f);
  box[0] = int32_t(e.minX - s / 4.0f) - half;
  box[1] = int32_t(float(int32_t(e.minY - s / 4.0f)) - 0.9f * float(half));
  box[2] = 2 * wide;
  box[3] = 2 * wide;
  return 0;
}

int32_t kazfoBoxFrom103Points(const float points[206], int32_t box[4]) {
  if (points == nullptr || box == nullptr) return 1;
  const Extremes e = FloatExtremes(points, KAZFO_OUTLINE_POINTS);
  const float w = e.maxX - e.minX, h = e.maxY - e.minY;
  const float s = float(std::max(int32_t(w), int32_t(h)));
  box[0] = int32_t(e.minX + w / 2.0f - 0.75f * s);
  box[1] = int32_t(e.minY + h / 2.0f - 0.75f * s);
  box[2] = int32_t(1.5f * s);
  box[3] = box[2];
  return 0;
}

float kazfoBoxOverlap(const int32_t a[4], const int32_t b[4]) {
  if (a == nullptr || b == nullptr) return 0.0f;
  const int64_t x0 = std::max(a[0], b[0]), y0 = std::max(a[1], b[1]);
  const int64_t x1 = std::min<int64_t>(int64_t(a[0]) + a[2], int64_t(b[0]) + b[2]);
  const int64_t y1 = std::min<int64_t>(int64_t(a[1]) + a[3], int64_t(b[1]) + b[3]);
  if (x1 <= x0 || y1 <= y0) return 0.0f;
  const double inter = double(x1 - x0) * double(y1 - y0);
  const double uni = double(a[2]) * a[3] + double(b[2]) * b[3] - inter;
  return uni > 0.0 ? float(inter / uni) : 0.0f;
}

int32_t kazfoScaleBox(const int32_t origin[2], const int32_t size[2], int32_t width, int32_t height,
                      int32_t box[4], float f) {
  if (origin == nullptr || size == nullptr || box == nullptr) return 1;
  if (f < 0.0f) return -1;
  const float w = float(size[0]) * f, h = float(size[1]) * f;
  const float cx = origin[0] + size[0] / 2.0f, cy = origin[1] + size[1] / 2.0f;
  const int32_t x = std::max(0, int32_t(cx - w / 2.0f)), y = std::max(0, int32_t(cy - h / 2.0f));
  const int32_t side = int32_t(std::min(w, h));
  box[0] = x;
  box[1] = y;
  box[2] = std::max(0, std::min(side, width - x));
  box[3] = std::max(0, std::min(side, height - y));
  return 0;
}

int32_t kazfoPointsOutsideBounds(const int32_t points[40], const int32_t bounds[12],
                                 int32_t flags[20]) {
  if (points == nullptr || bounds == nullptr || flags == nullptr) return 1;
  for (int32_t j = 0; j < 20; ++j) {
    const int32_t x = points[2 * j];
    bool out = false;
    for (int32_t k = 0; k < 3; ++k) out = out || x < bounds[2 * k];
    for (int32_t k = 3; k < 6; ++k) out = out || x > bounds[2 * k];
    flags[j] = out ? 1 : 0;
  }
  return 0;
}

int32_t kazfoDenseFromKeyPoints(OutlineFaceContext* slot, int32_t width, int32_t height,
                                float pose[3]) {
  if (slot == nullptr || pose == nullptr || slot->outline.points == nullptr) return 1;
  int32_t key[2 * KAZFO_KEY_POINTS];
  for (int32_t i = 0; i < 2 * KAZFO_KEY_POINTS; ++i) key[i] = int32_t(slot->shapes[0][i]);
  const int32_t st = interp(slot, width, height, key, KAZFO_KEY_POINTS, slot->outline.points,
                            KAZFO_DENSE_POINTS);
  if (st != 0) return st;
  float dense[2 * KAZFO_DENSE_POINTS];
  for (int32_t i = 0; i < 2 * KAZFO_DENSE_POINTS; ++i) dense[i] = float(slot->outline.points[i]);
  return kazfoEstimatePose(dense, width, height, KAZFO_DENSE_POINTS, pose);
}

int32_t kazfoEyeCentres(const float* points, int32_t n, float out[4]) {
  if (points == nullptr || out == nullptr || n < 2) return 1;
  int32_t a0, a1, b0, b1;
  float unit;
  if (n == KAZFO_KEY_POINTS) {
    a0 = 17, a1 = 20, b0 = 21, b1 = 24, unit = 0.25f;
  } else if (n == KAZFO_DENSE_POINTS) {
    a0 = 39, a1 = 50, b0 = 51, b1 = 62, unit = 0.083333336f;
  } else {
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    return 0;
  }
  auto mean = [&](int32_t lo, int32_t hi, float* o) {
    float x = 0.0f, y = 0.0f;
    for (int32_t i = lo; i <= hi; ++i) x += points[2 * i], y += points[2 * i + 1];
    o[0] = x * unit;
    o[1] = y * unit;
  };
  mean(a0, a1, out);
  mean(b0, b1, out + 2);
  return 0;
}

int32_t kazfoTrackingDistance(const OutlineFaceContext* slot, float* distance) {
  if (slot == nullptr || distance == nullptr) return 1;
  const float* cur = slot->shapes[0];
  const float* prev = slot->shapes[1];
  constexpr int32_t n = KAZFO_KEY_POINTS;
  float t[4];
  kazfoFitSimilarity(cur, prev, n, t);
  float aligned[2 * n];
  for (int32_t i = 0; i < n; ++i) {
    const float x = prev[2 * i], y = prev[2 * i + 1];
    aligned[2 * i] = t[0] * x - t[1] * y + t[2];
    aligned[2 * i + 1] = t[1] * x + t[0] * y + t[3];
  }
  // The aligned shape is rescaled about the crop centre by the ratio of the eye distances.
  float ec[4], ea[4];
  kazfoEyeCentres(cur, n, ec);
  kazfoEyeCentres(aligned, n, ea);
  const float dc = hypotf(ec[2] - ec[0], ec[3] - ec[1]), da = hypotf(ea[2] - ea[0], ea[3] - ea[1]);
  const float ratio = da > 0.0f ? dc / da : 1.0f;
  double sum = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    const float x = (aligned[2 * i] - 100.0f) * ratio + 100.0f;
    const float y = (aligned[2 * i + 1] - 100.0f) * ratio + 100.0f;
    sum += hypot(double(cur[2 * i]) - x, double(cur[2 * i + 1]) - y);
  }
  *distance = float(sum) * 0.024390243f;
  return 0;
}

float kazfoShapeDistance(const float* a, const float* b, const float* reference, int32_t n,
                         int32_t align) {
  if (a == nullptr || b == nullptr || n < 1 || n > KAZFO_OUTLINE_POINTS) return 0.0f;
  float sa[2 * KAZFO_OUTLINE_POINTS], sb[2 * KAZFO_OUTLINE_POINTS];
  memcpy(sa, a, sizeof(float) * 2 * size_t(n));
  memcpy(sb, b, sizeof(float) * 2 * size_t(n));
  if (align != 0 && reference != nullptr) {
    float er[4];
    kazfoEyeCentres(reference, n, er);
    for (float* s : {sa, sb}) {
      float es[4], t[4];
      kazfoEyeCentres(s, n, es);
      kazfoFitSimilarity(er, es, 2, t);
      for (int32_t i = 0; i < n; ++i) {
        const float x = s[2 * i], y = s[2 * i + 1];
        s[2 * i] = t[0] * x - t[1] * y + t[2];
        s[2 * i + 1] = t[1] * x + t[0] * y + t[3];
      }
    }
  }
  double sum = 0.0;
  for (int32_t i = 0; i < 2 * n; ++i) sum += double(sa[i] - sb[i]) * double(sa[i] - sb[i]);
  return float(sqrt(sum));
}

int32_t kazfoMirrorLipsCrop(OutlineFaceContext* slot, float lips[40]) {
  if (slot == nullptr || lips == nullptr || slot->cropGray == nullptr) return 1;
  OutlinePlane* g = slot->cropGray;
  for (int32_t r = 0; r < g->height; ++r) std::reverse(g->u8() + size_t(r) * g->width, g->u8() + size_t(r + 1) * g->width);
  static const int32_t kPairs[8][2] = {{0, 6}, {1, 5}, {2, 4}, {7, 11}, {8, 10}, {12, 16}, {13, 15}, {17, 19}};
  for (int32_t i = 0; i < 20; ++i) lips[2 * i] = 200.0f - lips[2 * i];
  for (const auto& p : kPairs) {
    std::swap(lips[2 * p[0]], lips[2 * p[1]]);
    std::swap(lips[2 * p[0] + 1], lips[2 * p[1] + 1]);
  }
  return 0;
}

int32_t kazfoCopyPoints(float* dst, const float* src, int32_t n) {
  if (dst == nullptr || src == nullptr || n < 1) return 1;
  memmove(dst, src, sizeof(float) * 2 * size_t(n));
  return 0;
}

int32_t kazfoFitAxisScales(float* a, const float* b, int32_t n, const int32_t* weights) {
  if (a == nullptr || b == nullptr || weights == nullptr || n < 4) return 1;
  double sw = 0;
  for (int32_t i = 0; i < n; ++i) sw += weights[i];
  if (sw == 0.0) return 1;
  for (int32_t axis = 0; axis < 2; ++axis) {
    double sa = 0, sb = 0, saa = 0, sab = 0;
    for (int32_t i = 0; i < n; ++i) {
      const double w = weights[i], x = a[2 * i + axis], y = b[2 * i + axis];
      sa += w * x, sb += w * y, saa += w * x * x, sab += w * x * y;
    }
    const double d = sw * saa - sa * sa;
    if (fabs(d) <= 1e-12) continue;
    const double s = (sw * sab - sa * sb) / d, t = (sb - s * sa) / sw;
    if (!(s < 1.0)) continue;
    for (int32_t i = 0; i < n; ++i)
      if (weights[i] != 0) a[2 * i + axis] = float(s * a[2 * i + axis] + t);
  }
  return 0;
}

int32_t kazfoUnrotatePoints(float* dst, const float* src, int32_t n, int32_t width, int32_t height,
                            int32_t code) {
  if (code < 2 || code > 4) return 2;
  if (dst == nullptr || src == nullptr) return 1;
  for (int32_t i = 0; i < n; ++i) {
    const float x = src[2 * i], y = src[2 * i + 1];
    float X, Y;
    if (code == 2)
      X = y, Y = float(width) - x;
    else if (code == 3)
      X = float(height) - y, Y = x;
    else
      X = float(width) - x, Y = float(height) - y;
    dst[2 * i] = X;
    dst[2 * i + 1] = Y;
  }
  return 0;
}

int32_t kazfoScalePoints(const float* src, float* dst, int32_t n, int32_t tx, int32_t ty,
                         float scale) {
  if (src == nullptr || dst == nullptr || n < 1) return -1;
  for (int32_t i = 0; i < n; ++i) {
    dst[2 * i] = (src[2 * i] - float(tx)) * scale;
    dst[2 * i + 1] = (src[2 * i + 1] - float(ty)) * scale;
  }
  return 0;
}

int32_t kazfoClampPoints(int32_t* points, int32_t n, int32_t minX, int32_t minY, int32_t maxX,
                         int32_t maxY) {
  if (points == nullptr || n < 1) return 1;
  for (int32_t i = 0; i < n; ++i) {
    points[2 * i] = std::max(minX, std::min(points[2 * i], maxX));
    points[2 * i + 1] = std::max(minY, std::min(points[2 * i + 1], maxY));
  }
  return 0;
}

int32_t kazfoLinearScore32(const int16_t* weights, const int32_t* values, int32_t n, float* out) {
  if (out == nullptr) return 1;
  *out = 0.0f;
  if (weights == nullptr || values == nullptr || n == 0) return 1;
  int64_t s = 0;
  for (int32_t i = 0; i < n; ++i) s += int64_t(weights[i]) * values[i];
  *out = float(s) * 2.9802322e-08f;
  return 0;
}

int32_t kazfoRegressionProduct32(const int16_t* matrix, const int32_t* vector, int32_t* out,
                                 int32_t n, int32_t columns) {
  if (matrix == nullptr || vector == nullptr || out == nullptr || n < 1) return 2;
  for (int32_t r = 0; r < 2 * n; ++r) {
    uint32_t sum = 0;  // products and sums wrap in 32 bits
    for (int32_t j = 0; j < columns; ++j)
      sum += uint32_t(int32_t(matrix[size_t(r) * columns + j])) * uint32_t(vector[j]);
    out[r] = int32_t(sum);
  }
  return 0;
}
