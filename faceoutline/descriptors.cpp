// descriptors.cpp: the gradient look-up tables, gradient planes, patch placement, the 128-value
// histograms and descriptors of the part cascades, their normalisation and the regression product.
// The row and dot-product kernels are in descriptors_simd.cpp (scalar twins in
// descriptors_ref.cpp); the 72-value descriptors and scores in patch_scores.cpp.
#include "faceoutline/descriptors.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <memory>

const int32_t kKazfoCellCentres[4] = {7, 23, 39, 55};
const int32_t kKazfoBinCentres[8] = {45, 135, 225, 315, 405, 495, 585, 675};

namespace {

constexpr double kPi = 3.14159265358979323846;

std::unique_ptr<KazfoGradientTables> BuildTables() {
  std::unique_ptr<KazfoGradientTables> t(new KazfoGradientTables);
  for (int32_t dy = 0; dy < 256; ++dy) {
    for (int32_t dx = 0; dx < 256; ++dx) {
      const double r = sqrt(double(dx * dx + dy * dy));
      t->magnitude[dx + 256 * dy] = uint16_t(floor(4.0 * r + 0.5));
      t->magnitudeUnit[dy + 256 * dx] = uint16_t(floor(r + 0.5));
    }
    for (int32_t dx = -255; dx <= 255; ++dx) {
      const double deg = (dx == 0 && dy == 0) ? 0.0 : atan2(double(dy), double(dx)) * 180.0 / kPi;
      t->orientation[(dx + 255) + 511 * dy] = uint16_t(floor(deg + 0.5));
    }
  }
  // Bins centred on 22.5 + 45 k: t = theta - 22.5 (mod 360) in half degrees.
  for (int32_t theta = 0; theta < 360; ++theta) {
    const int32_t t2 = (2 * theta - 45 + 720) % 720;
    const int32_t a = t2 / 90;
    t->binA[theta] = uint8_t(a);
    t->binB[theta] = uint8_t((a + 1) % 8);
    t->weightA[theta] = uint8_t(90 - (t2 - 90 * a));
  }
  return t;
}

bool PlaneOk(const OutlinePlane* p) {
  return p != nullptr && p->data != nullptr && p->width >= 1 && p->height >= 1;
}

}  // namespace

const KazfoGradientTables& kazfoGradientTables() {
  static const std::unique_ptr<KazfoGradientTables> tables = BuildTables();
  return *tables;
}

void kazfoGradientPlanes(const OutlinePlane* grey, OutlinePlane* magnitude,
                         OutlinePlane* orientation) {
  if (!PlaneOk(grey) || !PlaneOk(magnitude) || !PlaneOk(orientation)) return;
  const int32_t w = magnitude->width, h = magnitude->height;
  // The three planes share one size; a mismatch would read or write outside one of them.
  if (grey->width != w || grey->height != h || orientation->width != w ||
      orientation->height != h)
    return;
  int16_t* mag = magnitude->s16();
  int16_t* ori = orientation->s16();
  const size_t row = size_t(w);
  memset(mag, 0, row * sizeof(int16_t));
  memset(ori, 0, row * sizeof(int16_t));
  memset(mag + (h - 1) * row, 0, row * sizeof(int16_t));
  memset(ori + (h - 1) * row, 0, row * sizeof(int16_t));
  for (int32_t y = 0; y < h; ++y) {
    mag[y * row] = ori[y * row] = 0;
    mag[y * row + w - 1] = ori[y * row + w - 1] = 0;
  }
  if (h < 3) return;
  const uint8_t* g = grey->u8();
  for (int32_t y = 1; y < h - 1; ++y)
    kazfoGradientRow(g + (y - 1) * row, g + y * row, g + (y + 1) * row, mag + y * row,
                     ori + y * row, 1, w - 1);
}

int32_t kazfoPlacePatch(int32_t patchWidth, int32_t patchHeight, int32_t planeWidth,
                        int32_t planeHeight, int32_t rect[4], float x, float y) {
  if (rect == nullptr) return -1;
  if (!(x >= 0.0f && y >= 0.0f && x <= float(planeWidth - 1) && y <= float(planeHeight - 1)))
    return -1;
  const int32_t hx = (patchWidth - 1) / 2, hy = (patchHeight - 1) / 2;
  if (x - float(hx) < 1.0f || y - float(hy) < 1.0f || x + float(hx) > float(planeWidth - 2) ||
      y + float(hy) > float(planeHeight - 2))
    return -1;
  rect[0] = int32_t(x - float(hx));
  rect[1] = int32_t(y - float(hy));
  rect[2] = patchWidth;
  rect[3] = patchHeight;
  return 0;
}

namespace {

// The cells a patch coordinate feeds, with their tent weights (one or two per coordinate).
struct Taps {
  int32_t count;
  int32_t cell[2];
  int32_t weight[2];
};

// w(p, c) = max(0, 16 - |2p + 1 - (16c + 8)|) over cells 0..cells-1, in sixteenths.
template <int32_t Side>
struct TentTable {
  Taps taps[Side];
  TentTable() {
    for (int32_t p = 0; p < Side; ++p) {
      taps[p].count = 0;
      for (int32_t c = 0; c < Side / 8; ++c) {
        const int32_t w = 16 - std::abs(2 * p + 1 - (16 * c + 8));
        if (w > 0) {
          taps[p].cell[taps[p].count] = c;
          taps[p].weight[taps[p].count] = w;
          ++taps[p].count;
        }
      }
    }
  }
};

bool RectInside(const OutlinePlane* p, const int32_t rect[4], int32_t side) {
  return rect[0] >= 0 && rect[1] >= 0 && int64_t(rect[0]) + side <= p->width &&
         int64_t(rect[1]) + side <= p->height;
}

}  // namespace

// Histogram of a Side x Side patch with Side / 8 cells per axis into sums (cells^2 x 8).
template <int32_t Side>
static int32_t TentHistogram(const OutlinePlane* magnitude, const OutlinePlane* orientation,
                             const int32_t rect[4], uint32_t* sums) {
  static const TentTable<Side> tent;
  constexpr int32_t kCells = Side / 8;
  if (!PlaneOk(magnitude) || !PlaneOk(orientation) || sums == nullptr || rect == nullptr) return 1;
  if (!RectInside(magnitude, rect, Side) || !RectInside(orientation, rect, Side)) return 1;
  memset(sums, 0, sizeof(uint32_t) * kCells * kCells * 8);
  const KazfoGradientTables& t = kazfoGradientTables();
  for (int32_t y = 0; y < Side; ++y) {
    const int16_t* mrow = magnitude->s16() + size_t(rect[1] + y) * magnitude->width + rect[0];
    const int16_t* orow = orientation->s16() + size_t(rect[1] + y) * orientation->width + rect[0];
    const Taps& ty = tent.taps[y];
    for (int32_t x = 0; x < Side; ++x) {
      const uint32_t m = uint32_t(uint16_t(mrow[x]));
      if (m == 0) continue;
      int32_t theta = orow[x];
      theta = theta < 0 ? 0 : (theta > 359 ? 359 : theta);
      const uint32_t wa = t.weightA[theta], wb = 90 - wa;
      const int32_t a = t.binA[theta], b = t.binB[theta];
      const Taps& tx = tent.taps[x];
      for (int32_t i = 0; i < ty.count; ++i)
        for (int32_t j = 0; j < tx.count; ++j) {
          const uint32_t w = uint32_t(ty.weight[i] * tx.weight[j]) * m;
          uint32_t* cell = sums + (ty.cell[i] * kCells + tx.cell[j]) * 8;
          cell[a] += w * wa;
          cell[b] += w * wb;
        }
    }
  }
  return 0;
}

int32_t kazfoHistogram128(const OutlinePlane* magnitude, const OutlinePlane* orientation,
                          const int32_t rect[4], int32_t side, uint32_t sums[128]) {
  (void)side;  // the patch is 32 x 32 whatever the caller says
  return TentHistogram<32>(magnitude, orientation, rect, sums);
}

int32_t kazfoHistogram72(const OutlinePlane* magnitude, const OutlinePlane* orientation,
                         const int32_t rect[4], int32_t length, uint32_t* sums) {
  if (sums == nullptr) return 1;
  if (length > 0) memset(sums, 0, sizeof(uint32_t) * size_t(length));
  uint32_t local[72];
  const int32_t st = TentHistogram<24>(magnitude, orientation, rect, local);
  if (st != 0) return st;
  // The caller's array holds length sums.
  memcpy(sums, local, sizeof(uint32_t) * size_t(std::max(0, std::min(length, 72))));
  return 0;
}

void kazfoNormalizeSums(int16_t* out, const uint32_t* sums, int32_t length) {
  if (out == nullptr || sums == nullptr || length < 1 || length > 128) return;
  uint64_t s = 0;
  for (int32_t i = 0; i < length; ++i) s += uint64_t(sums[i]) * sums[i];
  // No gradient in the patch: the unit vector does not exist, the descriptor is zero.
  if (s == 0) {
    memset(out, 0, sizeof(int16_t) * size_t(length));
    return;
  }
  const double n = floor(sqrt(double(s)));
  const float r = 1.0f / float(n);
  float v[128];
  float q = 0.0f;
  for (int32_t i = 0; i < length; ++i) {
    v[i] = std::min(float(sums[i]) * r, 0.2f);
    q = fmaf(v[i], v[i], q);
  }
  const float k = 32768.0f / sqrtf(q);
  for (int32_t i = 0; i < length; ++i) out[i] = int16_t(int32_t(fmaf(v[i], k, 0.5f)));
}

int32_t kazfoDescriptor128(const OutlinePlane* magnitude, const OutlinePlane* orientation,
                           const int32_t* cellCentres1, const int32_t* cellCentres2,
                           const int32_t* binCentres, int16_t out[128], float x, float y) {
  (void)cellCentres1;
  (void)cellCentres2;
  (void)binCentres;
  if (out == nullptr) return 1;
  memset(out, 0, sizeof(int16_t) * 128);
  int32_t rect[4];
  if (kazfoPlacePatch(32, 32, KAZFO_CROP_SIDE, KAZFO_CROP_SIDE, rect, x, y) != 0) return -1;
  uint32_t sums[128];
  const int32_t st = kazfoHistogram128(magnitude, orientation, rect, 32, sums);
  if (st != 0) return st;
  kazfoNormalizeSums(out, sums, 128);
  return 0;
}

int32_t kazfoLandmarkDescriptors(const float* points, int32_t n, int32_t patchWidth,
                                 int32_t patchHeight, const int32_t* cellCentres1,
                                 const int32_t* cellCentres2, const int32_t* binCentres,
                                 int32_t cellsPerSide, int32_t length,
                                 const OutlinePlane* magnitude, const OutlinePlane* orientation,
                                 int16_t* out) {
  if (patchWidth != 32 || patchHeight != 32 || cellsPerSide != 4 || length != 128 || n < 0)
    return 2;
  if (magnitude == nullptr || orientation == nullptr || points == nullptr ||
      cellCentres1 == nullptr || cellCentres2 == nullptr || binCentres == nullptr ||
      out == nullptr)
    return 1;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t st = kazfoDescriptor128(magnitude, orientation, cellCentres1, cellCentres2,
                                          binCentres, out + size_t(i) * 128, points[2 * i],
                                          points[2 * i + 1]);
    if (st != 0 && st != -1) return st;
  }
  out[size_t(n) * 128] = KAZFO_DESC_BIAS;
  return 0;
}

int32_t kazfoRegressionProduct(const int16_t* matrix, const int16_t* vector, int32_t* out,
                               int32_t n, int32_t columns) {
  if (n < 1 || matrix == nullptr || vector == nullptr || out == nullptr) return 2;
  for (int32_t r = 0; r < 2 * n; ++r)
    out[r] = columns > 0 ? kazfoDotS16(matrix + size_t(r) * columns, vector, columns) : 0;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Variants that nothing on the capture path calls.

void kazfoGradientPlanesUnit(const OutlinePlane* grey, OutlinePlane* magnitude,
                             OutlinePlane* orientation) {
  if (!PlaneOk(grey) || !PlaneOk(magnitude) || !PlaneOk(orientation)) return;
  memset(magnitude->data, 0, sizeof(int16_t) * size_t(magnitude->width) * magnitude->height);
  memset(orientation->data, 0, sizeof(int16_t) * size_t(orientation->width) * orientation->height);
  // Interior of the region that all three planes cover, each read with its own row length.
  const int32_t w = std::min({grey->width, magnitude->width, orientation->width});
  const int32_t h = std::min({grey->height, magnitude->height, orientation->height});
  const KazfoGradientTables& t = kazfoGradientTables();
  const uint8_t* g = grey->u8();
  for (int32_t y = 1; y < h - 1; ++y) {
    const uint8_t* up = g + size_t(y - 1) * grey->width;
    const uint8_t* mid = g + size_t(y) * grey->width;
    const uint8_t* down = g + size_t(y + 1) * grey->width;
    int16_t* mag = magnitude->s16() + size_t(y) * magnitude->width;
    int16_t* ori = orientation->s16() + size_t(y) * orientation->width;
    for (int32_t x = 1; x < w - 1; ++x) {
      const int32_t dx = mid[x + 1] - mid[x - 1], dy = down[x] - up[x];
      const int32_t ax = std::abs(dx), ay = std::abs(dy);
      mag[x] = int16_t(t.magnitudeUnit[ay + 256 * ax]);
      const int32_t a = t.orientation[(dx + 255) + 511 * ay];
      ori[x] = int16_t((dy >= 0 || a == 0) ? a : 360 - a);
    }
  }
}

int32_t kazfoLandmarkDescriptors26(const float* points, const int32_t* cellCentres1,
                                   const int32_t* cellCentres2, const int32_t* binCentres,
                                   const OutlinePlane* magnitude, const OutlinePlane* orientation,
                                   int16_t* out) {
  if (points == nullptr || cellCentres1 == nullptr || cellCentres2 == nullptr ||
      binCentres == nullptr || magnitude == nullptr || orientation == nullptr || out == nullptr)
    return 2;
  constexpr int32_t kPoints = 26;
  for (int32_t i = 0; i < kPoints; ++i) {
    const int32_t st = kazfoDescriptor128(magnitude, orientation, cellCentres1, cellCentres2,
                                          binCentres, out + i * 128, points[2 * i],
                                          points[2 * i + 1]);
    if (st != 0 && st != -1) return st;
  }
  out[kPoints * 128] = KAZFO_DESC_BIAS;
  return 0;
}

int32_t kazfoNormalizeDescriptor(int16_t* out, const uint32_t* sums, int32_t length) {
  if (length < 1) return 0;
  if (length > 128 || out == nullptr || sums == nullptr) return 2;
  uint64_t s = 0;
  for (int32_t i = 0; i < length; ++i) s += uint64_t(sums[i]) * sums[i];
  if (s == 0) {
    memset(out, 0, sizeof(int16_t) * size_t(length));
    return 0;
  }
  // Four partial sums of squares, as the grouped form takes them.
  const float r = 1.0f / float(floor(sqrt(double(s))));
  float v[128];
  float q4[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  for (int32_t i = 0; i < length; ++i) {
    v[i] = std::min(float(sums[i]) * r, 0.2f);
    q4[i & 3] = fmaf(v[i], v[i], q4[i & 3]);
  }
  const float q = (q4[0] + q4[1]) + (q4[2] + q4[3]);
  const float k = 32768.0f / sqrtf(q);
  for (int32_t i = 0; i < length; ++i) out[i] = int16_t(int32_t(fmaf(v[i], k, 0.5f)));
  return 0;
}

int32_t kazfoMatVec(const int16_t* matrix, const int16_t* vector, int32_t* out, int32_t rows,
                    int32_t columns) {
  if (matrix == nullptr || vector == nullptr || out == nullptr) return 1;
  for (int32_t r = 0; r < rows; ++r)
    out[r] = columns > 0 ? kazfoDotS16(matrix + size_t(r) * columns, vector, columns) : 0;
  return 0;
}
