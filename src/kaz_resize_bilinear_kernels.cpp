// kaz_resize_bilinear_kernels.cpp: the row kernels of the bilinear resizes (grey and NV21, with a
// truncating or a rounding vertical blend): exact 2x / 4x pairs go to the exact kernels, the rest
// through the x-table, a horizontal pass per source row into 16-bit rows and a vertical blend.
#include <string.h>

#include "base/kaz_alloc.h"
#include "base/kaz_log.h"
#include "src/imgproc/kaz_resize.h"
#include "src/imgproc/resize_internal.h"
#include "src/imgproc/resize_passes.h"
#include "src/kaz_resize_bilinear.h"

namespace {

const char kBilinearPath[] = "src/kaz_resize_bilinear";

enum Blend { kTrunc, kRound };

struct Sides {
  int32_t sw, sh, dw, dh;
  explicit Sides(const KAZ_IMAGE* src, const KAZ_IMAGE* dst)
      : sw(src->width), sh(src->height), dw(dst->width), dh(dst->height) {}
};

// Exact ratios are compared in 64 bits so that huge sides cannot wrap into a match.
inline bool Twice(int64_t big, int64_t small) { return big == 2 * small; }
inline bool FourTimes(int64_t big, int64_t small) { return big == 4 * small; }

// A range with row1 <= row0 is not refused here; the paths behind it treat it as empty and write
// nothing.
int32_t CheckRange(const KAZ_IMAGE* dst, int32_t row0, int32_t row1) {
  return row0 < 0 || row1 > dst->height ? 3 : 0;
}

// The exact path the grey kernels pick for this pair, run over the rounded range; false when the
// pair has none.
bool GreyExact(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1) {
  const Sides z(src, dst);
  const ptrdiff_t ss = src->stride[0], ds = dst->stride[0];
  if (Twice(z.dh, z.sh) && z.sw >= 8 && Twice(z.dw, z.sw)) {
    // Each source row accounts for two destination rows, so both bounds go down to even. Rows [5,
    // 9) become 4..8, which is two source rows from row 2, and the kernel writes rows 3..6. The
    // range that starts at 9 rounds to 8 and carries on at row 7.
    const int32_t r0 = row0 & ~1, r1 = row1 & ~1;
    if (r1 > r0) {
      kazBilinearUp2Rows(kazRow(dst, 0, r0), kazRow(src, 0, r0 / 2), z.sw, (r1 - r0) / 2, ss, ds,
                         row0 < 2, r1 == z.dh);
    }
    // A range that rounds to nothing still counts as handled. [4, 5) writes no row here, and the
    // range that starts at 5 rounds down to 4 and covers it.
    return true;
  }
  // Downscaling needs no rounding, since each output row reads source rows of its own: output rows
  // 3 and 4 use source rows 6..9.
  if (Twice(z.sw, z.dw) && Twice(z.sh, z.dh)) {
    if (row1 > row0) {
      kazBilinearDown2Rows(kazRow(dst, 0, row0), kazRow(src, 0, 2 * int64_t{row0}), z.sw,
                           2 * (row1 - row0), ss, ds);
    }
    return true;
  }
  if (FourTimes(z.sw, z.dw) && FourTimes(z.sh, z.dh)) {
    if (row1 > row0) {
      kazBilinearDown4Rows(kazRow(dst, 0, row0), kazRow(src, 0, 4 * int64_t{row0}), z.sw,
                           4 * (row1 - row0), ss, ds);
    }
    return true;
  }
  if (FourTimes(z.dh, z.sh) && z.sw >= 8 && FourTimes(z.dw, z.sw)) {
    // Bounds go down to multiples of 4, one source row each. Rows [4, 12) take source rows 1 and
    // 2, also read row 3 below them, and write rows 6..13; rows 4 and 5 belong to the range above.
    const int32_t r0 = row0 & ~3, r1 = row1 & ~3;
    if (r1 > r0) {
      kazBilinearUp4Rows(kazRow(src, 0, r0 / 4), kazRow(dst, 0, r0), z.sw, (r1 - r0) / 4, ss, ds,
                         r1 - r0, row0 < 4, r1 == z.dh);
    }
    return true;
  }
  return false;
}

// The NV21 exact paths: luma first, then chroma. Sets *status; false when the pair has none.
bool NV21Exact(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1,
               int32_t* status) {
  const Sides z(src, dst);
  const ptrdiff_t ss = src->stride[0], ds = dst->stride[0];
  const ptrdiff_t cs = src->stride[1], cd = dst->stride[1];
  *status = 0;
  if (FourTimes(z.sh, z.dh) && z.dw >= 16 && FourTimes(z.sw, z.dw)) {
    const int32_t r0 = row0 & ~1, r1 = row1 & ~1;
    if (r1 > r0) {
      kazBilinearDown4Rows(kazRow(dst, 0, r0), kazRow(src, 0, 4 * int64_t{r0}), z.sw,
                           4 * (r1 - r0), ss, ds);
    }
    // Chroma rows are half the luma rows: luma [6, 10) gives output chroma rows 3 and 4, made from
    // source chroma rows 12..19. The row length passed is the luma width, because interleaved
    // pairs fill that many bytes.
    const int32_t c0 = row0 >> 1, c1 = row1 >> 1;
    if (c1 > c0) {
      kazBilinearDown4UVRows(kazRow(dst, 1, c0), kazRow(src, 1, 4 * int64_t{c0}), z.sw,
                             4 * (c1 - c0), cs, cd);
    }
    return true;
  }
  if (Twice(z.sh, z.dh) && z.dw >= 16 && Twice(z.sw, z.dw)) {
    const int32_t r0 = row0 & ~1, r1 = row1 & ~1;
    if (r1 > r0) {
      kazBilinearDown2Rows(kazRow(dst, 0, r0), kazRow(src, 0, 2 * int64_t{r0}), z.sw,
                           2 * (r1 - r0), ss, ds);
    }
    // As r0 is even, the count equals (row1 >> 1) - (row0 >> 1). Rows [5, 9) give r0 = 4, c0 = 2
    // and a count of 2.
    const int32_t c0 = row0 >> 1, count = ((row1 - r0) & ~1) / 2;
    if (count > 0) {
      kazBilinearDown2UVRows(kazRow(dst, 1, c0), kazRow(src, 1, 2 * int64_t{c0}), z.sw, 2 * count,
                             cs, cd);
    }
    return true;
  }
  if (Twice(z.dh, z.sh) && z.sw >= 16 && Twice(z.dw, z.sw)) {
    // One source chroma row makes two output chroma rows, which belong to four luma rows, hence
    // multiples of 4. Strips that meet at row 270 both round it to 268, source chroma row 67, so
    // neither a gap nor an overlap appears. With even source sides the full height is a multiple
    // of 4, so the last range does reach it.
    const int32_t r0 = row0 & ~3, r1 = row1 & ~3;
    if (r1 > r0) {
      const bool first = row0 < 4, last = r1 == z.dh;
      kazBilinearUp2Rows(kazRow(dst, 0, r0), kazRow(src, 0, r0 / 2), z.sw, (r1 - r0) / 2, ss, ds,
                         first, last);
      *status = kazBilinearUp2UVRows(kazRow(dst, 1, r0 / 2), kazRow(src, 1, r0 / 4), z.sw / 2,
                                     (r1 - r0) / 4, cs, cd, first, last);
    }
    return true;
  }
  if (FourTimes(z.dh, z.sh) && z.sw >= 16 && FourTimes(z.dw, z.sw)) {
    // The same reasoning at 4x gives multiples of 8. Rows [8, 16) use two luma source rows from
    // row 2 and the single chroma source row 1.
    const int32_t r0 = row0 & ~7, r1 = row1 & ~7;
    if (r1 > r0) {
      const bool first = row0 < 8, last = r1 == z.dh;
      kazBilinearUp4Rows(kazRow(src, 0, r0 / 4), kazRow(dst, 0, r0), z.sw, (r1 - r0) / 4, ss, ds,
                         r1 - r0, first, last);
      *status = kazBilinearUp4UVRows(kazRow(src, 1, r0 / 8), kazRow(dst, 1, r0 / 2), z.sw / 2,
                                     (r1 - r0) / 8, cs, cd, first, last);
    }
    return true;
  }
  return false;
}

// General path state: the x-table, its two row buffers, the horizontal pass prepared in the
// table's spare region (8W bytes; very narrow destinations use the clamped pass instead) and the
// row mapping.
struct General {
  const KAZ_IMAGE* src;
  KAZ_IMAGE* dst;
  kazXTable t;
  // Holds the horizontally resized source rows between calls of Row, so neighbouring output rows
  // can share them. It is built from the buffers in t, so t must stay declared before it.
  kazRowCache<uint16_t> cache;
  kazHPlan plan;
  bool planned;
  float scale;
  Blend blend;

  // Takes ownership of block, which the destructor frees. The row buffers and the plan lie inside
  // that block, so they are valid only as long as this object, and a copy of the object would free
  // the block twice.
  General(const KAZ_IMAGE* s, KAZ_IMAGE* d, uint16_t* block, Blend b)
      : src(s),
        dst(d),
        t(kazXTableRegions(block, d->width)),
        cache(t.scratchA, t.scratchB),
        scale(static_cast<float>(s->height) / static_cast<float>(d->height)),
        blend(b) {
    const int32_t w = d->width;
    planned = kazHPlanBytes(w) <= 8 * int64_t{w};
    if (planned) kazPlanHResize(&plan, t.x0, t.x1, t.w, w, s->width, reinterpret_cast<uint8_t*>(t.spare));
  }
  ~General() { iacFree(t.block); }

  // Makes luma row y; answers the top source row it used.
  int32_t Row(int32_t y) {
    const int32_t dw = dst->width;
    const kazAxisTap ty = kazMapAxis(scale, y, src->height);
    uint8_t* out = kazRow(dst, 0, y);
    if (planned && cache.NeedsBoth(ty.lo, ty.hi)) {  // both rows new: one pass makes all three
      kazHVResizePlanned(kazRow(src, 0, ty.lo), kazRow(src, 0, ty.hi), cache.a, cache.b, out, ty.w,
                         blend == kRound, plan);
      // The combined pass filled cache.a and cache.b directly, so the cache has to be told which
      // source rows they now hold before the next Update relies on them.
      cache.Hold(ty.lo, ty.hi);
      return ty.lo;
    }
    cache.Update(ty.lo, ty.hi, [&](int32_t sy, uint16_t* buf) {
      if (planned) {
        kazHResizePlanned(kazRow(src, 0, sy), buf, plan);
      } else {
        kazHResizeClamped(kazRow(src, 0, sy), src->width, buf, dw, t.x0, t.x1, t.w, 8);
      }
    });
    if (blend == kRound) {
      kazVResizeRound(cache.a, cache.b, out, dw, ty.w);
    } else {
      kazVResizeTrunc(cache.a, cache.b, out, dw, ty.w);
    }
    return ty.lo;
  }

  // Chroma row y/2: each destination pair is the source pair under the x-table's chroma start,
  // from the chroma row of source row y0; the bytes keep their positions (NV12 works the same).
  void ChromaRow(int32_t y, int32_t y0) {
    // Chroma is picked, not blended: y0 = 7 takes source chroma row 3.
    const uint8_t* s = kazRow(src, 1, y0 >> 1);
    uint8_t* out = kazRow(dst, 1, y >> 1);
    const uint16_t* uv = t.uv;
    const int32_t pairs = dst->width / 2;
    // uv[j] is a byte offset into the source row. With uv[3] = 10, source bytes 10 and 11 go to
    // output bytes 6 and 7.
    for (int32_t j = 0; j < pairs; ++j) memcpy(out + 2 * j, s + uv[j], 2);
  }
};

// Exact pairs are tried before the x-table limits, so they need neither the table nor its memory.
// The line argument only feeds the log message.
int32_t GreyRows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1, Blend blend,
                 int line) {
  if (!kazPlaneOk(src, 0, src->width) || !kazPlaneOk(dst, 0, dst->width)) return 3;
  if (CheckRange(dst, row0, row1) != 0) return 3;
  if (GreyExact(src, dst, row0, row1)) return 0;
  if (!kazFitsXTable(src, dst)) return 3;
  uint16_t* block = kazBuildXTable(src->width, dst->width);
  if (!block) {
    KAZ_LOG_DBG("%s %d ptr=%p\n", kBilinearPath, line, static_cast<void*>(nullptr));
    return 5;
  }
  General g(src, dst, block, blend);
  // By now g owns the block, so this early return frees it as well.
  if (row1 <= row0) return 0;
  if (blend == kRound) {
    // Going down the image in order lets successive rows reuse the source rows held in the cache.
    for (int32_t y = row0; y < row1; ++y) g.Row(y);
  } else {
    kazForRowPairs(row0, row1, [&](int32_t y) { g.Row(y); });
  }
  return 0;
}

int32_t NV21Rows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1, Blend blend,
                 int line) {
  if (!src || !dst || !src->data[0] || !src->data[1] || !dst->data[0]) return 3;
  const Sides z(src, dst);
  // OR-ing the sides tests them together: one odd side, such as 641, sets bit 0 and the pair is
  // refused. The halvings for chroma rely on this.
  if (((z.sh | z.sw | z.dw | z.dh) & 1) != 0 || !dst->data[1]) return 3;
  if (!kazPlaneOk(src, 0, z.sw) || !kazPlaneOk(src, 1, z.sw) || !kazPlaneOk(dst, 0, z.dw) ||
      !kazPlaneOk(dst, 1, z.dw)) {
    return 3;
  }
  if (CheckRange(dst, row0, row1) != 0) return 3;
  int32_t status = 0;
  if (NV21Exact(src, dst, row0, row1, &status)) return status;
  if (!kazFitsXTable(src, dst)) return 3;
  uint16_t* block = kazBuildXTable(z.sw, z.dw);
  if (!block) {
    KAZ_LOG_DBG("%s %d ptr=%p\n", kBilinearPath, line, static_cast<void*>(nullptr));
    return 5;
  }
  General g(src, dst, block, blend);
  // Luma is made in pairs with one chroma row each, so [5, 9) becomes rows 4..7, and a range
  // starting at 9 goes on from 8.
  const int32_t r0 = row0 & ~1, r1 = row1 & ~1;
  for (int32_t y = r0; y < r1; y += 2) {
    // The top source row of the even output row also selects the chroma row, so it is kept before
    // the second Row call.
    const int32_t y0 = g.Row(y);
    g.Row(y + 1);
    g.ChromaRow(y, y0);
  }
  return 0;
}

}  // namespace

int32_t kazBilinearGrayRows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1) {
  // GreyRows reads src->width before testing anything, so null records must be stopped here.
  if (!src || !dst || !src->data[0] || !dst->data[0]) return 3;
  // Refuses empty and one-row ranges, a minimum the rounding entry does not have. Unsigned
  // subtraction keeps extreme bounds from overflowing.
  if (static_cast<uint32_t>(row1) - static_cast<uint32_t>(row0) < 2) return 3;
  return GreyRows(src, dst, row0, row1, kTrunc, 2124);
}

int32_t kazBilinearGrayRowsRound(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0,
                                 int32_t row1) {
  if (!src || !dst || !src->data[0] || !dst->data[0]) return 3;
  return GreyRows(src, dst, row0, row1, kRound, 2337);
}

// Null checks are left to NV21Rows. A range that rounds to no row pair succeeds without writing.
int32_t kazBilinearNV21Rows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1) {
  return NV21Rows(src, dst, row0, row1, kTrunc, 2626);
}

int32_t kazBilinearNV21RowsRound(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0,
                                 int32_t row1) {
  return NV21Rows(src, dst, row0, row1, kRound, 2906);
}

// The same vertical pass as the rounding kernels: a = 100*256, b = 200*256 and w = 64 give 125.
void kazBlendRows16To8(const uint16_t* a, const uint16_t* b, uint8_t* out, int32_t n, int32_t w) {
  kazVResizeRound(a, b, out, n, w);
}

// With a = 10, b = 20 and w = 128 the sum is 1280 + 2560 + 128 = 3968, and the shift by 8 gives
// 15.
void kazBlendRows8(const uint8_t* a, const uint8_t* b, uint8_t* out, int32_t n, int32_t w) {
  kazVBlend8(a, b, out, n, w);
}
