// labeling.cpp: two-pass 8-connected labelling of 16-bit bitmaps with a union-find table of
// boxes, removal of mask regions with large boxes through the image library's labelling, and the
// row copy of same-format images.
#include "cpufilters/labeling.h"

#include <string.h>

#include <algorithm>

#include "base/kaz_image.h"

namespace {

// Labels are 16-bit signed in the label bitmap.
constexpr int32_t kMaxLabel = 32767;

inline void GrowBox(ComponentBox& dst, const ComponentBox& src) {
  dst.x0 = std::min(dst.x0, src.x0);
  dst.y0 = std::min(dst.y0, src.y0);
  dst.x1 = std::max(dst.x1, src.x1);
  dst.y1 = std::max(dst.y1, src.y1);
}

inline const uint16_t* Row16(const Bitmap* b, int32_t y) {
  return reinterpret_cast<const uint16_t*>(b->rows[y]);
}
inline int16_t* RowLabels(Bitmap* b, int32_t y) { return reinterpret_cast<int16_t*>(b->rows[y]); }

// Walks parent links from a to its root, setting each link (the root's included) to r.
void PointPathAt(ComponentBox* t, int32_t a, int32_t root, int32_t r) {
  int32_t cur = a;
  for (;;) {
    const int32_t next = t[cur].label;
    t[cur].label = r;
    if (cur == root) break;
    cur = next;
  }
}

// Element x of row y of a bitmap of 8, 16 or 32 bits per element.
uint32_t ReadElement(const Bitmap* b, int32_t y, int32_t x) {
  const uint8_t* row = b->rows[y];
  switch (b->bitsPerPixel) {
    case 8: return row[x];
    case 16: return reinterpret_cast<const uint16_t*>(row)[x];
    default: return reinterpret_cast<const uint32_t*>(row)[x];
  }
}

void WriteElement(Bitmap* b, int32_t y, int32_t x, uint32_t v) {
  uint8_t* row = b->rows[y];
  switch (b->bitsPerPixel) {
    case 8: row[x] = static_cast<uint8_t>(v); break;
    case 16: reinterpret_cast<uint16_t*>(row)[x] = static_cast<uint16_t>(v); break;
    default: reinterpret_cast<uint32_t*>(row)[x] = v; break;
  }
}

}  // namespace

Bitmap* BitmapCreate(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t channels) {
  if (width < 0 || height < 0 || bitsPerPixel < 1 || channels < 1) return nullptr;
  const int64_t bits = static_cast<int64_t>(bitsPerPixel) * width * channels;
  const int64_t bytes = bits / 8;
  const int64_t rowBytes = bytes % 4 == 0 ? bytes : (bits / 32) * 4 + 4;
  if (rowBytes > INT32_MAX || rowBytes * height > INT32_MAX) return nullptr;
  Bitmap* b = static_cast<Bitmap*>(AlignedMalloc(sizeof(Bitmap), 64));
  if (!b) return nullptr;
  b->width = width;
  b->height = height;
  b->rowBytes = static_cast<int32_t>(rowBytes);
  b->totalBytes = static_cast<int32_t>(rowBytes * height);
  b->channels = channels;
  b->bitsPerPixel = bitsPerPixel;
  b->data = static_cast<uint8_t*>(AlignedMalloc(static_cast<size_t>(b->totalBytes), 64));
  b->rows = static_cast<uint8_t**>(AlignedMalloc(sizeof(uint8_t*) * height, 64));
  if (!b->data || !b->rows) {
    BitmapFree(&b);
    return nullptr;
  }
  for (int32_t i = 0; i < height; ++i) b->rows[i] = b->data + static_cast<int64_t>(rowBytes) * i;
  return b;
}

void BitmapFree(Bitmap** bitmap) {
  if (!bitmap || !*bitmap) return;
  AlignedFree((*bitmap)->data);
  AlignedFree((*bitmap)->rows);
  AlignedFree(*bitmap);
  *bitmap = nullptr;
}

int32_t FindLabelRoot(const ComponentBox* table, int32_t label) {
  int32_t cur = label;
  while (table[cur].label < cur) cur = table[cur].label;
  return cur;
}

void SetLabelRoot(ComponentBox* table, int32_t label, int32_t root) {
  const int32_t old = FindLabelRoot(table, label);
  PointPathAt(table, label, old, root);
  GrowBox(table[root], table[old]);
}

int32_t UnionLabels(ComponentBox* table, int32_t a, int32_t b) {
  const int32_t ra = FindLabelRoot(table, a);
  int32_t r = ra;
  if (a != b) {
    const int32_t rb = FindLabelRoot(table, b);
    r = std::min(ra, rb);
    PointPathAt(table, b, rb, r);
    GrowBox(table[r], table[rb]);
  }
  PointPathAt(table, a, ra, r);
  GrowBox(table[r], table[ra]);
  return r;
}

int32_t LabelComponents(const Bitmap* src, int32_t bg, Bitmap* labels, ComponentBox** out) {
  if (!out) return kLabelBadInput;
  *out = nullptr;
  if (!src || !labels || src->width != labels->width || src->height != labels->height ||
      src->bitsPerPixel != 16 || labels->bitsPerPixel != 16 || !src->rows || !labels->rows) {
    return kLabelBadInput;
  }
  const int32_t W = src->width, H = src->height;
  // A new label's earlier neighbours are all unset, so new labels never touch each other: at most
  // ceil(W/2) x ceil(H/2) of them, plus one per row for the column-0 labels that are united later.
  // The table holds that many (up to what 16 bits can label), so only an image that needs more
  // labels than that fails.
  const int64_t bound =
      ((static_cast<int64_t>(W) + 1) / 2) * ((static_cast<int64_t>(H) + 1) / 2) + H;
  const int32_t capacity = static_cast<int32_t>(std::min<int64_t>(bound, kMaxLabel)) + 1;
  ComponentBox* t =
      static_cast<ComponentBox*>(AlignedMalloc(sizeof(ComponentBox) * capacity, 64));
  if (!t) return kLabelNoMemory;

  const uint16_t bgv = static_cast<uint16_t>(bg);
  const int16_t bgl = static_cast<int16_t>(bg);
  for (int32_t y = 0; y < H; ++y) std::fill_n(RowLabels(labels, y), W, bgl);

  int32_t L = 1;
  bool overflow = false;
  auto newLabel = [&](int16_t* at, int32_t x, int32_t y) {
    if (L >= capacity) {
      overflow = true;
      return;
    }
    *at = static_cast<int16_t>(L);
    t[L] = ComponentBox{L, x, y, x, y};
    ++L;
  };
  auto parent = [&](int16_t label) { return t[label].label; };

  if (H > 0) {
    const uint16_t* s = Row16(src, 0);
    int16_t* l = RowLabels(labels, 0);
    for (int32_t x = 0; x < W && !overflow; ++x) {
      if (s[x] == bgv) continue;
      if (x == 0 || s[x - 1] == bgv) {
        newLabel(l + x, x, 0);
      } else {
        const int32_t p = parent(l[x - 1]);
        l[x] = static_cast<int16_t>(p);
        t[p].x1 = std::max(t[p].x1, x);
      }
    }
  }
  if (W > 0) {
    for (int32_t y = 1; y < H && !overflow; ++y) {
      if (Row16(src, y)[0] == bgv) continue;
      const uint16_t* su = Row16(src, y - 1);
      int16_t* l = RowLabels(labels, y);
      const int16_t* lu = RowLabels(labels, y - 1);
      if (su[0] != bgv) {
        const int32_t p = parent(lu[0]);
        l[0] = static_cast<int16_t>(p);
        t[p].y1 = std::max(t[p].y1, y);
      } else if (W > 1 && su[1] != bgv && y == 1) {
        const int32_t p = parent(lu[1]);
        l[0] = static_cast<int16_t>(p);
        t[p].x0 = std::min(t[p].x0, 0);
        t[p].y1 = std::max(t[p].y1, y);
      } else {
        // From row 2 on, the upper-right neighbour gets its label only in the row pass below, so
        // the pixel starts a label of its own here and the row pass unites the two.
        newLabel(l, 0, y);
      }
    }
  }
  for (int32_t y = 1; y < H && !overflow; ++y) {
    const uint16_t* s = Row16(src, y);
    const uint16_t* su = Row16(src, y - 1);
    int16_t* l = RowLabels(labels, y);
    const int16_t* lu = RowLabels(labels, y - 1);
    if (y >= 2 && W > 1 && s[0] != bgv && su[0] == bgv && su[1] != bgv) {
      const int32_t e = UnionLabels(t, l[0], lu[1]);
      t[e].x0 = std::min(t[e].x0, 0);
      t[e].y1 = std::max(t[e].y1, y);
    }
    for (int32_t x = 1; x < W && !overflow; ++x) {
      if (s[x] == bgv) continue;
      const bool up = su[x] != bgv;
      const bool upLeft = su[x - 1] != bgv;
      const bool upRight = x + 1 < W && su[x + 1] != bgv;
      const bool left = s[x - 1] != bgv;
      int32_t e;
      if (up) {
        e = parent(lu[x]);
        t[e].y1 = std::max(t[e].y1, y);
      } else if (upRight && upLeft) {
        e = UnionLabels(t, lu[x + 1], lu[x - 1]);
        t[e].x1 = std::max(t[e].x1, x);
        t[e].y1 = std::max(t[e].y1, y);
      } else if (upRight && left) {
        e = UnionLabels(t, lu[x + 1], l[x - 1]);
        t[e].x1 = std::max(t[e].x1, x);
        t[e].x0 = std::min(t[e].x0, x);
        t[e].y1 = std::max(t[e].y1, y);
      } else if (upRight) {
        e = parent(lu[x + 1]);
        t[e].x0 = std::min(t[e].x0, x);
        t[e].y1 = std::max(t[e].y1, y);
      } else if (upLeft) {
        e = parent(lu[x - 1]);
        t[e].x1 = std::max(t[e].x1, x);
        t[e].y1 = std::max(t[e].y1, y);
      } else if (left) {
        e = parent(l[x - 1]);
        t[e].x1 = std::max(t[e].x1, x);
      } else {
        newLabel(l + x, x, y);
        continue;
      }
      l[x] = static_cast<int16_t>(e);
    }
  }
  if (overflow) {
    AlignedFree(t);
    return kLabelOverflow;
  }

  int32_t* roots = static_cast<int32_t*>(AlignedMalloc(sizeof(int32_t) * L, 64));
  uint16_t* map = static_cast<uint16_t*>(AlignedMalloc(sizeof(uint16_t) * L, 64));
  // The root entry of every label, so that a box reaches its root however deep its chain is.
  int32_t* rootOf = static_cast<int32_t*>(AlignedMalloc(sizeof(int32_t) * L, 64));
  auto freeAll = [&] {
    AlignedFree(t);
    AlignedFree(roots);
    AlignedFree(map);
    AlignedFree(rootOf);
  };
  if (!roots || !map || !rootOf) {
    freeAll();
    return kLabelNoMemory;
  }
  int32_t count = 0;
  for (int32_t i = 1; i < L; ++i) {
    const int32_t p = t[i].label;
    if (i <= p) {
      ++count;
      t[i].label = count;
      map[i] = static_cast<uint16_t>(count);
      roots[count - 1] = i;
      rootOf[i] = i;
    } else {
      t[i].label = t[p].label;  // p < i: already final
      rootOf[i] = rootOf[p];
      GrowBox(t[rootOf[i]], t[i]);
      map[i] = static_cast<uint16_t>(t[i].label);
    }
  }
  if (count == 0) {
    freeAll();
    return 0;
  }
  ComponentBox* boxes = static_cast<ComponentBox*>(AlignedMalloc(sizeof(ComponentBox) * count, 64));
  if (!boxes) {
    freeAll();
    return kLabelNoMemory;
  }
  for (int32_t k = 0; k < count; ++k) boxes[k] = t[roots[k]];
  // Set elements carry a provisional label; the source tells them from background ones even when
  // a label happens to equal the background value.
  for (int32_t y = 0; y < H; ++y) {
    const uint16_t* s = Row16(src, y);
    int16_t* l = RowLabels(labels, y);
    for (int32_t x = 0; x < W; ++x) {
      if (s[x] != bgv) l[x] = static_cast<int16_t>(map[l[x]]);
    }
  }
  freeAll();
  *out = boxes;
  return count;
}

int32_t KeepLargestComponent(Bitmap* src, const Bitmap* weight, int32_t bg, ComponentBox* box) {
  if (!src || !src->rows || src->channels != 1 ||
      (src->bitsPerPixel != 8 && src->bitsPerPixel != 16 && src->bitsPerPixel != 32)) {
    return 0;
  }
  const int32_t W = src->width, H = src->height;
  if (weight && (!weight->rows || weight->width < W || weight->height < H)) return 0;
  Bitmap* work = BitmapCreate(W, H, 16, 1);
  Bitmap* lab = BitmapCreate(W, H, 16, 1);
  ComponentBox* boxes = nullptr;
  int32_t result = 0;
  const uint32_t bgv = static_cast<uint32_t>(bg);
  if (work && lab) {
    // The working copy only tells set from unset elements, so any element width labels alike.
    for (int32_t y = 0; y < H; ++y) {
      uint16_t* w = reinterpret_cast<uint16_t*>(work->rows[y]);
      for (int32_t x = 0; x < W; ++x) w[x] = ReadElement(src, y, x) != bgv ? 1 : 0;
    }
    const int32_t n = LabelComponents(work, 0, lab, &boxes);
    if (n > 0 && boxes) {
      int32_t best = 0;
      int64_t bestScore = 0;
      for (int32_t k = 0; k < n; ++k) {
        const ComponentBox& b = boxes[k];
        int64_t score = 0;
        if (!weight) {
          score = static_cast<int64_t>(b.x1 - b.x0) * (b.y1 - b.y0);
        } else {
          for (int32_t y = b.y0; y < b.y1; ++y) {
            for (int32_t x = b.x0; x < b.x1; ++x) score += weight->rows[y][x] == 1;
          }
        }
        if (score > bestScore) {
          bestScore = score;
          best = k;
        }
      }
      if (box) {
        box->x0 = boxes[best].x0;
        box->y0 = boxes[best].y0;
        box->x1 = boxes[best].x1;
        box->y1 = boxes[best].y1;
      }
      const int16_t winner = static_cast<int16_t>(boxes[best].label);
      for (int32_t y = 0; y < H; ++y) {
        const int16_t* l = reinterpret_cast<const int16_t*>(lab->rows[y]);
        const uint16_t* w = reinterpret_cast<const uint16_t*>(work->rows[y]);
        for (int32_t x = 0; x < W; ++x) {
          const bool keep = w[x] != 0 && l[x] == winner;
          WriteElement(src, y, x, keep ? 255u : 0u);
          result += keep;
        }
      }
    }
  }
  AlignedFree(boxes);
  BitmapFree(&work);
  BitmapFree(&lab);
  return result;
}

int32_t ClearLargeRegions(KAZ_IMAGE* image, int32_t bg, int32_t fill, const KAZ_IMAGE* label,
                          int32_t threshold, kazRegionTable* table) {
  if (!image || !label || !table || !table->labelMap || !image->data[0] || !label->data[0]) {
    return 0;
  }
  if (table->regionCount == 0) return 0;
  const int32_t n = table->labelMapSize;
  auto large = [&](int32_t finalLabel) {
    if (finalLabel < 1 || finalLabel > table->regionCount) return false;
    const kazRegion& r = table->regions[finalLabel - 1];
    return static_cast<int64_t>(r.maxY - r.minY) * (r.maxX - r.minX) > threshold;
  };
  // Pixels are decided from the final labels themselves, not by comparing rewritten map entries
  // with bg, so a label that equals the background or fill value changes nothing.
  const uint8_t bgv = static_cast<uint8_t>(bg);
  for (int32_t y = 0; y < image->height; ++y) {
    uint8_t* p = image->data[0] + static_cast<int64_t>(y) * image->stride[0];
    const uint16_t* l = reinterpret_cast<const uint16_t*>(label->data[0] + static_cast<int64_t>(y) *
                                                                               label->stride[0]);
    // Background runs are passed over eight labels at a time; along a region the decision of the
    // previous label is reused while the label stays the same.
    int32_t last = 0;
    bool clear = false;
    for (int32_t x = 0; x < image->width; ++x) {
      if ((x & 7) == 0 && x + 8 <= image->width) {
        uint64_t lo, hi;
        memcpy(&lo, l + x, sizeof lo);
        memcpy(&hi, l + x + 4, sizeof hi);
        if ((lo | hi) == 0) {
          x += 7;
          continue;
        }
      }
      const int32_t pl = l[x];
      if (pl == 0) continue;
      if (pl != last) {
        last = pl;
        clear = pl < n && large(table->labelMap[pl]);
      }
      if (clear) p[x] = bgv;
    }
  }
  // The map ends as the labelling convention has it: bg for cleared and background entries,
  // fill for the kept ones.
  for (int32_t j = 1; j < n; ++j) {
    table->labelMap[j] = static_cast<uint16_t>(large(table->labelMap[j]) ? bg : fill);
  }
  table->labelMap[0] = static_cast<uint16_t>(bg);
  return 0;
}

int32_t CleanImageByComponents(KAZ_IMAGE* image, int32_t bg, int32_t fill, int32_t threshold) {
  if (!image || !image->data[0] || image->width < 0 || image->height < 0 ||
      image->stride[0] < image->width) {
    return 3;
  }
  if (image->width == 0 || image->height == 0) return 0;
  KAZ_IMAGE label = kazImageCreate(image->width, image->height, 24);
  if (!label.data[0]) {
    kazImageFree(&label);
    return 5;
  }
  kazRegionTable table = kazLabelRegions(image, static_cast<uint8_t>(bg), &label);
  if (!table.labelMap) {
    // Labelling failed (memory, or more regions than its labels hold): the mask is unchanged.
    kazImageFree(&label);
    return 5;
  }
  ClearLargeRegions(image, bg, fill, &label, threshold, &table);
  kazRegionTableFree(&table);
  kazImageFree(&label);
  return 0;
}

int32_t CleanMaskByComponents(Mat& mask, int32_t bg, int32_t fill, int32_t threshold) {
  if (!mask.data) return 3;
  KAZ_IMAGE img = MatToImage(mask);
  return CleanImageByComponents(&img, bg, fill, threshold);
}

int32_t CopyImageSameFormat(KAZ_IMAGE* dst, const KAZ_IMAGE* src) {
  if (!dst || !src) return 3;
  const int32_t f = src->format;
  if (f != 9 && f != 17 && f != 18 && f != 20) return 4;
  if (dst->format != f || dst->width != src->width || dst->height != src->height ||
      src->width < 0 || src->height < 0) {
    return 3;
  }
  const int32_t planes = f == 9 ? 1 : (f == 20 ? 3 : 2);
  for (int32_t i = 0; i < planes; ++i) {
    if (!dst->data[i] || !src->data[i]) return 3;
  }
  const int32_t w = src->width, h = dst->height;
  auto copy = [](uint8_t* d, int32_t ds, const uint8_t* s, int32_t ss, int32_t bytes,
                 int32_t rows) {
    if (d == s && ds == ss) return;  // the same bytes
    for (int32_t y = 0; y < rows; ++y) {
      memmove(d + static_cast<int64_t>(y) * ds, s + static_cast<int64_t>(y) * ss, bytes);
    }
  };
  copy(dst->data[0], dst->stride[0], src->data[0], src->stride[0], w, h);
  if (f == 17 || f == 18) {
    copy(dst->data[1], dst->stride[1], src->data[1], src->stride[1], w, h / 2);
  } else if (f == 20 && h >= 2) {
    copy(dst->data[1], dst->stride[1], src->data[1], src->stride[1], w / 2, h / 2);
    copy(dst->data[2], dst->stride[2], src->data[2], src->stride[2], w / 2, h / 2);
  }
  return 0;
}
