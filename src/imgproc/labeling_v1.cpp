// labeling_v1.cpp: 4- and 8-connectivity labelling into 16-bit label images: the raster scans
// (16-byte zero skips, one decision per run of eight 255 pixels), flattening of the union-find
// table into final labels with counts and boxes, removal by size and row relabelling.
//
// Every row but the first starts with column 0, then takes chunks of 16 pixels from x = 1, then
// the rest one by one. Pixels that take a label add to that label's count and box; counts and
// boxes move to the roots only when the table is flattened.
#include "src/imgproc/kaz_labeling_v1.h"

#include <stdint.h>
#include <string.h>

#include <algorithm>

#include "base/kaz_alloc.h"
#include "base/simd.h"
#include "src/imgproc/labeling_internal.h"

namespace {

template <bool k8, bool kBoxes>
class Scan {
 public:
  Scan(kazLabelingState* st, int32_t width)
      : st_(st), parent_(st->parent), counts_(st->counts), boxes_(st->boxes), w_(width) {}

  // False when the labels ran out.
  bool Row0(const uint8_t* s, uint16_t* l) {
    for (int32_t x = 0; x < w_; ++x) {
      if (s[x] == 0) {
        l[x] = 0;
      } else if (x > 0 && s[x] == s[x - 1]) {
        Take(l + x, l[x - 1], 1, x, 0);
      } else if (!Create(l + x, 1, x, 0)) {
        return false;
      }
    }
    return true;
  }

  bool Row(const uint8_t* sp, const uint8_t* s, const uint16_t* lp, uint16_t* l, int32_t y) {
    if (!Column0(sp, s, lp, l, y)) return false;
    int32_t x = 1;
    for (; x + 16 <= w_; x += 16) {
      const uint8x16_t v = vld1q_u8(s + x);
      if (vmaxvq_u8(v) == 0) {
        vst1q_u16(l + x, vdupq_n_u16(0));
        vst1q_u16(l + x + 8, vdupq_n_u16(0));
        continue;
      }
      if (!Half(sp, s, lp, l, x, y, vget_low_u8(v)) ||
          !Half(sp, s, lp, l, x + 8, y, vget_high_u8(v)))
        return false;
    }
    for (; x < w_; ++x)
      if (!Pixel(sp, s, lp, l, x, y)) return false;
    return true;
  }

 private:
  bool Create(uint16_t* out, int32_t n, int32_t x, int32_t y) {
    if (st_->next >= st_->limit) return false;
    const int32_t lab = st_->next++;
    parent_[lab] = static_cast<uint16_t>(lab);
    counts_[lab] = static_cast<uint32_t>(n);
    if (kBoxes) boxes_[lab] = {x, y, x + n - 1, y};
    std::fill(out, out + n, static_cast<uint16_t>(lab));
    return true;
  }

  void Take(uint16_t* out, int32_t lab, int32_t n, int32_t x, int32_t y) {
    std::fill(out, out + n, static_cast<uint16_t>(lab));
    counts_[lab] += static_cast<uint32_t>(n);
    if (kBoxes) {
      kazLabelBox& b = boxes_[lab];
      b.minX = std::min(b.minX, x);
      b.maxX = std::max(b.maxX, x + n - 1);
      b.minY = std::min(b.minY, y);
      b.maxY = std::max(b.maxY, y);
    }
  }

  // Takes a (0: none) or b, or both united: the larger (4) or smaller (8) label.
  bool Decide(uint16_t* out, int32_t a, int32_t b, int32_t n, int32_t x, int32_t y) {
    if (a == 0 && b == 0) return Create(out, n, x, y);
    if (a == 0 || b == 0) {
      Take(out, a ? a : b, n, x, y);
      return true;
    }
    if (a != b) kazLabelUnite(parent_, a, b);
    Take(out, k8 ? std::min(a, b) : std::max(a, b), n, x, y);
    return true;
  }

  // Unites the present labels of a and b; answers the smaller present one (0: neither).
  int32_t Join(int32_t a, int32_t b) {
    if (a == 0) return b;
    if (b == 0) return a;
    if (a != b) kazLabelUnite(parent_, a, b);
    return std::min(a, b);
  }

  // Column 0 of row y: the pixel above with the same value and, with 8-connectivity, the
  // upper-right one when non-zero; the latter lets a first-column pixel join the region it
  // touches diagonally.
  bool Column0(const uint8_t* sp, const uint8_t* s, const uint16_t* lp, uint16_t* l, int32_t y) {
    const uint8_t v = s[0];
    if (v == 0) {
      l[0] = 0;
      return true;
    }
    int32_t a = sp[0] == v ? lp[0] : 0;
    if (k8 && w_ >= 2 && sp[1] != 0) a = Join(a, lp[1]);
    return Decide(l, a, 0, 1, 0, y);
  }

  bool Pixel(const uint8_t* sp, const uint8_t* s, const uint16_t* lp, uint16_t* l, int32_t x,
             int32_t y) {
    const uint8_t v = s[x];
    if (v == 0) {
      l[x] = 0;
      return true;
    }
    int32_t a = sp[x] == v ? lp[x] : 0;
    if (k8) {
      if (sp[x - 1] != 0) a = Join(a, lp[x - 1]);
      if (x < w_ - 1 && sp[x + 1] != 0) a = Join(a, lp[x + 1]);
    }
    const int32_t left = s[x - 1] == v ? l[x - 1] : 0;
    return Decide(l + x, a, left, 1, x, y);
  }

  // Eight pixels x .. x + 7 (x + 8 <= width - 1 is not required; x + 7 < width is).
  bool Half(const uint8_t* sp, const uint8_t* s, const uint16_t* lp, uint16_t* l, int32_t x,
            int32_t y, uint8x8_t v) {
    if (vget_lane_u64(vreinterpret_u64_u8(v), 0) == 0) {
      vst1q_u16(l + x, vdupq_n_u16(0));
      return true;
    }
    if (vget_lane_u64(vreinterpret_u64_u8(vmvn_u8(v)), 0) != 0) {
      for (int32_t i = x; i < x + 8; ++i)
        if (!Pixel(sp, s, lp, l, i, y)) return false;
      return true;
    }
    return Run(sp, s, lp, l, x, y);
  }

  // Run rule: eight 255 pixels take one decision over every non-zero label above (and the
  // upper diagonals with 8-connectivity) and the pixel at their left.
  bool Run(const uint8_t* sp, const uint8_t* s, const uint16_t* lp, uint16_t* l, int32_t x,
           int32_t y) {
    int32_t m = 0;
    if (vget_lane_u64(vreinterpret_u64_u8(vld1_u8(sp + x)), 0) != 0) {
      // Labels minus one: zeros wrap to 0xFFFF and drop out of the minimum.
      const uint16x8_t above = vld1q_u16(lp + x);
      m = vminvq_u16(vsubq_u16(above, vdupq_n_u16(1))) + 1;
      int32_t prev = m;
      for (int32_t i = x; i < x + 8; ++i) {
        const int32_t lab = lp[i];
        if (lab != 0 && lab != prev) kazLabelUnite(parent_, lab, m);
        if (lab != 0) prev = lab;
      }
    }
    if (k8) {
      if (sp[x - 1] != 0) m = Join(m, lp[x - 1]);
      if (x < w_ - 8 && sp[x + 8] != 0) m = Join(m, lp[x + 8]);
    }
    const int32_t left = s[x - 1] != 0 ? l[x - 1] : 0;
    return Decide(l + x, m, left, 8, x, y);
  }

  kazLabelingState* st_;
  uint16_t* parent_;
  uint32_t* counts_;
  kazLabelBox* boxes_;
  int32_t w_;
};

template <bool k8, bool kBoxes>
int32_t ScanAll(const uint8_t* src, uint16_t* labels, int32_t width, int32_t height,
                kazLabelingState* state) {
  Scan<k8, kBoxes> scan(state, width);
  if (!scan.Row0(src, labels)) return 5;
  for (int64_t y = 1; y < height; ++y) {
    const uint8_t* s = src + y * width;
    uint16_t* l = labels + y * width;
    if (!scan.Row(s - width, s, l - width, l, static_cast<int32_t>(y))) return 5;
  }
  return 0;
}

template <bool k8>
int32_t ScanEither(const uint8_t* src, uint16_t* labels, int32_t width, int32_t height,
                   kazLabelingState* state) {
  if (width < 1 || height < 1) return 0;
  return state->boxes ? ScanAll<k8, true>(src, labels, width, height, state)
                      : ScanAll<k8, false>(src, labels, width, height, state);
}

// One labelling into the given tables, flattened; on running out of labels the image is cleared.
int32_t LabelInto(const KAZ_IMAGE* src, KAZ_IMAGE* label, int32_t connectivity,
                  kazLabelingState* st) {
  st->parent[0] = 0;
  st->counts[0] = 0;
  st->next = 1;
  st->limit = KAZ_LABEL_LIMIT;
  const int32_t status = connectivity == 8
                             ? kazLabelingScan8(src->data[0], kazLabelPlane(label), src->width,
                                                src->height, st)
                             : kazLabelingScan4(src->data[0], kazLabelPlane(label), src->width,
                                                src->height, st);
  if (status != 0) {
    kazLabelingClear(label);
    st->next = 1;
    st->counts[0] = 1;
    return status;
  }
  st->counts[0] = static_cast<uint32_t>(kazLabelingFlattenBoxesFrom(st, 0, 0));
  return 0;
}

int32_t WorkspaceLabel(const KAZ_IMAGE* src, KAZ_IMAGE* label, int32_t connectivity,
                       kazLabelingWorkspace* ws, bool boxes) {
  const int32_t st0 = kazLabelingCheck(src, label, connectivity, true, ws);
  if (st0 != 0) return st0;
  kazLabelingState st = {ws->parent, ws->counts, boxes ? ws->boxes : nullptr, 1, 0};
  const int32_t status = LabelInto(src, label, connectivity, &st);
  ws->next = static_cast<uint16_t>(st.next);
  return status;
}

}  // namespace

int32_t kazLabelingCheck(const KAZ_IMAGE* src, const KAZ_IMAGE* label, int32_t connectivity,
                         bool needExtra, const void* extra) {
  if (connectivity != 4 && connectivity != 8) return 4;
  if (!label || (needExtra && !extra)) return 3;
  if (label->format != 24) return 4;
  if (!src || !src->data[0] || !label->data[0] || src->width < 1 || src->height < 1 ||
      label->width != src->width || label->height != src->height)
    return 3;
  // Rows are read tightly packed; strides that cover the width keep that inside the planes.
  if (src->stride[0] < src->width || label->stride[0] < 2 * int64_t{label->width} ||
      (reinterpret_cast<uintptr_t>(label->data[0]) & 1) != 0)
    return 3;
  return 0;
}

void kazLabelingClear(KAZ_IMAGE* label) {
  memset(label->data[0], 0, 2 * static_cast<size_t>(label->width) * label->height);
}

int32_t kazLabelingScan4(const uint8_t* src, uint16_t* labels, int32_t width, int32_t height,
                         kazLabelingState* state) {
  return ScanEither<false>(src, labels, width, height, state);
}

int32_t kazLabelingScan8(const uint8_t* src, uint16_t* labels, int32_t width, int32_t height,
                         kazLabelingState* state) {
  return ScanEither<true>(src, labels, width, height, state);
}

int32_t kazLabelingFlattenBoxesFrom(kazLabelingState* state, int32_t firstFinal,
                                    int32_t firstLabel) {
  uint16_t* parent = state->parent;
  uint32_t* counts = state->counts;
  kazLabelBox* boxes = state->boxes;
  int32_t k = firstFinal;
  for (int32_t i = firstLabel; i < state->next; ++i) {
    const int32_t p = parent[i];
    if (p < i) {
      // p was flattened before i, so its entry already holds its final label.
      const int32_t f = parent[p];
      counts[f] += counts[i];
      parent[i] = static_cast<uint16_t>(f);
      if (boxes) {
        kazLabelBox& d = boxes[f];
        const kazLabelBox& b = boxes[i];
        d.minX = std::min(d.minX, b.minX);
        d.minY = std::min(d.minY, b.minY);
        d.maxX = std::max(d.maxX, b.maxX);
        d.maxY = std::max(d.maxY, b.maxY);
      }
    } else {
      counts[k] = counts[i];
      parent[i] = static_cast<uint16_t>(k);
      if (boxes) boxes[k] = boxes[i];
      ++k;
    }
  }
  return k;
}

int32_t kazLabelingFlattenBoxes(kazLabelingWorkspace* ws) {
  if (!ws) return 0;
  kazLabelingState st = {ws->parent, ws->counts, ws->boxes, ws->next, KAZ_LABEL_LIMIT};
  const int32_t k = kazLabelingFlattenBoxesFrom(&st, 0, 0);
  ws->counts[0] = static_cast<uint32_t>(k);
  return k;
}

void kazLabelingRelabelRows(uint16_t* labels, int32_t row0, int32_t row1, int32_t width,
                            const uint16_t* map) {
  for (int64_t y = row0; y < row1; ++y) {
    uint16_t* l = labels + y * width;
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
      const uint16x8_t v = vld1q_u16(l + x);
      if (vmaxvq_u16(v) == 0) continue;
      // Halves with a label go lane by lane; zero lanes map to entry 0, which is 0.
      for (int32_t h = x; h < x + 8; h += 4) {
        if (vget_lane_u64(vreinterpret_u64_u16(vld1_u16(l + h)), 0) == 0) continue;
        for (int32_t i = h; i < h + 4; ++i) l[i] = map[l[i]];
      }
    }
    for (; x < width; ++x)
      if (l[x] != 0) l[x] = map[l[x]];
  }
}

void kazLabelingRemoveRange(kazLabelingWorkspace* ws, int32_t lo, int32_t hi, uint32_t threshold,
                            bool larger) {
  const uint32_t finals = ws->counts[0];
  for (int32_t j = std::max(lo, 1); j < hi; ++j) {
    const uint32_t f = ws->parent[j];
    if (f == 0 || f >= finals) continue;
    const uint32_t n = ws->counts[f];
    if (larger ? n > threshold : n < threshold) ws->parent[j] = 0;
  }
}

int32_t kazLabeling(const KAZ_IMAGE* src, KAZ_IMAGE* label, int32_t connectivity) {
  const int32_t st0 = kazLabelingCheck(src, label, connectivity, false, nullptr);
  if (st0 != 0) return st0;
  auto* counts = static_cast<uint32_t*>(iacMalloc(KAZ_LABEL_TABLE * 4));
  auto* parent = static_cast<uint16_t*>(iacMalloc(KAZ_LABEL_TABLE * 2));
  int32_t status = 5;
  if (counts && parent) {
    kazLabelingState st = {parent, counts, nullptr, 1, 0};
    status = LabelInto(src, label, connectivity, &st);
    if (status == 0)
      kazLabelingRelabelRows(kazLabelPlane(label), 0, src->height, src->width, parent);
  }
  iacFree(parent);
  iacFree(counts);
  return status;
}

kazLabelingWorkspace* kazLabelingWorkspaceCreate(void) {
  auto* ws = static_cast<kazLabelingWorkspace*>(iacMalloc(sizeof(kazLabelingWorkspace)));
  if (!ws) return nullptr;
  memset(ws, 0, sizeof *ws);
  ws->parent = static_cast<uint16_t*>(iacMalloc(KAZ_LABEL_TABLE * 2));
  ws->counts = static_cast<uint32_t*>(iacMalloc(KAZ_LABEL_TABLE * 4));
  ws->boxes = static_cast<kazLabelBox*>(iacMalloc(KAZ_LABEL_TABLE * sizeof(kazLabelBox)));
  if (!ws->parent || !ws->counts || !ws->boxes) {
    kazLabelingWorkspaceFree(ws);
    return nullptr;
  }
  // An unused workspace maps everything to 0 and holds no region.
  memset(ws->parent, 0, KAZ_LABEL_TABLE * 2);
  ws->counts[0] = 1;
  ws->next = 1;
  return ws;
}

int32_t kazLabelingWorkspaceFree(kazLabelingWorkspace* ws) {
  if (!ws) return 3;
  iacFree(ws->parent);
  iacFree(ws->counts);
  iacFree(ws->boxes);
  iacFree(ws->stripHeights);
  iacFree(ws->stripFirst);
  iacFree(ws->stripEnd);
  iacFree(ws);
  return 0;
}

int32_t kazLabelingWithWorkspace(const KAZ_IMAGE* src, KAZ_IMAGE* label, int32_t connectivity,
                                 kazLabelingWorkspace* ws) {
  return WorkspaceLabel(src, label, connectivity, ws, false);
}

int32_t kazLabelingWithBoxes(const KAZ_IMAGE* src, KAZ_IMAGE* label, int32_t connectivity,
                             kazLabelingWorkspace* ws) {
  return WorkspaceLabel(src, label, connectivity, ws, true);
}

int32_t kazLabelingRemoveLarger(kazLabelingWorkspace* ws, uint32_t threshold) {
  if (!ws) return 3;
  if (ws->counts[0] >= 2) kazLabelingRemoveRange(ws, 1, ws->next, threshold, true);
  return 0;
}

int32_t kazLabelingRemoveSmaller(kazLabelingWorkspace* ws, uint32_t threshold) {
  if (!ws) return 3;
  if (ws->counts[0] >= 2) kazLabelingRemoveRange(ws, 1, ws->next, threshold, false);
  return 0;
}

int32_t kazLabelingApplyMap(KAZ_IMAGE* label, const kazLabelingWorkspace* ws) {
  if (!ws || !label || label->format != 24 || !label->data[0] || label->width < 1 ||
      label->height < 1 || label->stride[0] < 2 * int64_t{label->width} ||
      (reinterpret_cast<uintptr_t>(label->data[0]) & 1) != 0)
    return 3;
  kazLabelingRelabelRows(kazLabelPlane(label), 0, label->height, label->width, ws->parent);
  return 0;
}
