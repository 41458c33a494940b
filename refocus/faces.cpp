// faces.cpp: face normalisation of the back-camera entries and the per-face body rectangles.
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "refocus/refocus_internal.h"

namespace {

// Nearest right angle of a roll in 0..359.
int32_t SnapRoll(int32_t roll) {
  if (roll < 45) return 0;
  if (roll < 135) return 90;
  if (roll < 225) return 180;
  if (roll < 315) return 270;
  return 0;
}

int32_t ClampCoord(int32_t v, int32_t bound) {
  if (v < 0) return 0;
  return v > bound ? bound : v;
}

}  // namespace

void NormalizeFaces(int32_t* count, int32_t* rolls, KAZ_RECT* rects, int32_t width,
                    int32_t height) {
  if (count == nullptr || rolls == nullptr || rects == nullptr) return;
  const int32_t n = *count;
  if (n < 1) return;
  int32_t c = n;
  // Backwards, so that every entry that moves down has been processed already.
  for (int32_t i = n - 1; i >= 0; --i) {
    bool keep = false;
    if (rolls[i] >= 0 && rolls[i] <= 359) {
      rolls[i] = SnapRoll(rolls[i]);
      KAZ_RECT& r = rects[i];
      r.left = ClampCoord(r.left, width);
      r.right = ClampCoord(r.right, width);
      r.top = ClampCoord(r.top, height);
      r.bottom = ClampCoord(r.bottom, height);
      keep = r.right > r.left && r.bottom > r.top;
    }
    if (keep) continue;
    if (i < c - 1) {
      memmove(rolls + i, rolls + i + 1, sizeof(int32_t) * static_cast<size_t>(c - 1 - i));
      memmove(rects + i, rects + i + 1, sizeof(KAZ_RECT) * static_cast<size_t>(c - 1 - i));
    }
    rolls[c - 1] = 0;
    rects[c - 1] = KAZ_RECT{0, 0, 0, 0};
    --c;
  }
  if (c != n) *count = c;
}

void BodyRectsFromFaces(KAZ_RECT* outRects, int32_t width, int32_t height, int32_t faceCount,
                        const int32_t* rolls, const KAZ_RECT* rects) {
  if (faceCount < 1 || outRects == nullptr || rolls == nullptr || rects == nullptr) return;
  const size_t bytesRolls = sizeof(int32_t) * static_cast<size_t>(faceCount);
  const size_t bytesRects = sizeof(KAZ_RECT) * static_cast<size_t>(faceCount);
  int32_t* r = static_cast<int32_t*>(malloc(bytesRolls));
  KAZ_RECT* f = static_cast<KAZ_RECT*>(malloc(bytesRects));
  if (r != nullptr && f != nullptr) {
    memcpy(r, rolls, bytesRolls);
    memcpy(f, rects, bytesRects);
    int32_t n = faceCount;
    NormalizeFaces(&n, r, f, width, height);
    for (int32_t i = 0; i < n; ++i) {
      // Normalised coordinates lie in 0..width / 0..height, so these fit easily in 64 bits.
      const int64_t l = f[i].left, t = f[i].top, rt = f[i].right, b = f[i].bottom;
      const int64_t sw = 3 * (rt - l) / 2, sh = 3 * (b - t) / 2;
      const int64_t dx = sw / (n + 2), dy = sh / (n + 2);
      int64_t o[4];
      switch (r[i]) {
        case 0:
          o[0] = std::max<int64_t>(l - dx, 0), o[1] = std::max<int64_t>(t - sh, 0);
          o[2] = std::min<int64_t>(rt + dx, width), o[3] = (t + b) >> 1;
          break;
        case 90:
          o[0] = std::max<int64_t>(l - sw, 0), o[1] = std::max<int64_t>(t - dy, 0);
          o[2] = (l + rt) >> 1, o[3] = std::min<int64_t>(b + dy, height);
          break;
        case 180:
          o[0] = std::max<int64_t>(l - dx, 0), o[1] = (t + b) >> 1;
          o[2] = std::min<int64_t>(rt + dx, width), o[3] = std::min<int64_t>(b + sh, height);
          break;
        default:  // 270
          o[0] = (l + rt) >> 1, o[1] = std::max<int64_t>(t - dy, 0);
          o[2] = std::min<int64_t>(rt + sw, width), o[3] = std::min<int64_t>(b + dy, height);
          break;
      }
      outRects[i] = KAZ_RECT{static_cast<int32_t>(o[0] & ~int64_t{3}),
                             static_cast<int32_t>(o[1] & ~int64_t{3}),
                             static_cast<int32_t>(o[2] & ~int64_t{3}),
                             static_cast<int32_t>(o[3] & ~int64_t{3})};
    }
  }
  free(r);
  free(f);
}
