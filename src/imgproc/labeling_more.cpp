// labeling_more.cpp: equal-value region labelling, the region filters that rewrite a mask
// through a region table, and the two mask clean-up entries built on them.
//
// The equal-value scan follows the region labelling's passes (row 0, column 0, interior rows
// from x = 1, last column) with "same value" in place of "foreground"; every pixel gets a label.
#include "src/imgproc/kaz_labeling_more.h"

#include <stdint.h>
#include <string.h>

#include <algorithm>

#include "base/kaz_alloc.h"
#include "base/kaz_image.h"
#include "base/kaz_log.h"
#include "base/simd.h"
#include "src/imgproc/region_work.h"

namespace {

// Where the clean-up entries report a label image that could not be made.
const char kLabelingPath[] = "src/imgproc/kaz_labeling";
// These two numbers reach the code only as the line argument of MakeLabelImage, which prints them
// in its log message.
constexpr int32_t kFillHolesLine = 1978;
constexpr int32_t kRemoveLargeLine = 2043;

// One entry per possible provisional label, capped by the 16-bit label range (entry 0 unused).
constexpr int64_t kMaxEntries = 65535;

// Demands at least one pixel, which lets the labelling open a label for pixel (0, 0) without
// testing for an empty image.
bool MaskOk(const KAZ_IMAGE* m) {
  return m && m->data[0] && m->width >= 1 && m->height >= 1 && m->stride[0] >= m->width;
}

// Reads like without a null test, so callers run MaskOk on that image first. The even stride and
// even address keep every row aligned for uint16_t access.
bool LabelOk(const KAZ_IMAGE* l, const KAZ_IMAGE* like) {
  return l && l->format == 24 && l->data[0] && l->width == like->width &&
         l->height == like->height && l->stride[0] >= 2 * int64_t{l->width} &&
         (l->stride[0] & 1) == 0 && (reinterpret_cast<uintptr_t>(l->data[0]) & 1) == 0;
}

// An empty table passes without arrays, so callers must leave before reading them when regionCount
// is 0. Otherwise the map needs at least entry 0, which the filters write unconditionally.
bool TableOk(const kazRegionTable* t) {
  return t && (t->regionCount == 0 || (t->regions && t->labelMap && t->labelMapSize >= 1));
}

// y is 64-bit so that y * stride cannot overflow 32 bits on a large image.
uint8_t* MaskRow(const KAZ_IMAGE* m, int64_t y) { return m->data[0] + y * m->stride[0]; }
uint16_t* LabelRow(const KAZ_IMAGE* l, int64_t y) {
  return reinterpret_cast<uint16_t*>(l->data[0] + y * l->stride[0]);
}

// Working table of the equal-value labelling.
struct ValueWork : kazRegionWork {
  // Splits the last column into two classes, and gives a region opened at an interior pixel
  // matchesValue 0.
  uint8_t fill;
  // Gives a region matchesValue 1 when the pixel that opens it in row 0, column 0 or the last
  // column holds this value.
  uint8_t match;

  bool NewLabel(uint16_t* out, int32_t x, int32_t y, bool matches, int32_t neighbour) {
    // Labels run from 1 to cap - 1: a 2 x 2 image has cap 5 and labels 1..4, enough for every
    // pixel. Only images of more than 65534 pixels can fail here.
    if (next >= cap) return false;
    const int32_t n = next++;
    t[n] = {n, x, y, x, y, 1, matches ? 1 : 0, neighbour};
    *out = static_cast<uint16_t>(n);
    return true;
  }

  // The pixel takes root r of a union.
  kazRegion& Joined(uint16_t* out, int32_t r) {
    *out = static_cast<uint16_t>(r);
    kazRegion& e = t[r];
    // Union is given labels and no pixel, so the joining pixel has to add itself to the count.
    ++e.pixelCount;
    return e;
  }
};

inline void RaiseX(kazRegion& e, int32_t x) { e.maxX = std::max(e.maxX, x); }
inline void LowerX(kazRegion& e, int32_t x) { e.minX = std::min(e.minX, x); }
// No counterpart lowers minY: a pixel takes its label from its own row or the row above, so it
// never lies above the region's first row.
inline void RaiseY(kazRegion& e, int32_t y) { e.maxY = std::max(e.maxY, y); }

// Interior pixel 1 <= x <= width - 2 of row y >= 1: the region labelling's decision table with
// "same value as P" for "foreground".
bool DecideValue(ValueWork& w, const uint8_t* sp, const uint8_t* s, const uint16_t* lp,
                 uint16_t* l, int32_t x, int32_t y) {
  const uint8_t v = s[x];
  // In a mask of just two values no union is needed here: equal pixels beside the upper one were
  // joined to it in their own row, and an equal left pixel met it as its upper-right neighbour.
  if (sp[x] == v) {
    RaiseY(w.Copy(l + x, lp[x]), y);
    return true;
  }
  const bool ul = sp[x - 1] == v, left = s[x - 1] == v;
  // The upper-right pixel is the only one that can bring in a separate region, since the pixel
  // between it and the upper-left differs. Upper-left and left touch each other, so one union is
  // enough even when all three match.
  if (sp[x + 1] == v) {
    if (ul) {
      kazRegion& e = w.Joined(l + x, w.Union(lp[x + 1], lp[x - 1]));
      RaiseX(e, x);
      RaiseY(e, y);
    } else if (!left) {
      kazRegion& e = w.Copy(l + x, lp[x + 1]);
      // The region may have started at x + 1, so its left edge can move; its right edge already
      // lies beyond x.
      LowerX(e, x);
      RaiseY(e, y);
    } else {
      kazRegion& e = w.Joined(l + x, w.Union(lp[x + 1], l[x - 1]));
      RaiseX(e, x);
      LowerX(e, x);
      RaiseY(e, y);
    }
    return true;
  }
  if (ul) {
    kazRegion& e = w.Copy(l + x, lp[x - 1]);
    RaiseX(e, x);
    RaiseY(e, y);
    return true;
  }
  if (left) {
    // The left pixel is in this row, so the region's maxY has already reached y.
    RaiseX(w.Copy(l + x, l[x - 1]), x);
    return true;
  }
  // The left pixel has another value here, and its provisional label is kept as the neighbour,
  // which kazValueRegionsClean later uses to merge holes. In a mask holding only fill and a
  // different match, v != fill gives the same flag as a comparison with match.
  return w.NewLabel(l + x, x, y, v != w.fill, l[x - 1]);
}

inline bool AllZero8(const uint8_t* p) {
  return vget_lane_u64(vreinterpret_u64_u8(vld1_u8(p)), 0) == 0;
}

// Interior row y >= 1 of an image at least 2 pixels wide.
bool ValueRow(ValueWork& w, const uint8_t* sp, const uint8_t* s, const uint16_t* lp, uint16_t* l,
              int32_t width, int32_t y) {
  // Column 0 was labelled from the pixel above only; the upper-right neighbour joins it now.
  if (s[0] == sp[1] && sp[0] != s[0]) w.Union(lp[1], l[0]);
  int32_t x = 1;
  // A block starting at x ends at x + 7 <= width - 2, which leaves the last column to its own
  // rule. With width 32 the last possible start is 23, ending at 30.
  while (x < width - 8) {
    if (AllZero8(s + x) && AllZero8(sp + x)) {
      // Eight zeros above form one horizontal run, so a single label serves the whole block. The
      // run above already covers these columns, so only maxY and the count change.
      const uint16_t e = static_cast<uint16_t>(w.t[lp[x]].label);
      vst1q_u16(l + x, vdupq_n_u16(e));
      RaiseY(w.t[e], y);
      w.t[e].pixelCount += 8;
      x += 8;
      continue;
    }
    if (!DecideValue(w, sp, s, lp, l, x, y)) return false;
    ++x;
  }
  // Stopping at width - 2 keeps the read of sp[x + 1] inside the row.
  for (; x <= width - 2; ++x)
    if (!DecideValue(w, sp, s, lp, l, x, y)) return false;
  // Last column: only whether a pixel holds the fill value counts.
  x = width - 1;
  const bool cls = s[x] == w.fill;
  // With fill 0, a 9 below a 7 takes the 7's label, as both are merely non-fill. There is no
  // upper-right neighbour, hence no union.
  if ((sp[x] == w.fill) == cls) {
    RaiseY(w.Copy(l + x, lp[x]), y);
  } else if ((sp[x - 1] == w.fill) == cls) {
    kazRegion& e = w.Copy(l + x, lp[x - 1]);
    RaiseX(e, x);
    RaiseY(e, y);
  } else if ((s[x - 1] == w.fill) == cls) {
    RaiseX(w.Copy(l + x, l[x - 1]), x);
  } else {
    return w.NewLabel(l + x, x, y, s[x] == w.match, l[x - 1]);
  }
  return true;
}

// Writes the low byte of map[label] into every mask pixel of rows [row0, row1) whose label the
// map reaches.
void WriteRows(KAZ_IMAGE* mask, const KAZ_IMAGE* label, const uint16_t* map, int32_t size,
               int32_t row0, int32_t row1) {
  for (int64_t y = row0; y < row1; ++y) {
    uint8_t* m = MaskRow(mask, y);
    const uint16_t* l = LabelRow(label, y);
    for (int32_t x = 0; x < mask->width; ++x)
      if (l[x] < size) m[x] = static_cast<uint8_t>(map[l[x]]);
  }
}

// Entry p of the map by the region of its final label: removed(region) ? background : fill;
// entry 0 background.
template <typename Removed>
void DecideEntries(kazRegionTable* t, uint16_t background, uint16_t fill, Removed removed) {
  // The map is rewritten in place from final labels to output values, so it can serve one filter
  // only. With map {0, 1, 2, 1}, region 2 removed, background 0 and fill 255 it becomes {0, 255,
  // 0, 255}. The range test on f must come before removed(f), which indexes regions[f - 1].
  for (int32_t p = 1; p < t->labelMapSize; ++p) {
    const int32_t f = t->labelMap[p];
    t->labelMap[p] = f >= 1 && f <= t->regionCount && removed(f) ? background : fill;
  }
  t->labelMap[0] = background;
}

// Removed regions also carry the background value as their label.
template <typename Removed>
void MarkRemoved(kazRegionTable* t, uint16_t background, Removed removed) {
  // Region j carries final label j + 1. Removed regions stay in the array and regionCount does not
  // change.
  for (int32_t j = 0; j < t->regionCount; ++j)
    if (removed(j + 1)) t->regions[j].label = background;
}

// MaskOk must come first, because LabelOk reads the mask's size.
int32_t CheckFilter(const KAZ_IMAGE* mask, const KAZ_IMAGE* label, const kazRegionTable* t) {
  if (!MaskOk(mask) || !LabelOk(label, mask) || !TableOk(t)) return 3;
  return 0;
}

// Tests the bounding box only, so a thin cross or ring reaching all four edges passes as well.
// Callers keep the last region that does.
bool SpansImage(const kazRegion& r, const KAZ_IMAGE* label) {
  return r.minX == 0 && r.minY == 0 && r.maxX >= label->width - 1 && r.maxY >= label->height - 1;
}

// Makes the format-24 label image of the clean-up entries, or reports why it cannot.
bool MakeLabelImage(const KAZ_IMAGE* mask, KAZ_IMAGE* label, int32_t line) {
  *label = kazImageCreate(mask->width, mask->height, 24);
  if (!label->data[0] || label->width < 0 || label->height < 0 ||
      label->stride[0] < label->width) {
    KAZ_LOG_DBG("%s %d kazImage.data[0]=%p\n", kLabelingPath, line,
                static_cast<const void*>(label->data[0]));
    // A failed image is released here, so the caller frees the label image only after success.
    kazImageFree(label);
    return false;
  }
  return true;
}

}  // namespace

// Returns an empty table for unusable records, when memory is short or when provisional labels run
// out; in the last case the label image is left partly written. The caller releases a filled table
// with kazRegionTableFree.
kazRegionTable kazLabelValueRegions(const KAZ_IMAGE* src, uint8_t fill, uint8_t match,
                                    KAZ_IMAGE* label) {
  kazRegionTable result = {nullptr, 0, nullptr, 0};
  if (!MaskOk(src) || !LabelOk(label, src)) return result;
  const int32_t width = src->width, height = src->height;
  const int64_t pixels = int64_t{width} * height;
  ValueWork w;
  w.cap = static_cast<int32_t>(std::min(pixels + 1, kMaxEntries));
  w.next = 1;
  w.fill = fill;
  w.match = match;
  w.t = static_cast<kazRegion*>(iacMalloc(w.cap * int32_t{sizeof(kazRegion)}));
  if (!w.t) return result;

  // Repeats the fill byte in both halves of the 16-bit pixel: 1 gives 257, 255 gives 65535.
  const uint16_t prefill = static_cast<uint16_t>(fill * 257);
  for (int32_t y = 0; y < height; ++y)
    std::fill(LabelRow(label, y), LabelRow(label, y) + width, prefill);

  auto srcRow = [&](int64_t y) { return MaskRow(src, y); };
  bool ok = true;
  {
    const uint8_t* s = srcRow(0);
    uint16_t* l = LabelRow(label, 0);
    // Pixel (0, 0) has no earlier neighbour; the -1 makes the hole merging skip it.
    ok = w.NewLabel(l, 0, 0, s[0] == match, -1);
    for (int32_t x = 1; x < width && ok; ++x) {
      if (s[x] == s[x - 1])
        RaiseX(w.Copy(l + x, l[x - 1]), x);
      else
        ok = w.NewLabel(l + x, x, 0, s[x] == match, l[x - 1]);
    }
  }
  // Column 0 is compared with the pixel above only; ValueRow joins the upper-right one later.
  // Running this pass before the interior rows fixes the label numbering.
  for (int32_t y = 1; y < height && ok; ++y) {
    uint16_t* l = LabelRow(label, y);
    const uint16_t* lp = LabelRow(label, y - 1);
    if (srcRow(y)[0] == srcRow(y - 1)[0])
      RaiseY(w.Copy(l, lp[0]), y);
    else
      ok = w.NewLabel(l, 0, y, srcRow(y)[0] == match, lp[0]);
  }
  // ValueRow reads sp[1], so a one-column image must not reach it; the column pass has already
  // labelled it.
  for (int32_t y = 1; y < height && ok && width >= 2; ++y)
    ok = ValueRow(w, srcRow(y - 1), srcRow(y), LabelRow(label, y - 1), LabelRow(label, y), width,
                  y);
  // Regions keep their root entry's value fields: those of the first label opened for them.
  if (ok) result = kazRegionWorkFinish(nullptr, w, int64_t{fill} * 257 + 1);
  iacFree(w.t);
  return result;
}

int kazRegionsWriteRowsTask(const kazRegionsWriteTask* task) {
  WriteRows(task->mask, task->label, task->map, task->mapSize, task->row0, task->row1);
  return 0;
}

int32_t kazRegionsRemoveLarge(KAZ_IMAGE* mask, uint8_t background, uint16_t fill,
                              const KAZ_IMAGE* label, int32_t threshold, kazRegionTable* table) {
  if (int32_t st = CheckFilter(mask, label, table)) return st;
  if (table->regionCount == 0) return 0;
  // The comparison is strict: with threshold 100, a region of 100 pixels stays and one of 101
  // goes.
  auto large = [table, threshold](int32_t f) {
    return table->regions[f - 1].pixelCount > threshold;
  };
  DecideEntries(table, background, fill, large);
  MarkRemoved(table, background, large);
  WriteRows(mask, label, table->labelMap, table->labelMapSize, 0, mask->height);
  return 0;
}

int32_t kazRegionsRemoveSmallParallel(kazBaseVer_1_1_91_kazThreadPool* pool, KAZ_IMAGE* mask,
                                      uint8_t background, uint16_t fill, const KAZ_IMAGE* label,
                                      int32_t threshold, kazRegionTable* table,
                                      int32_t includeBorder) {
  if (int32_t st = CheckFilter(mask, label, table)) return st;
  if (table->regionCount == 0) return 0;
  const int32_t w = label->width, h = label->height;
  // With includeBorder 0, a region touching the image edge is kept whatever its size. In a
  // 10-pixel-wide image maxX 8 still counts as inside, 9 does not.
  auto small = [&](int32_t f) {
    const kazRegion& r = table->regions[f - 1];
    const bool inner = r.minX >= 1 && r.minY >= 1 && r.maxX < w - 1 && r.maxY < h - 1;
    return r.pixelCount < threshold && (includeBorder || inner);
  };
  DecideEntries(table, background, fill, small);
  MarkRemoved(table, background, small);
  if (!pool) {
    WriteRows(mask, label, table->labelMap, table->labelMapSize, 0, h);
    return 0;
  }
  // Rows split without gap or overlap: 10 rows over 4 tasks give 0-2, 2-5, 5-7 and 7-10, ends
  // excluded. More tasks than rows just yields empty ranges.
  const int64_t n = std::max(pool->kazGetParallelNum(), 1);
  pool->futures.clear();
  for (int64_t i = 0; i < n; ++i) {
    const kazRegionsWriteTask task = {mask, label, table->labelMap, table->labelMapSize,
                                      static_cast<int32_t>(h * i / n),
                                      static_cast<int32_t>(h * (i + 1) / n)};
    // The task is captured by value because the loop variable is gone before a worker may run it.
    // The images and the map behind its pointers must outlive the futures.
    pool->futures.push_back(pool->kazAddTask([task] { return kazRegionsWriteRowsTask(&task); }));
  }
  int32_t status = 0;
  // Waits for every task, so no worker still uses the caller's mask or map after the return.
  for (auto& f : pool->futures) status |= f.get();
  return status;
}

int32_t kazRegionsRemoveSmall(KAZ_IMAGE* mask, uint8_t background, uint16_t fill,
                              const KAZ_IMAGE* label, int32_t threshold, kazRegionTable* table) {
  if (!table) return 3;
  // The copy is shallow: regions and labelMap still point at the caller's arrays, so their entries
  // are rewritten for the caller too.
  kazRegionTable copy = *table;
  return kazRegionsRemoveSmallParallel(nullptr, mask, background, fill, label, threshold, &copy,
                                       1);
}

// Finds the non-matching region that spans the image, merges the other non-matching regions into
// their neighbours, then writes background for the frame and for small matching regions. Without a
// frame the mask stays as it is and the status is 0.
int32_t kazValueRegionsClean(KAZ_IMAGE* mask, uint8_t background, uint16_t fill,
                             const KAZ_IMAGE* label, kazRegionTable* table, int32_t threshold) {
  if (int32_t st = CheckFilter(mask, label, table)) return st;
  const int32_t n = table->regionCount;
  kazRegion* regions = table->regions;
  int32_t frame = -1;
  for (int32_t j = 0; j < n; ++j)
    if (regions[j].matchesValue == 0 && SpansImage(regions[j], label)) frame = j;
  if (frame < 0) return 0;

  // group[g]: the final label whose region g was merged into (g itself while it stands); a
  // merge moves every entry of g, so entries follow the chain to the standing region.
  auto* group = static_cast<int32_t*>(iacMalloc((n + 1) * 4));
  if (!group) return 5;
  for (int32_t g = 0; g <= n; ++g) group[g] = g;
  // Shortens chains while following them: with 3 -> 2 -> 1, find(3) relinks 3 straight to 1.
  auto find = [group](int32_t g) {
    while (group[g] != g) g = group[g] = group[group[g]];
    return g;
  };
  for (int32_t j = 0; j < n; ++j) {
    const kazRegion& r = regions[j];
    const int32_t nb = r.neighbourLabel;
    if (r.matchesValue != 0 || j == frame || nb < 1 || nb >= table->labelMapSize) continue;
    // neighbourLabel is a provisional label, so it goes through the map to a final one. This needs
    // the map still unfiltered, hence DecideEntries runs only after this loop.
    const int32_t orig = table->labelMap[nb];
    if (orig < 1 || orig > n) continue;
    const int32_t f = find(orig);
    // Region j + 1 is still its own root, as only its own turn relinks it, so linking it to a
    // different root cannot form a cycle.
    if (f == j + 1) continue;  // its neighbour already belongs to it
    // A 40-pixel ring around a 9-pixel hole now counts 49 and survives a threshold of 45. The
    // raised count stays in the caller's table.
    regions[f - 1].pixelCount += r.pixelCount;
    group[j + 1] = f;
  }
  // Small foreground regions (holes merged into them count) go, with what was merged into them.
  auto smallForeground = [&](int32_t g) {
    return regions[g - 1].matchesValue == 1 && regions[g - 1].pixelCount < threshold;
  };
  const int32_t frameLabel = frame + 1;
  DecideEntries(table, background, fill, [&](int32_t f) {
    const int32_t g = find(f);
    return g == frameLabel || smallForeground(g);
  });
  // Only small matching regions are marked; the frame and merged regions keep their label even
  // where their pixels become background.
  MarkRemoved(table, background, smallForeground);
  iacFree(group);
  WriteRows(mask, label, table->labelMap, table->labelMapSize, 0, mask->height);
  return 0;
}

int32_t kazRegionsFillHoles(KAZ_IMAGE* mask, uint8_t frameValue, uint8_t otherValue,
                            const KAZ_IMAGE* label, kazRegionTable* table) {
  if (int32_t st = CheckFilter(mask, label, table)) return st;
  int32_t frame = -1;
  for (int32_t j = 0; j < table->regionCount; ++j)
    if (SpansImage(table->regions[j], label)) frame = j;
  if (frame < 0) return 0;
  // Read from the region record, so the table must not have been through a filter that overwrote
  // region labels.
  const int32_t frameLabel = table->regions[frame].label;
  uint16_t* map = table->labelMap;
  for (int32_t p = 1; p < table->labelMapSize; ++p)
    map[p] = map[p] == frameLabel ? frameValue : otherValue;
  map[0] = otherValue;
  // The entry of the prefill value, when the map reaches it.
  const int32_t prefill = otherValue * 257;
  if (prefill < table->labelMapSize) map[prefill] = otherValue;
  WriteRows(mask, label, map, table->labelMapSize, 0, mask->height);
  return 0;
}

// Replaces provisional labels in place, so each row must be converted once only. With map {0, 1,
// 1, 2}, label 3 becomes 2, and a second pass would turn that into 1.
int32_t kazRegionTableApplyRows(uint16_t value, KAZ_IMAGE* label, kazRegionTable* table,
                                int32_t row0, int32_t row1) {
  if (!label || !TableOk(table) || label->format != 24 || !label->data[0] || label->width < 1 ||
      label->height < 1 || label->stride[0] < 2 * int64_t{label->width} ||
      (label->stride[0] & 1) != 0 || (reinterpret_cast<uintptr_t>(label->data[0]) & 1) != 0)
    return 3;
  if (row0 < 0 || row0 > row1 || row1 > label->height) return 3;
  if (table->regionCount == 0) return 0;
  uint16_t* map = table->labelMap;
  map[0] = value;
  for (int64_t y = row0; y < row1; ++y) {
    uint16_t* l = LabelRow(label, y);
    for (int32_t x = 0; x < label->width; ++x)
      if (l[x] < table->labelMapSize) l[x] = map[l[x]];
  }
  return 0;
}

int32_t kazRegionTableApply(uint16_t value, KAZ_IMAGE* label, kazRegionTable* table) {
  // A null label passes 0 as the end row here and is then answered with 3.
  return kazRegionTableApplyRows(value, label, table, 0, label ? label->height : 0);
}

int32_t kazMaskRemoveLargeRegions(KAZ_IMAGE* mask, uint8_t background, uint8_t fill,
                                  int32_t threshold) {
  if (!MaskOk(mask)) return 3;
  KAZ_IMAGE label;
  if (!MakeLabelImage(mask, &label, kRemoveLargeLine)) return 5;
  kazRegionTable table = kazLabelRegionsPool(nullptr, mask, background, &label);
  // An empty table from the labelling leaves the mask unchanged, and the entry still answers 0.
  kazRegionsRemoveLarge(mask, background, fill, &label, threshold, &table);
  kazRegionTableFree(&table);
  kazImageFree(&label);
  return 0;
}

int32_t kazMaskFillHolesRemoveSmall(KAZ_IMAGE* mask, uint8_t background, uint8_t foreground,
                                    int32_t threshold) {
  if (!MaskOk(mask)) return 3;
  KAZ_IMAGE label;
  if (!MakeLabelImage(mask, &label, kFillHolesLine)) return 5;
  // background and foreground serve twice: as the values that classify regions here and as the
  // values written back by the cleaning.
  kazRegionTable table = kazLabelValueRegions(mask, background, foreground, &label);
  const int32_t status =
      kazValueRegionsClean(mask, background, foreground, &label, &table, threshold);
  kazRegionTableFree(&table);
  kazImageFree(&label);
  // Only the out-of-memory status of the cleaning is passed on.
  return status == 5 ? 5 : 0;
}
