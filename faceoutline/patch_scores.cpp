// patch_scores.cpp: the 72-value patch descriptors of the outline scores (24 x 24 patch, 3 x 3
// cells), the linear score, and the descriptor forms that the capture path leaves unused: the
// 15 x 15 patch and the table-driven histogram with integer normalisation.
#include <math.h>
#include <string.h>

#include <algorithm>

#include "faceoutline/descriptors.h"

namespace {

bool PlaneOk(const OutlinePlane* p) {
  return p != nullptr && p->data != nullptr && p->width >= 1 && p->height >= 1;
}

}  // namespace

int32_t kazfoNormalize72(int16_t out[72], const uint32_t sums[72], int32_t length) {
  if (length != KAZFO_DESC72) return 2;
  kazfoNormalizeSums(out, sums, KAZFO_DESC72);
  return 0;
}

int32_t kazfoPatchDescriptors72(const float* points, int32_t n, int32_t patchWidth,
                                int32_t patchHeight, int32_t cellsPerSide, int32_t length,
                                const OutlinePlane* magnitude, const OutlinePlane* orientation,
                                int16_t* out) {
  (void)cellsPerSide;  // the patch has 3 x 3 cells whatever the caller says
  if (patchWidth != KAZFO_PATCH24 || patchHeight != KAZFO_PATCH24 || length != KAZFO_DESC72)
    return 2;
  if (magnitude == nullptr || orientation == nullptr || points == nullptr || out == nullptr || n < 1)
    return 2;
  for (int32_t i = 0; i < n; ++i) {
    int16_t* d = out + size_t(i) * KAZFO_DESC72;
    memset(d, 0, sizeof(int16_t) * KAZFO_DESC72);
    int32_t rect[4];
    if (kazfoPlacePatch(KAZFO_PATCH24, KAZFO_PATCH24, KAZFO_CROP_SIDE, KAZFO_CROP_SIDE, rect,
                        points[2 * i], points[2 * i + 1]) != 0)
      continue;
    uint32_t sums[KAZFO_DESC72];
    int32_t st = kazfoHistogram72(magnitude, orientation, rect, KAZFO_DESC72, sums);
    if (st == 0) st = kazfoNormalize72(d, sums, KAZFO_DESC72);
    if (st != 0 && st != -1) return st;
  }
  out[size_t(n) * KAZFO_DESC72] = KAZFO_DESC_BIAS;
  return 0;
}

int32_t kazfoLinearScore(const int16_t* weights, const int16_t* values, int32_t count,
                         float* score) {
  if (score == nullptr) return 1;
  *score = 0.0f;
  if (weights == nullptr || values == nullptr || count == 0) return 1;
  if (count < 0) return 0;
  *score = float(kazfoDotS16Wide(weights, values, count)) * 2.9802322e-08f;
  return 0;
}

int32_t kazfoPatchDescriptor72(const OutlinePlane* magnitude, const OutlinePlane* orientation,
                               int32_t patchWidth, int32_t patchHeight, int32_t cells,
                               int32_t length, uint32_t work[72], int16_t out[72], float x,
                               float y) {
  (void)cells;
  if (work == nullptr || out == nullptr) return 1;
  // The output holds 72 values.
  if (length > 0) memset(out, 0, sizeof(int16_t) * size_t(std::min(length, int32_t(KAZFO_DESC72))));
  int32_t rect[4];
  if (kazfoPlacePatch(patchWidth, patchHeight, KAZFO_CROP_SIDE, KAZFO_CROP_SIDE, rect, x, y) != 0)
    return -1;
  if (patchWidth != KAZFO_PATCH24 || patchHeight != KAZFO_PATCH24 || length != KAZFO_DESC72) return 2;
  const int32_t st = kazfoHistogram72(magnitude, orientation, rect, KAZFO_DESC72, work);
  if (st != 0) return st;
  return kazfoNormalize72(out, work, KAZFO_DESC72);
}

// ---------------------------------------------------------------------------------------------
// The 15 x 15 patch: 3 x 3 cells of 5 x 5 pixels, tent weights in fifths.

int32_t kazfoHistogram15(const OutlinePlane* magnitude, const OutlinePlane* orientation,
                         const int32_t rect[4], int32_t binsPerCell, uint32_t sums[72]) {
  (void)binsPerCell;
  if (!PlaneOk(magnitude) || !PlaneOk(orientation) || sums == nullptr || rect == nullptr) return -1;
  constexpr int32_t kSide = KAZFO_PATCH15;
  memset(sums, 0, sizeof(uint32_t) * KAZFO_DESC72);
  // The patch must lie inside both planes.
  for (const OutlinePlane* p : {magnitude, orientation})
    if (rect[0] < 0 || rect[1] < 0 || int64_t(rect[0]) + kSide > p->width ||
        int64_t(rect[1]) + kSide > p->height)
      return -1;
  const KazfoGradientTables& t = kazfoGradientTables();
  auto weight = [](int32_t p, int32_t c) { return std::max(0, 5 - std::abs(p - (5 * c + 2))); };
  for (int32_t y = 0; y < kSide; ++y) {
    const int16_t* mrow = magnitude->s16() + size_t(rect[1] + y) * magnitude->width + rect[0];
    const int16_t* orow = orientation->s16() + size_t(rect[1] + y) * orientation->width + rect[0];
    for (int32_t x = 0; x < kSide; ++x) {
      const uint32_t m = uint32_t(uint16_t(mrow[x]));
      const int32_t theta = std::clamp(int32_t(orow[x]), 0, 359);
      const uint32_t wa = t.weightA[theta], wb = 90 - wa;
      for (int32_t cy = 0; cy < 3; ++cy)
        for (int32_t cx = 0; cx < 3; ++cx) {
          const uint32_t w = uint32_t(weight(y, cy) * weight(x, cx));
          if (w == 0) continue;
          uint32_t* cell = sums + (cy * 3 + cx) * 8;
          cell[t.binA[theta]] += w * m * wa;
          cell[t.binB[theta]] += w * m * wb;
        }
    }
  }
  return 0;
}

int32_t kazfoDescriptor15(const OutlinePlane* magnitude, const OutlinePlane* orientation,
                          int16_t out[72], float x, float y) {
  if (out == nullptr) return 1;
  memset(out, 0, sizeof(int16_t) * KAZFO_DESC72);
  int32_t rect[4];
  if (kazfoPlacePatch(KAZFO_PATCH15, KAZFO_PATCH15, KAZFO_CROP_SIDE, KAZFO_CROP_SIDE, rect, x, y) !=
      0)
    return -1;
  uint32_t sums[KAZFO_DESC72];
  const int32_t st = kazfoHistogram15(magnitude, orientation, rect, 8, sums);
  if (st != 0) return st;
  kazfoNormalizeSums(out, sums, KAZFO_DESC72);
  return 0;
}

int32_t kazfoPatchDescriptors15(const float* points, int32_t n, int32_t patchWidth,
                                int32_t patchHeight, int32_t cells, int32_t length,
                                const OutlinePlane* magnitude, const OutlinePlane* orientation,
                                int16_t* out) {
  if (patchWidth != KAZFO_PATCH15 || patchHeight != KAZFO_PATCH15 || cells != 3 ||
      length != KAZFO_DESC72 || n < 0)
    return 2;
  if (points == nullptr || magnitude == nullptr || orientation == nullptr || out == nullptr)
    return 1;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t st = kazfoDescriptor15(magnitude, orientation, out + size_t(i) * KAZFO_DESC72,
                                         points[2 * i], points[2 * i + 1]);
    if (st != 0 && st != -1) return st;
  }
  out[size_t(n) * KAZFO_DESC72] = KAZFO_DESC_BIAS;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// The table-driven form: one per-coordinate table of {left cell, weight of the left cell}.

namespace {

struct CoordTables {
  int32_t side24[2 * 32];  // sides 24 and 32 share their first 24 entries
  int32_t side15[2 * 15];
  int8_t binCode[360];     // -1..7: floor((theta - 22.5) / 45)
  CoordTables() {
    for (int32_t p = 0; p < 32; ++p) {
      const int32_t q = p - 4;
      const int32_t cell = q >= 0 ? q / 8 : -((-q + 7) / 8);
      side24[2 * p] = cell;
      side24[2 * p + 1] = 16 - (2 * (q - 8 * cell) + 1);
    }
    for (int32_t p = 0; p < 15; ++p) {
      const int32_t q = p - 3;
      const int32_t cell = q >= 0 ? q / 5 : -((-q + 4) / 5);
      side15[2 * p] = cell;
      side15[2 * p + 1] = 4 - (q - 5 * cell);
    }
    for (int32_t theta = 0; theta < 360; ++theta)
      binCode[theta] = int8_t(theta < 23 ? -1 : (2 * theta - 45) / 90);
  }
};

const CoordTables& Tables() {
  static const CoordTables t;
  return t;
}

}  // namespace

int32_t kazfoTableHistogram(const OutlinePlane* magnitude, const OutlinePlane* orientation,
                            const int32_t rect[4], const int32_t* table, int32_t unit,
                            int32_t cells, int32_t bins, int32_t length, int32_t* sums) {
  if (!PlaneOk(magnitude) || !PlaneOk(orientation) || sums == nullptr || rect == nullptr ||
      table == nullptr || bins < 2)
    return -1;
  static const int32_t kBinList[10] = {7, 0, 1, 2, 3, 4, 5, 6, 7, 0};
  const KazfoGradientTables& g = kazfoGradientTables();
  const CoordTables& ct = Tables();
  // The rectangle clipped to both planes.
  const int32_t x0 = std::max(rect[0], 0), y0 = std::max(rect[1], 0);
  const int32_t x1 = int32_t(std::min<int64_t>({int64_t(rect[0]) + rect[2], magnitude->width,
                                                 orientation->width}));
  const int32_t y1 = int32_t(std::min<int64_t>({int64_t(rect[1]) + rect[3], magnitude->height,
                                                 orientation->height}));
  for (int32_t y = y0; y < y1; ++y) {
    const int32_t cy = table[2 * (y - rect[1])], wy = table[2 * (y - rect[1]) + 1];
    for (int32_t x = x0; x < x1; ++x) {
      const int32_t cx = table[2 * (x - rect[0])], wx = table[2 * (x - rect[0]) + 1];
      const int32_t m = magnitude->s16()[size_t(y) * magnitude->width + x];
      const int32_t theta = std::clamp(int32_t(orientation->s16()[size_t(y) * orientation->width + x]), 0, 359);
      const int32_t code = ct.binCode[theta];
      const int32_t a = kBinList[code + 1], b = kBinList[code + 2];
      const int32_t wa = g.weightA[theta];
      const int32_t cellY[2] = {cy, cy + 1}, cellX[2] = {cx, cx + 1};
      const int32_t wY[2] = {wy, unit - wy}, wX[2] = {wx, unit - wx};
      for (int32_t i = 0; i < 2; ++i)
        for (int32_t j = 0; j < 2; ++j) {
          if (cellY[i] < 0 || cellY[i] >= cells || cellX[j] < 0 || cellX[j] >= cells) continue;
          const int32_t base = (cellY[i] * cells + cellX[j]) * bins;
          if (base + std::max(a, b) >= length) continue;  // the caller's array holds length sums
          const int32_t w = wY[i] * wX[j];
          sums[base + a] += w * m * wa;
          sums[base + b] += w * m * (90 - wa);
        }
    }
  }
  return 0;
}

int32_t kazfoNormalizeInt(int32_t* values, int32_t n) {
  if (values == nullptr || n < 1) return -1;
  int64_t s = 0;
  for (int32_t i = 0; i < n; ++i) s += int64_t(values[i]) * values[i];
  if (s == 0) return -1;
  const int64_t root = int64_t(floor(sqrt(double(s))));
  int64_t s2 = 0;
  for (int32_t i = 0; i < n; ++i) {
    values[i] = int32_t(std::min<int64_t>(int64_t(values[i]) * (1 << 20) / root, 209715));
    s2 += int64_t(values[i]) * values[i];
  }
  const int64_t root2 = int64_t(floor(sqrt(double(s2))));
  if (root2 == 0) return 0;
  for (int32_t i = 0; i < n; ++i) values[i] = int32_t(int64_t(values[i]) * 32768 / root2);
  return 0;
}

int32_t kazfoTableDescriptor(const OutlinePlane* magnitude, const OutlinePlane* orientation,
                             int32_t patchWidth, int32_t patchHeight, int32_t cells,
                             int32_t length, int32_t* out, float x, float y) {
  if (out == nullptr) return -1;
  if (length > 0) memset(out, 0, sizeof(int32_t) * size_t(length));
  if (magnitude == nullptr) return -1;
  int32_t rect[4];
  if (kazfoPlacePatch(patchWidth, patchHeight, magnitude->width, magnitude->height, rect, x, y) != 0)
    return -1;
  const CoordTables& ct = Tables();
  // One table serves both axes: rows beyond it are not read.
  if (patchWidth == KAZFO_PATCH15) {
    rect[3] = std::min(rect[3], int32_t(KAZFO_PATCH15));
    kazfoTableHistogram(magnitude, orientation, rect, ct.side15, 5, cells, 8, length, out);
  } else if (patchWidth == KAZFO_PATCH24 || patchWidth == KAZFO_PATCH32) {
    rect[3] = std::min(rect[3], int32_t(KAZFO_PATCH32));
    kazfoTableHistogram(magnitude, orientation, rect, ct.side24, 16, cells, 8, length, out);
  }
  if (length > 0) kazfoNormalizeInt(out, length);
  return 0;
}

int32_t kazfoTableDescriptors(const float* points, int32_t n, int32_t patchWidth,
                              int32_t patchHeight, int32_t cells, int32_t length,
                              const OutlinePlane* magnitude, const OutlinePlane* orientation,
                              int32_t* out) {
  if (points == nullptr || magnitude == nullptr || orientation == nullptr || out == nullptr ||
      n < 1 || length < 0)
    return -1;
  for (int32_t i = 0; i < n; ++i)
    kazfoTableDescriptor(magnitude, orientation, patchWidth, patchHeight, cells, length,
                         out + size_t(i) * length, points[2 * i], points[2 * i + 1]);
  out[size_t(n) * length] = 32768;
  return 0;
}
