// subject_mask.cpp: subject box, the halves and quarters level maps, the subject-crop refinement
// and the subject rectangle in image coordinates.
#include "refocus/subject_mask.h"

#include <string.h>

#include <algorithm>

#include "base/simd.h"
#include "refocus/depth_refine.h"
#include "refocus/refocus_internal.h"
#include "refocus/stage_batch.h"

namespace {

inline uint8_t* RowOf(const Mat& m, int64_t y) { return m.data + y * m.step; }

// Truncating division; a division by zero gives 0.
inline int64_t Div(int64_t a, int64_t b) { return b == 0 ? 0 : a / b; }

int32_t OrientationOf(int32_t orientation, int32_t faceCount, const int32_t* rolls) {
  return faceCount >= 1 && rolls != nullptr ? rolls[0] : orientation;
}

// Writes every pixel of map's rows [row0, row1) from mask with apply(v, key(i)), i the index
// along the rows (rowsAxis) or the columns; apply(., k) is one rule of v for each key k. Along the
// rows the rule of a row is taken for all 256 values when the key changes (a run of rows shares
// it) and each pixel looks its value up.
template <class Key, class Apply>
void ApplyAlongAxis(Mat& map, const Mat& mask, bool rowsAxis, const Key& key, const Apply& apply,
                    int32_t row0, int32_t row1) {
  const int32_t rows = std::min({map.rows, mask.rows, row1}), cols = std::min(map.cols, mask.cols);
  uint8_t table[256];
  bool haveTable = false;
  int32_t tableKey = 0;
  for (int32_t y = std::max(row0, 0); y < rows; ++y) {
    const uint8_t* s = RowOf(mask, y);
    uint8_t* d = RowOf(map, y);
    if (rowsAxis) {
      const int32_t k = key(y);
      if (!haveTable || k != tableKey) {
        for (int32_t v = 0; v < 256; ++v) table[v] = apply(static_cast<uint8_t>(v), k);
        haveTable = true;
        tableKey = k;
      }
      for (int32_t x = 0; x < cols; ++x) d[x] = table[s[x]];
    } else {
      for (int32_t x = 0; x < cols; ++x) d[x] = apply(s[x], key(x));
    }
  }
}

bool Plane8(const Mat& m) { return m.data != nullptr && m.nChannels == 1 && m.depthBytes == 1; }

void CopyRect(const Mat& src, int32_t x0, int32_t y0, Mat& dst) {
  for (int32_t y = 0; y < dst.rows; ++y)
    memcpy(RowOf(dst, y), RowOf(src, y0 + y) + x0, static_cast<size_t>(dst.cols));
}

// Crop start and length along one axis (a multiple of 4 wide, anchored at the far border when the
// widened box reaches it).
void FitCrop(int32_t lo, int32_t hi, int32_t extent, int32_t* start, int32_t* length) {
  const int32_t s = (std::max(lo, 16) - 16) & ~1;
  const int32_t end = static_cast<int32_t>(std::min<int64_t>(int64_t{hi} + 16, extent));
  const int32_t n = (end - s) & ~3;
  *length = n;
  *start = int64_t{hi} + 16 < extent ? s : end - n;
}

}  // namespace

KAZ_RECT SubjectCropRect(KAZ_RECT box, int32_t cols, int32_t rows) {
  int32_t x0, y0, w, h;
  FitCrop(box.left, box.right, cols, &x0, &w);
  FitCrop(box.top, box.bottom, rows, &y0, &h);
  return {x0, y0, x0 + w, y0 + h};
}

KAZ_RECT MaskSubjectBox(Mat mask) {
  KAZ_RECT box = {0, 0, 0, 0};
  if (mask.data == nullptr) return box;
  // Whether any of the 16 bytes at p is below 200.
  auto blockHolds = [](const uint8_t* p) {
    const uint64x2_t below = vreinterpretq_u64_u8(vcltq_u8(vld1q_u8(p), vdupq_n_u8(200)));
    return (vgetq_lane_u64(below, 0) | vgetq_lane_u64(below, 1)) != 0;
  };
  auto rowHolds = [&](int32_t y) {
    const uint8_t* r = RowOf(mask, y);
    int32_t x = 0;
    for (; x + 16 <= mask.cols; x += 16)
      if (blockHolds(r + x)) return true;
    for (; x < mask.cols; ++x)
      if (r[x] < 200) return true;
    return false;
  };
  int32_t top = 0;
  while (top < mask.rows && !rowHolds(top)) ++top;
  if (top == mask.rows) return box;
  int32_t last = mask.rows - 1;
  while (!rowHolds(last)) --last;
  // The first and last columns holding such a value in rows top..last, row by row (the plane is
  // read along its rows): each row only looks left of the leftmost column found so far and right
  // of the rightmost. Whole blocks of 16 are skipped while none holds one; the first block that
  // does, and the rest short of a block, are searched byte by byte.
  int32_t left = mask.cols, right = -1;
  for (int32_t y = top; y <= last; ++y) {
    const uint8_t* r = RowOf(mask, y);
    int32_t x = 0;
    while (x + 16 <= left && !blockHolds(r + x)) x += 16;
    for (; x < left; ++x)
      if (r[x] < 200) {
        left = x;
        break;
      }
    int32_t end = mask.cols;
    while (end - 16 > right && !blockHolds(r + end - 16)) end -= 16;
    for (x = end - 1; x > right; --x)
      if (r[x] < 200) {
        right = x;
        break;
      }
  }
  box.top = top;
  box.bottom = last + 1;
  box.left = left;
  box.right = right + 1;
  return box;
}

uint8_t MaskLevelScale(int32_t v, int32_t level) {
  const int64_t p = int64_t{v} * level;
  return static_cast<uint8_t>(p > 65279 ? 255 : p / 255);
}

uint8_t MaskLevelFull(int32_t v, int32_t level) {
  if (v == 255) return static_cast<uint8_t>(level);
  if (v == 0) return 0;
  return MaskLevelScale(v, level);
}

uint8_t MaskLevelCapped(int32_t v, int32_t level, uint8_t cap) {
  if (v == 255) return cap;
  if (v == 128) return 2;
  if (v == 0) return 0;
  return std::min(MaskLevelScale(v, level), cap);
}

void MaskToLevelMapHalves(Mat& map, Mat& mask, int32_t level, int32_t orientation,
                          int32_t faceCount, const int32_t* rolls, float faceAreaRatio,
                          int32_t row0, int32_t row1) {
  if (map.data == nullptr || mask.data == nullptr) return;
  const KAZ_RECT box = MaskSubjectBox(mask);
  const int32_t o = OrientationOf(orientation, faceCount, rolls);
  const int32_t L = level;
  int32_t h = L >> 1;
  const bool rowsAxis = o == 0 || o == 180;
  // Orientations 0 and 90 ramp down from mid toward the box's far edge; the others ramp up from
  // the box's near edge toward mid.
  const bool forward = o == 0 || o == 90;
  const int32_t extent = rowsAxis ? mask.rows : mask.cols;
  const int32_t mid = extent >> 1;
  int32_t edge;
  bool onBorder;
  if (o == 0) {
    edge = box.bottom;
    onBorder = box.bottom == mask.rows;
  } else if (o == 180) {
    edge = box.top;
    onBorder = box.top == 0;
  } else if (o == 90) {
    edge = box.right;
    onBorder = box.right == mask.cols;
  } else {
    edge = box.left;
    onBorder = box.left == 0;
  }
  if (faceAreaRatio <= 0.02f) h = onBorder ? 2 : 0;
  const int64_t steps = int64_t{L} - h;
  const int64_t extentToEdge = forward ? int64_t{edge} - mid : int64_t{mid} - edge;
  const int64_t span = Div(extentToEdge + steps - 1, steps);
  enum { kFull, kRamp, kZero };
  // Where regions overlap, 0 and 90 let the zero side win, the others the full side.
  auto region = [&](int32_t i) {
    if (forward) return i >= edge ? kZero : (i >= mid ? kRamp : kFull);
    return i >= mid ? kFull : (i < edge ? kZero : kRamp);
  };
  // The key of an index: its ramp cap (0..255), or kFullKey or kZeroKey.
  constexpr int32_t kFullKey = -1, kZeroKey = -2;
  auto key = [&](int32_t i) -> int32_t {
    switch (region(i)) {
      case kFull:
        return kFullKey;
      case kRamp: {
        const int64_t x = Div(forward ? i - mid : i - edge, span);
        const int64_t cap = forward ? L - 1 - x : h + x;
        return static_cast<int32_t>(cap & 255);
      }
      default:
        return kZeroKey;
    }
  };
  auto apply = [&](uint8_t v, int32_t k) -> uint8_t {
    if (k == kFullKey) return MaskLevelFull(v, L);
    if (k == kZeroKey) return 0;
    return MaskLevelCapped(v, L, static_cast<uint8_t>(k));
  };
  ApplyAlongAxis(map, mask, rowsAxis, key, apply, row0, row1);
  if (rowsAxis) {
    // Zero rows are cleared over the whole row step.
    for (int32_t y = std::max(row0, 0); y < std::min(map.rows, row1); ++y)
      if (region(y) == kZero) memset(RowOf(map, y), 0, static_cast<size_t>(map.step));
  }
}

void MaskToLevelMapQuarters(Mat& map, Mat& mask, int32_t level, int32_t orientation,
                            int32_t faceCount, const int32_t* rolls, int32_t row0,
                            int32_t row1) {
  if (map.data == nullptr || mask.data == nullptr) return;
  const KAZ_RECT box = MaskSubjectBox(mask);
  const int32_t o = OrientationOf(orientation, faceCount, rolls);
  const int32_t L = level;
  const int32_t s = L < 8 ? 1 : 3;
  const int32_t n = L - s - 2;
  const bool rowsAxis = o == 0 || o == 180;
  const bool forward = o == 0 || o == 90;
  const int32_t extent = rowsAxis ? mask.rows : mask.cols;
  const int32_t q = extent >> 2, m = extent >> 1, t = static_cast<int32_t>(3 * int64_t{extent} / 4);
  const uint8_t capL = static_cast<uint8_t>(L);
  // The key of an index is its cap.
  auto capped = [&](uint8_t v, int32_t cap) {
    return MaskLevelCapped(v, L, static_cast<uint8_t>(cap));
  };
  if (forward) {
    const int32_t e = std::min(rowsAxis ? box.top : box.left, q);
    const int64_t span = Div(int64_t{m} - e + n - 1, n);
    ApplyAlongAxis(map, mask, rowsAxis, [&](int32_t i) -> int32_t {
      uint8_t cap;
      if (i < e) {
        cap = capL;
      } else if (i < m) {
        cap = n >= 1 ? static_cast<uint8_t>((L - 1 - Div(i - e, span)) & 255) : capL;
      } else {
        cap = static_cast<uint8_t>(i < t ? s + 1 : s);
      }
      return cap;
    }, capped, row0, row1);
  } else {
    const int32_t e = std::max(rowsAxis ? box.bottom : box.right, t);
    const int64_t span = Div(int64_t{e} - m + n - 1, n);
    ApplyAlongAxis(map, mask, rowsAxis, [&](int32_t i) -> int32_t {
      uint8_t cap;
      if (i < q) {
        cap = static_cast<uint8_t>(s);
      } else if (i < m) {
        cap = static_cast<uint8_t>(s + 1);
      } else if (i < e) {
        cap = n >= 1 ? static_cast<uint8_t>((s + 2 + Div(i - m, span)) & 255) : capL;
      } else {
        cap = capL;
      }
      return cap;
    }, capped, row0, row1);
  }
}

int32_t RefineSubjectCrop(kazBaseVer_1_1_91_kazThreadPool* pool, Mat depth, Mat refined, Mat out,
                          Mat y, Mat u, Mat v, int32_t faceCount, int32_t depthWidth) {
  auto same = [&](const Mat& p) { return p.rows == depth.rows && p.cols == depth.cols; };
  if (!Plane8(depth) || !Plane8(refined) || !Plane8(y) || !Plane8(u) || !Plane8(v) ||
      out.data == nullptr || !same(y) || !same(u) || !same(v) || refined.rows < depth.rows ||
      refined.cols < depth.cols) {
    return kRefocusInvalid;
  }
  const KAZ_RECT box = MaskSubjectBox(depth);
  if (box.right <= box.left || box.bottom <= box.top) {
    CopyPlaneRows(refined.data, depth.data, refined.step, depth.step, depth.cols, depth.rows);
    return ResizeGrayOnPool(pool, refined, out);
  }
  if (box.left == 0 && box.top == 0 && box.right == depth.cols && box.bottom == depth.rows) {
    return JoinBilateralfilter_BGR_Down4(pool, depth, refined, out, y, u, v, faceCount, depthWidth,
                                         false);
  }
  const KAZ_RECT rect = SubjectCropRect(box, depth.cols, depth.rows);
  const int32_t x0 = rect.left, y0 = rect.top, w = rect.right - rect.left,
                h = rect.bottom - rect.top;
  Mat cd(h, w, depth.typeCode), cy(h, w, y.typeCode), cu(h, w, u.typeCode), cv(h, w, v.typeCode);
  Mat cr(h, w, refined.typeCode), co(2 * h, 2 * w, out.typeCode);
  if (!cd.data || !cy.data || !cu.data || !cv.data || !cr.data || !co.data) return kRefocusNoMemory;
  CopyRect(depth, x0, y0, cd);
  CopyRect(y, x0, y0, cy);
  CopyRect(u, x0, y0, cu);
  CopyRect(v, x0, y0, cv);
  int32_t st =
      JoinBilateralfilter_BGR_Down4(pool, cd, cr, co, cy, cu, cv, faceCount, depthWidth, false);
  if (st != 0) return st;
  // The crop's levels settled (512 depth maps) and refined filled with 255, each band of the pool
  // taking its own rows of both planes.
  st = RunPoolBatch(pool, [&](int32_t i, int32_t n) -> int32_t {
    if (depthWidth == 512) {
      for (int32_t r = BatchBandStart(cr.rows, i, n); r < BatchBandStart(cr.rows, i + 1, n); ++r) {
        uint8_t* p = RowOf(cr, r);
        for (int32_t x = 0; x < cr.cols; ++x) {
          if (p[x] >= 1 && p[x] <= 14)
            p[x] = 0;
          else if (p[x] >= 15 && p[x] <= 254)
            p[x] = 255;
        }
      }
    }
    for (int32_t r = BatchBandStart(refined.rows, i, n); r < BatchBandStart(refined.rows, i + 1, n);
         ++r)
      memset(RowOf(refined, r), 255, refined.cols);
    return 0;
  });
  if (st != 0) return st;
  st = MatBoxBlurToRect(cr, refined, &rect, 2, 0, h);
  if (st != 0) return st;
  return ResizeGrayOnPool(pool, refined, out);
}

int32_t SubjectRectFromMask(KAZ_RECT* rect, int32_t* count, const KAZ_IMAGE* image,
                            const KAZ_IMAGE* mask) {
  if (rect == nullptr || count == nullptr || image == nullptr || mask == nullptr ||
      mask->data[0] == nullptr || mask->width < 0 || mask->height < 0 ||
      (mask->height > 1 && mask->stride[0] < mask->width)) {
    return kRefocusInvalid;
  }
  const int32_t w = mask->width, h = mask->height;
  auto at = [&](int32_t yy, int32_t xx) {
    return mask->data[0][static_cast<ptrdiff_t>(yy) * mask->stride[0] + xx];
  };
  int32_t top = -1, bottom = -1, left = -1, right = -1;
  for (int32_t yy = 0; yy < h; ++yy) {
    for (int32_t xx = 0; xx < w; ++xx) {
      if (at(yy, xx) >= 129) continue;
      if (top < 0) top = yy;
      bottom = yy;
      if (left < 0 || xx < left) left = xx;
      if (xx > right) right = xx;
    }
  }
  // Without such a value the box is the whole mask.
  const int32_t t = top < 0 ? 0 : top, l = left < 0 ? 0 : left;
  const int32_t b = top < 0 ? h : bottom + 1, r = top < 0 ? w : right + 1;
  int64_t found = 0;
  for (int32_t yy = t; yy < b; ++yy)
    for (int32_t xx = l; xx < r; ++xx) found += at(yy, xx) <= 128;
  const int64_t W = image->width, H = image->height;
  const int64_t total = found * Div(W * H, int64_t{w} * h);
  *count = static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
  rect->left = static_cast<int32_t>(std::max<int64_t>(0, (Div(l * W, w) - 128) & ~int64_t{3}));
  rect->top = static_cast<int32_t>(std::max<int64_t>(0, (Div(t * H, h) - 128) & ~int64_t{3}));
  rect->right = static_cast<int32_t>(std::min<int64_t>(W, (Div(r * W, w) + 128) & ~int64_t{3}));
  rect->bottom = static_cast<int32_t>(std::min<int64_t>(H, (Div(b * H, h) + 128) & ~int64_t{3}));
  return kRefocusOk;
}
