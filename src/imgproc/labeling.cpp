// labeling.cpp: region labelling in one raster pass with union-find over provisional labels, then
// finalisation into consecutive final labels, boxes and pixel counts.
//
// Passes: row 0, then column 0, then the interior rows from x = 1 (this order fixes the numbering).
// Interior rows skip 8 background pixels at once, fill runs of 8-pixel blocks that are foreground
// in both rows from the row above with one bulk count, and otherwise use the decision table of the
// four earlier neighbours. Copies take one parent step, not the root; counts are summed per root at
// the end, so provisional labels differ from a pixel-by-pixel scan but final results do not.
#include <string.h>

#include <algorithm>

#include "base/simd.h"
#include "src/imgproc/kaz_labeling.h"
#include "src/imgproc/region_work.h"

namespace {

// Working table size: one entry per possible provisional label, capped by the 16-bit label range
// (entry 0 is the background). With fewer than 65535 pixels the table can hold a label for every
// pixel, so only the label range can run out.
const int64_t kMaxEntries = 65535;

struct Work : kazRegionWork {
  // False when the new label would not fit the table.
  bool NewLabel(uint16_t* out, int32_t x, int32_t y) {
    if (next >= cap) return false;
    const int32_t n = next++;
    kazRegion& e = t[n];
    e.label = n;
    e.minX = e.maxX = x;
    e.minY = e.maxY = y;
    e.pixelCount = 1;
    *out = static_cast<uint16_t>(n);
    return true;
  }
};

inline void RaiseX(kazRegion& e, int32_t x) { e.maxX = std::max(e.maxX, x); }
inline void LowerX(kazRegion& e, int32_t x) { e.minX = std::min(e.minX, x); }
inline void RaiseY(kazRegion& e, int32_t y) { e.maxY = std::max(e.maxY, y); }

// Eight pixels from p on, all equal to bg / none equal to bg.
inline bool AllBackground8(const uint8_t* p, uint8x8_t bg) {
  const uint8x8_t ne = vmvn_u8(vceq_u8(vld1_u8(p), bg));
  return vget_lane_u64(vreinterpret_u64_u8(ne), 0) == 0;
}
inline bool AllForeground8(const uint8_t* a, const uint8_t* b, uint8x8_t bg) {
  const uint8x8_t eq = vorr_u8(vceq_u8(vld1_u8(a), bg), vceq_u8(vld1_u8(b), bg));
  return vget_lane_u64(vreinterpret_u64_u8(eq), 0) == 0;
}

inline void Fill8(uint16_t* p, uint16_t v) { vst1q_u16(p, vdupq_n_u16(v)); }

// Decision for a foreground pixel x (1 <= x <= width - 2) of an interior row; sp/lp are the source
// and label rows above, s/l the current ones.
inline bool DecidePixel(Work& w, const uint8_t* sp, const uint8_t* s, const uint16_t* lp,
                        uint16_t* l, int32_t x, int32_t y, uint8_t bg) {
  if (sp[x] != bg) {
    RaiseY(w.Copy(l + x, lp[x]), y);
    return true;
  }
  const bool ul = sp[x - 1] != bg;
  if (sp[x + 1] != bg) {
    if (ul) {
      const int32_t r = w.Union(lp[x + 1], lp[x - 1]);
      l[x] = static_cast<uint16_t>(r);
      kazRegion& e = w.t[r];
      RaiseX(e, x);
      RaiseY(e, y);
      ++e.pixelCount;
    } else if (s[x - 1] == bg) {
      kazRegion& e = w.Copy(l + x, lp[x + 1]);
      LowerX(e, x);
      RaiseY(e, y);
    } else {
      const int32_t r = w.Union(lp[x + 1], l[x - 1]);
      l[x] = static_cast<uint16_t>(r);
      kazRegion& e = w.t[r];
      RaiseX(e, x);
      LowerX(e, x);
      RaiseY(e, y);
      ++e.pixelCount;
    }
    return true;
  }
  if (ul) {
    kazRegion& e = w.Copy(l + x, lp[x - 1]);
    RaiseX(e, x);
    RaiseY(e, y);
    return true;
  }
  if (s[x - 1] != bg) {
    RaiseX(w.Copy(l + x, l[x - 1]), x);
    return true;
  }
  return w.NewLabel(l + x, x, y);
}

// One interior row y >= 1 of an image at least 2 pixels wide.
bool LabelInteriorRow(Work& w, const uint8_t* sp, const uint8_t* s, const uint16_t* lp, uint16_t* l,
                      int32_t width, int32_t y, uint8_t bg) {
  // Column 0 was labelled from the pixel above only; its upper-right neighbour is labelled now.
  if (s[0] != bg && sp[0] == bg && sp[1] != bg) w.Union(lp[1], l[0]);

  const uint8x8_t bgv = vdup_n_u8(bg);
  const int32_t fastEnd = width - 8;
  int32_t x = 1;
  while (x < fastEnd) {
    if (AllBackground8(s + x, bgv)) {
      x += 8;
      continue;
    }
    if (s[x] == bg) {
      ++x;
      continue;
    }
    int32_t m = 0;
    for (int32_t b = x; b < fastEnd && AllForeground8(s + b, sp + b, bgv); b += 8) ++m;
    if (m >= 2) {
      for (int32_t j = 0; j < m - 1; ++j) {
        const int32_t b = x + 8 * j;
        Fill8(l + b, static_cast<uint16_t>(w.t[lp[b]].label));
      }
      kazRegion& e = w.t[w.t[lp[x]].label];
      RaiseY(e, y);
      e.pixelCount += 8 * (m - 1);
      x += 8 * (m - 1);
    }
    if (!DecidePixel(w, sp, s, lp, l, x, y, bg)) return false;
    ++x;
  }
  for (; x <= width - 2; ++x) {
    if (s[x] != bg && !DecidePixel(w, sp, s, lp, l, x, y, bg)) return false;
  }
  x = width - 1;
  if (s[x] != bg) {
    if (sp[x] != bg) {
      RaiseY(w.Copy(l + x, lp[x]), y);
    } else if (sp[x - 1] != bg) {
      kazRegion& e = w.Copy(l + x, lp[x - 1]);
      RaiseX(e, x);
      RaiseY(e, y);
    } else if (s[x - 1] != bg) {
      RaiseX(w.Copy(l + x, l[x - 1]), x);
    } else if (!w.NewLabel(l + x, x, y)) {
      return false;
    }
  }
  return true;
}

bool RecordsUsable(const KAZ_IMAGE* src, const KAZ_IMAGE* label) {
  if (!src || !label || !src->data[0] || !label->data[0]) return false;
  if (label->format != 24 || src->width != label->width || src->height != label->height) {
    return false;
  }
  if (src->width < 0 || src->height < 0) return false;
  // Rows must not overlap, and 16-bit label rows must stay aligned.
  if (src->stride[0] < src->width || label->stride[0] < 2 * static_cast<int64_t>(label->width) ||
      (label->stride[0] & 1) != 0) {
    return false;
  }
  return true;
}

}  // namespace

kazRegionTable kazLabelRegionsPool(kazMemPool* pool, const KAZ_IMAGE* src, uint8_t background,
                                   KAZ_IMAGE* label) {
  kazRegionTable result = {nullptr, 0, nullptr, 0};
  if (!RecordsUsable(src, label)) return result;
  const int32_t width = src->width;
  const int32_t height = src->height;
  const int64_t pixels = static_cast<int64_t>(width) * height;

  Work w;
  w.cap = static_cast<int32_t>(std::min(pixels + 1, kMaxEntries));
  w.next = 1;
  w.t = static_cast<kazRegion*>(
      kazMemPoolAlloc(pool, static_cast<int32_t>(w.cap * sizeof(kazRegion))));
  if (!w.t) return result;

  auto srcRow = [&](int64_t y) { return src->data[0] + y * src->stride[0]; };
  auto labRow = [&](int64_t y) {
    return reinterpret_cast<uint16_t*>(label->data[0] + y * label->stride[0]);
  };
  for (int32_t y = 0; y < height; ++y) memset(labRow(y), 0, 2 * static_cast<size_t>(width));

  bool ok = true;
  if (height > 0) {
    const uint8_t* s = srcRow(0);
    uint16_t* l = labRow(0);
    for (int32_t x = 0; x < width && ok; ++x) {
      if (s[x] == background) continue;
      if (x == 0 || s[x - 1] == background) {
        ok = w.NewLabel(l + x, x, 0);
      } else {
        RaiseX(w.Copy(l + x, l[x - 1]), x);
      }
    }
  }
  if (width > 0) {
    for (int32_t y = 1; y < height && ok; ++y) {
      if (srcRow(y)[0] == background) continue;
      uint16_t* l = labRow(y);
      if (srcRow(y - 1)[0] == background) {
        ok = w.NewLabel(l, 0, y);
      } else {
        RaiseY(w.Copy(l, labRow(y - 1)[0]), y);
      }
    }
  }
  // A single column is fully labelled by the column pass.
  for (int32_t y = 1; y < height && ok && width >= 2; ++y) {
    ok = LabelInteriorRow(w, srcRow(y - 1), srcRow(y), labRow(y - 1), labRow(y), width, y,
                          background);
  }
  if (!ok) {
    kazMemPoolFree(pool, w.t);
    return result;
  }

  result = kazRegionWorkFinish(pool, w, 1);
  kazMemPoolFree(pool, w.t);
  for (int32_t j = 0; j < result.regionCount; ++j) {
    result.regions[j].matchesValue = 0;
    result.regions[j].neighbourLabel = 0;
  }
  return result;
}

kazRegionTable kazLabelRegions(const KAZ_IMAGE* src, uint8_t background, KAZ_IMAGE* label) {
  return kazLabelRegionsPool(nullptr, src, background, label);
}

int32_t kazRegionTableFreePool(kazMemPool* pool, kazRegionTable* table) {
  if (!table) return 3;
  if (table->labelMap) kazMemPoolFree(pool, table->labelMap);
  table->labelMap = nullptr;
  table->labelMapSize = 0;
  if (table->regions) kazMemPoolFree(pool, table->regions);
  table->regions = nullptr;
  table->regionCount = 0;
  return 0;
}

int32_t kazRegionTableFree(kazRegionTable* table) { return kazRegionTableFreePool(nullptr, table); }
