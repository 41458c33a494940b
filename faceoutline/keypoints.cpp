// keypoints.cpp: mapping of normface-crop points back into the image, and the small point-set
// operations beside it (similarity transfer, emptiness test, swap, left-right re-indexing of the
// 41 key points, gathering and scattering one eyebrow of the dense outline).
#include <math.h>

#include <algorithm>

#include "faceoutline/crops.h"
#include "faceoutline/geometry.h"

int32_t mapCropPointsToImage(int32_t width, int32_t height, const float theta[6],
                             const int32_t box[4], int32_t code, int32_t unused, int32_t cw,
                             int32_t ch, const float* in, float* out, int32_t n) {
  (void)unused;
  if (theta == nullptr || box == nullptr || in == nullptr || out == nullptr || cw < 1 || ch < 1)
    return 0;
  // Turn angles of codes 2, 3, 4.
  static const float kTurns[3] = {4.712389f, 1.5707964f, 3.1415927f};
  const float angle = (code >= 2 && code <= 4) ? kTurns[code - 2] : 0.0f;
  const float c = cosf(angle), s = sinf(angle);
  const float invW = 1.0f / float(cw), invH = 1.0f / float(ch);
  const float boxW = float(box[2]) * 0.015625f, boxH = float(box[3]) * 0.015625f;
  const float maxX = float(width - 1), maxY = float(height - 1);
  for (int32_t i = 0; i < n; ++i) {
    const double u = in[2 * i] * invW, v = in[2 * i + 1] * invH;
    const float X = float(u + (u - 1.0)), Y = float(v + (v - 1.0));
    // theta works in (Y, X) order: the first row gives the vertical coordinate.
    const float a = fmaf(theta[0], Y, fmaf(theta[1], X, theta[2]));
    const float b = fmaf(theta[3], Y, fmaf(theta[4], X, theta[5]));
    const float A = float(32.0 * b + 32.0) - 32.0f, B = float(32.0 * a + 32.0) - 32.0f;
    float x = float(box[0]) + boxW * (A * c - B * s + 32.0f);
    float y = float(box[1]) + boxH * (B * c + A * s + 32.0f);
    x = std::max(0.0f, std::min(x, maxX));
    y = std::max(0.0f, std::min(y, maxY));
    out[2 * i] = x;
    out[2 * i + 1] = y;
  }
  return 0;
}

int32_t applySimilarityFromPoints(const float* source, const int32_t* target, int32_t n,
                                  const float* move, int32_t* out, int32_t m) {
  if (source == nullptr || target == nullptr || move == nullptr || out == nullptr) return 1;
  constexpr int32_t kMaxTargets = 200;
  float t[2 * kMaxTargets];
  n = std::max(0, std::min(n, kMaxTargets));
  for (int32_t i = 0; i < 2 * n; ++i) t[i] = float(target[i]);
  float s[4];
  kazfoFitSimilarity(t, source, n, s);
  for (int32_t i = 0; i < m; ++i) {
    const float x = move[2 * i], y = move[2 * i + 1];
    out[2 * i] = int32_t(s[0] * x - s[1] * y + s[2]);
    out[2 * i + 1] = int32_t(s[1] * x + s[0] * y + s[3]);
  }
  return 0;
}

int32_t anyNonZeroPoint(const int32_t* points, int32_t n) {
  if (points == nullptr) return 0;
  for (int32_t i = 0; i < n; ++i)
    if (points[2 * i] != 0 || points[2 * i + 1] != 0) return 1;
  return 0;
}

int32_t swapWords(uint64_t* a, uint64_t* b) {
  if (a == nullptr || b == nullptr) return -1;
  std::swap(*a, *b);
  return 0;
}

int32_t mirrorKeyPoints41(int32_t* points, int32_t n) {
  if (points == nullptr || n != KAZFO_KEY_POINTS) return -1;
  static const int32_t kPairs[][2] = {
      {0, 8},   {1, 7},   {2, 6},   {3, 5},                      // jaw
      {9, 15},  {10, 14}, {11, 13}, {12, 16},                    // eyebrows
      {17, 23}, {18, 22}, {19, 21}, {20, 24},                    // eyes
      {25, 34}, {26, 33}, {27, 32}, {28, 31}, {29, 30},          // nose
      {35, 37}};                                                 // mouth corners
  for (const auto& p : kPairs) {
    std::swap(points[2 * p[0]], points[2 * p[1]]);
    std::swap(points[2 * p[0] + 1], points[2 * p[1] + 1]);
  }
  return 0;
}

namespace {

constexpr int32_t kEyebrowTable[10] = {19, 20, 21, 22, 23, 24, 25, 26, 27, 28};

inline int32_t EyebrowIndex(int32_t i, int32_t side) {
  return kEyebrowTable[i] + (side == 1 ? 0 : 10);
}

}  // namespace

int32_t gatherEyebrowPoints(const int32_t* dense, int32_t* out, int32_t unused, int32_t n,
                            int32_t side) {
  (void)unused;
  if (dense == nullptr || out == nullptr) return 0;
  for (int32_t i = 0; i < std::min(n, 10); ++i) {
    out[2 * i] = dense[2 * EyebrowIndex(i, side)];
    out[2 * i + 1] = dense[2 * EyebrowIndex(i, side) + 1];
  }
  return 0;
}

int32_t gatherEyebrowPointsF(const int32_t* dense, float* out, int32_t unused, int32_t n,
                             int32_t side) {
  (void)unused;
  if (dense == nullptr || out == nullptr) return 0;
  for (int32_t i = 0; i < std::min(n, 10); ++i) {
    out[2 * i] = float(dense[2 * EyebrowIndex(i, side)]);
    out[2 * i + 1] = float(dense[2 * EyebrowIndex(i, side) + 1]);
  }
  return 0;
}

int32_t scatterEyebrowPoints(int32_t* dense, const float* points, int32_t unused, int32_t n,
                             int32_t side) {
  (void)unused;
  if (dense == nullptr || points == nullptr) return 0;
  for (int32_t i = 0; i < std::min(n, 10); ++i) {
    dense[2 * EyebrowIndex(i, side)] = int32_t(points[2 * i]);
    dense[2 * EyebrowIndex(i, side) + 1] = int32_t(points[2 * i + 1]);
  }
  return 0;
}
