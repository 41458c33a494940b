// geometry.cpp: roll codes, the landmark spread check and repairs, pose, the landmark check, the
// point and box routines of the part steps and the lips contour check.
#include "faceoutline/geometry.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "faceoutline/crops.h"
#include "faceoutline/models.h"

namespace {

// Landmark index of key point k.
inline int32_t KeyToLandmark(int32_t k) {
  static const int32_t kContour[9] = {0, 2, 4, 6, 9, 12, 14, 16, 18};
  return k < 9 ? kContour[k] : k + 10;
}

inline float Dist(const float* p, int32_t i, int32_t j) {
  const double dx = double(p[2 * i]) - p[2 * j], dy = double(p[2 * i + 1]) - p[2 * j + 1];
  return float(sqrt(dx * dx + dy * dy));
}

constexpr int32_t kMaxPosePoints = 95;

}  // namespace

int32_t kazfoQuantizeRoll(int32_t roll, int32_t* code, int32_t* residual) {
  int32_t c, r;
  if (roll <= 45) {
    c = 1;
    r = roll;
  } else if (roll >= 316) {
    c = 1;
    r = roll - 360;
  } else if (roll <= 135) {
    c = 2;
    r = roll - 90;
  } else if (roll <= 225) {
    c = 4;
    r = roll - 180;
  } else {
    c = 3;
    r = roll - 270;
  }
  if (code != nullptr) *code = c;
  if (residual != nullptr) *residual = r;
  return 0;
}

int32_t kazfoSpreadCheck(const float* points, int32_t n) {
  if (points == nullptr || n < 1) return 1;
  int32_t minX = 10000, maxX = -10000, minY = 10000, maxY = -10000;
  for (int32_t i = 0; i < n; ++i) {
    const float x = points[2 * i], y = points[2 * i + 1];
    if (x < float(minX)) minX = int32_t(x);
    if (x > float(maxX)) maxX = int32_t(x);
    if (y < float(minY)) minY = int32_t(y);
    if (y > float(maxY)) maxY = int32_t(y);
  }
  const float q = float(maxY - minY) / float(maxX - minX);
  if (q != q) return 1;  // both spans 0
  return double(q) < 0.3 ? 1 : 0;
}

int32_t kazfoFixPointPairs(float* points, int32_t n) {
  if (points == nullptr) return 0;
  static const int32_t kPairs51[] = {49, 50};
  static const int32_t kPairs41[] = {39, 40};
  static const int32_t kPairs20[] = {13, 19, 14, 18, 15, 17};
  static const int32_t kPairsMid[] = {31, 32};
  static const int32_t kPairs95[] = {88, 94, 89, 93, 90, 92};
  const int32_t* pairs = nullptr;
  int32_t count = 0;
  float threshold = 2.0f;
  if (n == 51) {
    pairs = kPairs51;
    count = 1;
  } else if (n == 41) {
    pairs = kPairs41;
    count = 1;
  } else if (n == 20) {
    pairs = kPairs20;
    count = 3;
    threshold = 4.0f;
  } else if (n >= 21 && n <= 49) {
    pairs = kPairsMid;
    count = 1;
  } else if (n == 95 || n == 103) {
    pairs = kPairs95;
    count = 3;
  }
  for (int32_t k = 0; k < count; ++k) {
    float* u = points + 2 * pairs[2 * k];
    float* l = points + 2 * pairs[2 * k + 1];
    const float dx = u[0] - l[0], dy = u[1] - l[1];
    if (u[1] > l[1] || dx * dx + dy * dy < threshold) {
      const float mx = (u[0] + l[0]) / 2.0f, my = (u[1] + l[1]) / 2.0f;
      u[0] = l[0] = mx;
      u[1] = l[1] = my;
    }
  }
  return 0;
}

int32_t kazfoFixContour(float* points, int32_t n) {
  if (points == nullptr) return 0;
  auto X = [points](int32_t i) -> float& { return points[2 * i]; };
  if (n == 51) {
    const float b = (X(35) + X(44)) / 2.0f, c = (X(36) + X(43)) / 2.0f,
                d = (X(38) + X(41)) / 2.0f;
    int votes = int((X(0) + X(1)) / 2.0f > b) + int(X(3) > c) + int((X(3) + X(4)) / 2.0f > d) +
                int((X(4) + X(5)) / 2.0f > X(45));
    if (votes >= 2) {
      X(0) = X(35);
      X(1) = X(35) + 1;
      X(2) = X(36) + 2;
      X(3) = X(36) + 3;
      X(4) = X(38) + 2;
      X(5) = X(45) - 1;
      X(6) = X(45);
      if (X(7) < X(45)) X(7) = X(45) + 1;
      if (X(8) < X(45)) X(8) = X(45) + 2;
    }
    votes = int((X(17) + X(18)) / 2.0f < b) + int((X(15) + X(16)) / 2.0f < c) +
            int((X(14) + X(15)) / 2.0f < d) + int((X(13) + X(14)) / 2.0f < X(47));
    if (votes >= 2) {
      X(18) = X(34);
      X(17) = X(34) - 1;
      X(16) = X(43) - 2;
      X(15) = X(43) - 3;
      X(14) = X(41) - 1;
      X(13) = X(47) + 2;
      X(12) = X(47) + 1;
      if (X(12) < X(11)) X(11) = X(47);
      if (X(12) < X(10)) X(10) = X(47) - 1;
    }
  } else if (n == 41) {
    const float f = (X(25) + X(34)) / 2.0f, g = (X(26) + X(33)) / 2.0f,
                h = (X(28) + X(31)) / 2.0f;
    int votes = int(X(0) > f) + int(X(1) > g) + int(X(2) > h) + int(X(3) > X(35));
    if (votes >= 2) {
      X(0) = X(25);
      X(1) = X(26) + 2;
      X(2) = X(28) + 2;
      X(3) = X(35) - 1;
    }
    votes = int(X(8) < f) + int(X(7) < g) + int(X(6) < h) + int(X(5) < X(37));
    if (votes >= 2) {
      X(8) = X(34);
      X(7) = X(33) - 2;
      X(6) = X(31) - 2;
      X(5) = X(37) + 1;
    }
  } else if (n == 33) {
    const float f = (X(19) + X(26)) / 2.0f, g = (X(20) + X(25)) / 2.0f;
    if (X(0) > f && X(1) > g) {
      X(0) = X(19);
      X(1) = X(20) + 2;
    }
    if (X(4) < f && X(3) < g) {
      X(4) = X(26);
      X(3) = X(25) - 2;
    }
  }
  return 0;
}

int32_t kazfoEstimatePose(const float* points, int32_t width, int32_t height, int32_t n,
                          float pose[3]) {
  if (points == nullptr || pose == nullptr || n < 1) return 1;
  float angle = 0.0f;
  kazfoPointSetAngle(points, n, &angle);
  const float deg = angle * 57.2957763671875f;
  const float* weights = kazfoPoseWeights(n);
  pose[1] = pose[2] = 0.0f;
  if (weights != nullptr && n <= kMaxPosePoints) {
    const double phi = double(360.0f - deg) * 0.017453293005625408;
    const double s = sin(phi), c = cos(phi);
    const int32_t cx = width / 2, cy = height / 2;
    float q[2 * kMaxPosePoints];
    float mx = 0.0f, my = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
      const double x = points[2 * i], y = points[2 * i + 1];
      // Levels the eye line; y takes the absolute integer part on purpose (later steps expect it).
      q[2 * i] = float(c * (x - cx) + s * (cy - y)) + float(cx);
      q[2 * i + 1] = float(fabs(trunc(s * (cx - x) + c * (cy - y) - cy)));
      mx += q[2 * i];
      my += q[2 * i + 1];
    }
    mx /= float(n);
    my /= float(n);
    float sumSq = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
      q[2 * i] -= mx;
      q[2 * i + 1] -= my;
      sumSq += q[2 * i] * q[2 * i] + q[2 * i + 1] * q[2 * i + 1];
    }
    // A shape whose points all coincide has no scale: its projections stay 0.
    const float norm = sqrtf(sumSq);
    if (norm > 0.0f) {
      for (int32_t i = 0; i < 2 * n; ++i) q[i] /= norm;
      for (int k = 1; k < 3; ++k) {
        const float* wk = weights + size_t(k) * 2 * n;
        float acc = 0.0f;
        for (int32_t i = 0; i < n; ++i) {
          acc = fmaf(wk[2 * i], q[2 * i], acc);
          acc = fmaf(wk[2 * i + 1], q[2 * i + 1], acc);
        }
        pose[k] = acc;
      }
    }
  }
  pose[0] = deg < -1e-6f ? -deg : 360.0f - deg;
  return 0;
}

int32_t kazfoLandmarkCheck(const float* points, int32_t width, int32_t height, int32_t n,
                           float pose[3], float* lipGap, float* mouthHeight) {
  if (points == nullptr || pose == nullptr) return KAZFO_FACE_NEUTRAL;
  auto gaps = [&](const float* p) {
    const float gap = Dist(p, 39, 40);
    if (lipGap != nullptr) *lipGap = gap;
    if (mouthHeight != nullptr) *mouthHeight = Dist(p, 36, 38);
    return gap;
  };
  switch (n) {
    case 51: {
      float key[2 * KAZFO_KEY_POINTS];
      for (int32_t k = 0; k < KAZFO_KEY_POINTS; ++k) {
        key[2 * k] = points[2 * KeyToLandmark(k)];
        key[2 * k + 1] = points[2 * KeyToLandmark(k) + 1];
      }
      kazfoEstimatePose(key, width, height, KAZFO_KEY_POINTS, pose);
      return gaps(key) > 12.0f ? KAZFO_FACE_MOUTH_OPEN : KAZFO_FACE_NEUTRAL;
    }
    case 41: {
      kazfoEstimatePose(points, width, height, n, pose);
      int32_t state = KAZFO_FACE_NEUTRAL;
      if (pose[1] < -20.0f)
        state = KAZFO_FACE_POSE1_LOW;
      else if (pose[1] > 20.0f)
        state = KAZFO_FACE_POSE1_HIGH;
      else if (pose[2] < -20.0f)
        state = KAZFO_FACE_POSE2_LOW;
      return gaps(points) > 12.0f ? KAZFO_FACE_MOUTH_OPEN : state;
    }
    case 29:
      kazfoEstimatePose(points, width, height, n, pose);
      if (pose[1] < -20.0f) return KAZFO_FACE_POSE1_LOW;
      if (pose[1] > 20.0f) return KAZFO_FACE_POSE1_HIGH;
      if (Dist(points, 26, 28) > 25.0f) return KAZFO_FACE_MOUTH_OPEN;
      if (pose[2] < -10.0f) return KAZFO_FACE_POSE2_LOW;
      if (pose[2] > 15.0f) return KAZFO_FACE_POSE2_HIGH;
      return KAZFO_FACE_NEUTRAL;
    case 95:
      kazfoEstimatePose(points, width, height, n, pose);
      if (pose[1] < -20.0f) return KAZFO_FACE_POSE1_LOW;
      if (pose[1] > 20.0f) return KAZFO_FACE_POSE1_HIGH;
      if (pose[2] < -10.0f) return KAZFO_FACE_POSE2_LOW;
      if (pose[2] > 15.0f) return KAZFO_FACE_POSE2_HIGH;
      if (points[2 * 93 + 1] - points[2 * 89 + 1] > 15.0f) return KAZFO_FACE_MOUTH_OPEN;
      return KAZFO_FACE_NEUTRAL;
    default:
      return KAZFO_FACE_NEUTRAL;
  }
}

int32_t kazfoSubtractOffsets(float* points, const float* offsets, int32_t n) {
  if (points == nullptr || offsets == nullptr || n < 1) return -1;
  for (int32_t i = 0; i < 2 * n; ++i) points[i] -= offsets[i];
  return 0;
}

int32_t kazfoAffinePoints(float* dst, const float* src, int32_t n, const float m[6]) {
  if (dst == nullptr || src == nullptr || m == nullptr || n < 1) return -1;
  for (int32_t i = 0; i < n; ++i) {
    const float x = src[2 * i], y = src[2 * i + 1];
    dst[2 * i] = fmaf(m[0], x, fmaf(m[1], y, m[2]));
    dst[2 * i + 1] = fmaf(m[3], x, fmaf(m[4], y, m[5]));
  }
  return 0;
}

int32_t kazfoUnscalePoints(const float* src, float* dst, int32_t n, int32_t tx, int32_t ty,
                           float scale) {
  if (dst == nullptr || src == nullptr || n < 1) return -1;
  const float inv = 1.0f / scale;
  for (int32_t i = 0; i < n; ++i) {
    dst[2 * i] = src[2 * i] * inv + float(tx);
    dst[2 * i + 1] = src[2 * i + 1] * inv + float(ty);
  }
  return 0;
}

int32_t kazfoSquareCropPoints(int32_t boxOut[4], OutlineFaceContext* slot, const int32_t boxIn[4],
                              float* scale) {
  if (boxOut == nullptr || slot == nullptr || boxIn == nullptr || scale == nullptr) return 0;
  const int32_t side = 2 * std::max(boxIn[2], boxIn[3]);
  const int32_t x0 = boxIn[0] - (side - boxIn[2]) / 2, y0 = boxIn[1] - (side - boxIn[3]) / 2;
  boxOut[0] = x0;
  boxOut[1] = y0;
  boxOut[2] = side;
  boxOut[3] = side;
  // A box of no size has no frame; leave the points rather than divide by zero.
  if (side < 1 || slot->cropGray == nullptr || slot->cropPoints == nullptr) {
    *scale = 0.0f;
    return 0;
  }
  const float s = float(slot->cropGray->width) / float(side);
  *scale = s;
  float* p = slot->cropPoints;
  for (int32_t k = 0; k < KAZFO_KEY_POINTS; ++k) {
    p[2 * k] = (p[2 * k] - float(x0)) * s;
    p[2 * k + 1] = (p[2 * k + 1] - float(y0)) * s;
  }
  return 0;
}

int32_t kazfoKeyPointsBox(const OutlineFaceContext* slot, const void* unused, int32_t first,
                          int32_t last, int32_t box[4]) {
  (void)unused;
  if (slot == nullptr || slot->cropPoints == nullptr || box == nullptr || first < 0 ||
      first >= KAZFO_OUTLINE_POINTS || last > KAZFO_OUTLINE_POINTS)
    return -1;
  const float* p = slot->cropPoints;
  int32_t minX = int32_t(p[2 * first]), maxX = minX;
  int32_t minY = int32_t(p[2 * first + 1]), maxY = minY;
  for (int32_t i = first + 1; i < last; ++i) {
    minX = int32_t(fminf(float(minX), p[2 * i]));
    maxX = int32_t(fmaxf(float(maxX), p[2 * i]));
    minY = int32_t(fminf(float(minY), p[2 * i + 1]));
    maxY = int32_t(fmaxf(float(maxY), p[2 * i + 1]));
  }
  box[0] = minX;
  box[1] = minY;
  box[2] = maxX - minX;
  box[3] = maxY - minY;
  return 0;
}

namespace {

void MeanBoxOffset(const int32_t meanBox[4], const int32_t origin[2], const int32_t size[2],
                   int32_t* dx, int32_t* dy) {
  *dx = (meanBox[0] + meanBox[2] / 2) - (origin[0] + size[0] / 2);
  *dy = (meanBox[1] + meanBox[3] / 2) - (origin[1] + size[1] / 2);
}

}  // namespace

int32_t kazfoAlignMeanBox(OutlineFaceContext* slot, const int32_t origin[2], const int32_t size[2],
                          int32_t rect[4], const int32_t meanBox[4], const float* points,
                          int32_t n, int32_t* dx, int32_t* dy, float scale) {
  if (slot == nullptr || slot->cropPoints == nullptr || origin == nullptr || size == nullptr ||
      rect == nullptr || meanBox == nullptr || points == nullptr || dx == nullptr ||
      dy == nullptr || n < 0 || n > KAZFO_OUTLINE_POINTS)
    return -1;
  MeanBoxOffset(meanBox, origin, size, dx, dy);
  rect[0] = int32_t(float(rect[0]) - float(*dx) / scale);
  rect[1] = int32_t(float(rect[1]) - float(*dy) / scale);
  memmove(slot->cropPoints, points, sizeof(float) * 2 * size_t(n));
  return 0;
}

int32_t kazfoPlaceMeanShape(int32_t n, const int32_t meanBox[4], const float* src, float* dst,
                            const int32_t origin[2], const int32_t size[2], int32_t* dx,
                            int32_t* dy) {
  if (meanBox == nullptr || src == nullptr || dst == nullptr || origin == nullptr ||
      size == nullptr || dx == nullptr || dy == nullptr || n < 0)
    return -1;
  MeanBoxOffset(meanBox, origin, size, dx, dy);
  memmove(dst, src, sizeof(float) * 2 * size_t(n));
  return 0;
}

namespace {

constexpr int32_t kLipsPoints = 20;
constexpr int32_t kContourPoints = 13;
constexpr int32_t kSegments = kContourPoints - 1;  // 0..5 first side, 6..11 second side

// Marks point p against every contour segment it lies outside of by more than margin; depths
// (when given) receive how far, per segment (0 where not marked). Returns whether any marked.
bool MarkOutside(const float* p, const float* contour, float margin, float* depths) {
  bool marked = false;
  for (int32_t k = 0; k < kSegments; ++k) {
    if (depths != nullptr) depths[k] = 0.0f;
    const float qx = contour[2 * k], qy = contour[2 * k + 1];
    const float rx = contour[2 * k + 2], ry = contour[2 * k + 3];
    const bool vertical = fabsf(qx - rx) < 0.0001f;
    float slope = 0.0f;
    if (!vertical) {
      slope = (ry - qy) / (rx - qx);
      if (fabsf(slope) <= 0.0001f) continue;  // almost horizontal
    }
    const bool firstSide = k < 6;
    const float lo = firstSide ? qy : ry, hi = firstSide ? ry : qy;
    if (!(p[1] >= lo && p[1] <= hi)) continue;
    const float x = vertical ? qx : qx + (p[1] - qy) / slope;
    if (firstSide ? p[0] + margin < x : p[0] - margin > x) {
      marked = true;
      if (depths != nullptr) depths[k] = firstSide ? x - p[0] : p[0] - x;
    }
  }
  return marked;
}

// f of the snapping: 2 (smaller / larger), both raised to 1e-4 in magnitude first.
float SnapFactor(float num, float den) {
  if (fabsf(num) < 0.0001f) num = 0.0001f;
  if (fabsf(den) < 0.0001f) den = 0.0001f;
  return fabsf(num) <= fabsf(den) ? 2.0f * num / den : 2.0f * den / num;
}

}  // namespace

int32_t kazfoLipsContourCheck(float lips[40], const float reference[20], const float candidate[40],
                              const float contour[26], int32_t flags[20], int32_t* useCandidate,
                              float margin) {
  if (lips == nullptr || reference == nullptr || candidate == nullptr || contour == nullptr ||
      flags == nullptr || useCandidate == nullptr)
    return 0;
  float depth[kLipsPoints][kSegments];
  int32_t marked = 0;
  for (int32_t j = 0; j < kLipsPoints; ++j) {
    flags[j] = MarkOutside(lips + 2 * j, contour, margin, depth[j]) ? 1 : 0;
    marked += flags[j];
  }
  if (marked < 2 || !((flags[0] && flags[12]) || (flags[6] && flags[16]))) {
    for (int32_t j = 0; j < kLipsPoints; ++j) flags[j] = 0;
    return 0;
  }
  int32_t cand[kLipsPoints];
  int32_t candMarked = 0;
  for (int32_t j = 0; j < kLipsPoints; ++j) {
    cand[j] = MarkOutside(candidate + 2 * j, contour, margin, nullptr) ? 1 : 0;
    candMarked += cand[j];
  }
  if (candMarked < 2) {
    *useCandidate = 1;
    return 0;
  }
  const bool goOn = (cand[0] && cand[12]) ? candMarked >= 4 : (cand[6] && cand[16] && candMarked > 3);
  if (!goOn) {
    *useCandidate = 1;
    return 0;
  }
  int32_t deepest = -1;
  float best = 0.11f;
  for (int32_t j = 0; j < kLipsPoints; ++j) {
    float d = 0.1f;
    for (int32_t k = 0; k < kSegments; ++k) d = std::max(d, depth[j][k]);
    if (d > best) {
      best = d;
      deepest = j;
    }
  }
  auto P = [lips](int32_t i) { return lips + 2 * i; };
  auto R = [reference](int32_t i) { return reference + 2 * i; };
  auto set = [&](int32_t i, int32_t r) {
    P(i)[0] = R(r)[0];
    P(i)[1] = R(r)[1];
  };
  const float r5x = R(5)[0];
  const bool firstGroup = deepest >= 0 && (deepest <= 3 || (deepest >= 9 && deepest <= 14) ||
                                           deepest == 18 || deepest == 19);
  if (firstGroup) {
    const float d = r5x - P(3)[0];
    P(0)[0] += d;
    P(1)[0] += d;
    P(2)[0] += d;
    // B uses point 0 after the shift and before point 0 takes the reference corner.
    const float a = r5x - R(4)[0], b = r5x - P(0)[0];
    set(3, 5);
    set(0, 4);
    set(12, 4);
    set(9, 7);
    set(14, 8);
    set(18, 9);
    const float f = SnapFactor(a, b);
    for (int32_t i : {1, 2, 10, 11, 13, 19}) P(i)[0] = r5x + f * (P(i)[0] - r5x);
  } else {
    const float a = P(6)[0] - r5x, b = R(6)[0] - r5x;
    set(3, 5);
    set(6, 6);
    set(16, 6);
    set(9, 7);
    set(14, 8);
    set(18, 9);
    const float f = SnapFactor(b, a);
    for (int32_t i : {4, 5, 7, 8, 15, 17}) P(i)[0] = r5x + f * (P(i)[0] - r5x);
  }
  return 0;
}
