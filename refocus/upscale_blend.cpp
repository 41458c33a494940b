// upscale_blend.cpp: the 2x upscale-and-blend kernels of the final composition: band drivers with
// their first- and last-row handling, the vector row routines, the edge-row blends, and the
// two-band stage functions on a 2-thread kazTaskPool. Read upscale_blend_ref.cpp first: it is the
// pixel-by-pixel form that these equal.
//
// Vector layout: 8 source columns x .. x+7 (and x+1 .. x+8 from a second load) give 16 output
// pixels 2x+1 .. 2x+16 of both output rows, in 16-bit lanes: pre-sums 3A(x) + A(x+1) and
// A(x) + 3A(x+1) per row, combined 3:1 and rounded by a narrowing shift of 4. The alpha pairs come
// from zipping the loads at x and x+1. The steps run while x < w - 8, so no load passes the last
// source, alpha or sharp byte of a row; the other pairs are done one at a time.
#include "base/kaz_task_pool.h"
#include "base/simd.h"
#include "refocus/refocus_internal.h"
#include "refocus/upscale_blend_math.h"

using upscale::BlendEdge;
using upscale::Row;

namespace {

// u a + p (255 - a) in two halves of 16-bit lanes (at most 65025).
inline void Weighted(uint8x16_t u, uint8x16_t p, uint8x16_t a, uint16x8_t* lo, uint16x8_t* hi) {
  const uint8x16_t na = vmvnq_u8(a);
  *lo = kaz_vmlal_low_u8(kaz_vmull_low_u8(u, a), p, na);
  *hi = kaz_vmlal_high_u8(kaz_vmull_high_u8(u, a), p, na);
}

// (u a + p (256 - a)) >> 8 as (u a + p (255 - a)) + p, at most 65280, through the high-half
// narrowing add.
inline uint8x16_t BlendInner16(uint8x16_t u, uint8x16_t p, uint8x16_t a) {
  uint16x8_t lo, hi;
  Weighted(u, p, a, &lo, &hi);
  return kaz_vaddhn_pair_u16(lo, kaz_vmovl_u8(vget_low_u8(p)), hi, kaz_vmovl_high_u8(p));
}

// (u a + p (255 - a) + 128) >> 8 through the rounding narrowing shift.
inline uint8x16_t BlendEdge16(uint8x16_t u, uint8x16_t p, uint8x16_t a) {
  uint16x8_t lo, hi;
  Weighted(u, p, a, &lo, &hi);
  return vcombine_u8(kaz_vrshrn_n_u16<8>(lo), kaz_vrshrn_n_u16<8>(hi));
}

inline uint8x16_t Zip16(uint8x8_t odd, uint8x8_t even) { return kaz_vzip_combined_u8(odd, even); }

// The horizontal pre-sums of one source row at columns x .. x+7 (reading x .. x+8):
// 3 S(x) + S(x+1) for the odd output columns, S(x) + 3 S(x+1) for the even ones.
struct PreSums {
  uint16x8_t odd, even;
};
inline PreSums RowPreSums(const uint8_t* s) {
  const uint8x8_t s0 = vld1_u8(s), s1 = vld1_u8(s + 1);
  const uint8x8_t three = vdup_n_u8(3);
  return {kaz_vmlal_u8(kaz_vmovl_u8(s1), s0, three), kaz_vmlal_u8(kaz_vmovl_u8(s0), s1, three)};
}

// Output columns 2x+1 .. 2x+16 of the output row nearer the source row of `near`:
// (3 near + far + 8) >> 4, odd and even columns zipped.
inline uint8x16_t Between(const PreSums& near, const PreSums& far) {
  return Zip16(kaz_vrshrn_n_u16<4>(vmlaq_n_u16(far.odd, near.odd, 3)),
               kaz_vrshrn_n_u16<4>(vmlaq_n_u16(far.even, near.even, 3)));
}

// Output columns 2x+1 .. 2x+16 of output rows 2y - 1 (top) and 2y (bottom) from source rows a and
// b at column x; reads columns x .. x+8.
inline void Upsample8(const uint8_t* a, const uint8_t* b, uint8x16_t* top, uint8x16_t* bottom) {
  const PreSums pa = RowPreSums(a), pb = RowPreSums(b);
  *top = Between(pa, pb);
  *bottom = Between(pb, pa);
}

// a(x), a(x+1), a(x+1), a(x+2), ..., a(x+7), a(x+8): the nearest alpha of output columns
// 2x+1 .. 2x+16.
inline uint8x16_t AlphaPairs(const uint8_t* a) { return Zip16(vld1_u8(a), vld1_u8(a + 1)); }

// Every source pixel twice.
void DoubleRow(const uint8_t* src, uint8_t* dst, int32_t w) {
  for (int32_t x = 0; x < w; ++x) dst[2 * x] = dst[2 * x + 1] = src[x];
}

using YInnerFn = void (*)(const uint8_t*, uint8_t*, int32_t, int32_t, int32_t, int32_t,
                          const uint8_t*, int32_t, const uint8_t*, int32_t);
using UVInnerFn = void (*)(const uint8_t*, const uint8_t*, uint8_t*, int32_t, int32_t, int32_t,
                           int32_t, const uint8_t*, int32_t, const uint8_t*, int32_t);
using BlendYFn = int32_t (*)(uint8_t*, int32_t, const uint8_t*, int32_t, const uint8_t*, int32_t,
                             int32_t, int32_t);

// The band driver of the luma kernel over a given row routine.
int32_t YRows(YInnerFn inner, BlendYFn blend, const uint8_t* src, const uint8_t* alpha,
              const uint8_t* sharp, uint8_t* dst, int32_t w, int32_t rows, int32_t srcStep,
              int32_t alphaStep, int32_t sharpStep, int32_t dstStep, int32_t firstBand,
              int32_t lastBand) {
  if (dst == nullptr) return kRefocusNoMemory;
  if (src == nullptr || alpha == nullptr || sharp == nullptr) return kRefocusInvalid;
  if (w < 1 || rows < 1) return kRefocusOk;
  const int32_t first = firstBand ? 1 : 0;
  uint8_t* tmp = nullptr;
  if (firstBand || lastBand) {
    tmp = static_cast<uint8_t*>(AlignedMalloc(static_cast<size_t>(2) * w, 64));
    if (tmp == nullptr) return kRefocusNoMemory;
  }
  if (firstBand) {
    DoubleRow(src, dst, w);
    DoubleRow(alpha, tmp, w);
    blend(dst, dstStep, sharp, sharpStep, tmp, 2 * w, 2 * w, 1);
  }
  inner(Row(src, first, srcStep), Row(dst, 2 * first, dstStep), w, rows - first, srcStep, dstStep,
        Row(alpha, first, alphaStep), alphaStep, Row(sharp, 2 * first, sharpStep), sharpStep);
  if (lastBand) {
    uint8_t* o = Row(dst, 2 * rows - 1, dstStep);
    DoubleRow(Row(src, rows - 1, srcStep), o, w);
    DoubleRow(Row(alpha, rows - 1, alphaStep), tmp, w);
    blend(o, dstStep, Row(sharp, 2 * rows - 1, sharpStep), sharpStep, tmp, 2 * w, 2 * w, 1);
  }
  AlignedFree(tmp);
  return kRefocusOk;
}

int32_t UVRows(UVInnerFn inner, const uint8_t* c, const uint8_t* d, const uint8_t* alpha,
               const uint8_t* sharp, uint8_t* dst, int32_t w, int32_t rows, int32_t planeStep,
               int32_t alphaStep, int32_t sharpStep, int32_t dstStep, int32_t firstBand,
               int32_t lastBand) {
  if (dst == nullptr || c == nullptr || d == nullptr || alpha == nullptr || sharp == nullptr)
    return kRefocusInvalid;
  if (w < 1 || rows < 1) return kRefocusOk;
  const int32_t first = firstBand ? 1 : 0;
  uint8_t* p = nullptr;
  uint8_t* q = nullptr;
  if (firstBand || lastBand) {
    p = static_cast<uint8_t*>(AlignedMalloc(static_cast<size_t>(2) * w, 64));
    q = static_cast<uint8_t*>(AlignedMalloc(static_cast<size_t>(2) * w, 64));
    if (p == nullptr || q == nullptr) {
      AlignedFree(p);
      AlignedFree(q);
      return kRefocusNoMemory;
    }
  }
  if (firstBand) {
    DoubleRow(c, p, w);
    DoubleRow(d, q, w);
    BlendRowsVU(dst, dstStep, sharp, sharpStep, alpha, alphaStep, 2 * w, 1, p, q);
  }
  inner(Row(c, first, planeStep), Row(d, first, planeStep), Row(dst, 2 * first, dstStep), w,
        rows - first, planeStep, dstStep, Row(alpha, 2 * first, alphaStep), alphaStep,
        Row(sharp, 2 * first, sharpStep), sharpStep);
  if (lastBand) {
    const int32_t last = 2 * rows - 1;
    DoubleRow(Row(c, rows - 1, planeStep), p, w);
    DoubleRow(Row(d, rows - 1, planeStep), q, w);
    BlendRowsVU(Row(dst, last, dstStep), dstStep, Row(sharp, last, sharpStep), sharpStep,
                Row(alpha, last, alphaStep), alphaStep, 2 * w, 1, p, q);
  }
  AlignedFree(p);
  AlignedFree(q);
  return kRefocusOk;
}

}  // namespace

void UpScale2RefineYInner(const uint8_t* src, uint8_t* dst, int32_t w, int32_t rows,
                          int32_t srcStep, int32_t dstStep, const uint8_t* alpha,
                          int32_t alphaStep, const uint8_t* sharp, int32_t sharpStep) {
  if (w < 1) return;
  int32_t k = 0;
  // Source rows k and k + 1 in one pass (output rows 2k - 1 .. 2k + 2): row k's pre-sums and
  // alpha pairs serve the output rows on both sides of it.
  for (; k + 1 < rows; k += 2) {
    const upscale::RowSet r0 = upscale::RowsOf(src, srcStep, dst, dstStep, alpha, alphaStep,
                                               false, sharp, sharpStep, k);
    const upscale::RowSet r1 = upscale::RowsOf(src, srcStep, dst, dstStep, alpha, alphaStep,
                                               false, sharp, sharpStep, k + 1);
    upscale::LumaEdgeColumns(r0, w);
    upscale::LumaEdgeColumns(r1, w);
    int32_t x = 0;
    for (; x < w - 8; x += 8) {
      const PreSums pa = RowPreSums(r0.a + x), pb = RowPreSums(r0.b + x),
                    pc = RowPreSums(r1.b + x);
      const uint8x16_t alphaMid = AlphaPairs(r0.alphaBottom + x);
      const int32_t o = 2 * x + 1;
      vst1q_u8(r0.top + o, BlendInner16(Between(pa, pb), vld1q_u8(r0.sharpTop + o),
                                        AlphaPairs(r0.alphaTop + x)));
      vst1q_u8(r0.bottom + o,
               BlendInner16(Between(pb, pa), vld1q_u8(r0.sharpBottom + o), alphaMid));
      vst1q_u8(r1.top + o, BlendInner16(Between(pb, pc), vld1q_u8(r1.sharpTop + o), alphaMid));
      vst1q_u8(r1.bottom + o, BlendInner16(Between(pc, pb), vld1q_u8(r1.sharpBottom + o),
                                           AlphaPairs(r1.alphaBottom + x)));
    }
    upscale::LumaPairs(r0, x, w);
    upscale::LumaPairs(r1, x, w);
  }
  for (; k < rows; ++k) {
    const upscale::RowSet r = upscale::RowsOf(src, srcStep, dst, dstStep, alpha, alphaStep, false,
                                              sharp, sharpStep, k);
    upscale::LumaEdgeColumns(r, w);
    int32_t x = 0;
    for (; x < w - 8; x += 8) {
      uint8x16_t top, bottom;
      Upsample8(r.a + x, r.b + x, &top, &bottom);
      const int32_t o = 2 * x + 1;
      vst1q_u8(r.top + o, BlendInner16(top, vld1q_u8(r.sharpTop + o), AlphaPairs(r.alphaTop + x)));
      vst1q_u8(r.bottom + o,
               BlendInner16(bottom, vld1q_u8(r.sharpBottom + o), AlphaPairs(r.alphaBottom + x)));
    }
    upscale::LumaPairs(r, x, w);
  }
}

void UpScale2RefineUVInner(const uint8_t* c, const uint8_t* d, uint8_t* dst, int32_t w,
                           int32_t rows, int32_t planeStep, int32_t dstStep, const uint8_t* alpha,
                           int32_t alphaStep, const uint8_t* sharp, int32_t sharpStep) {
  if (w < 1) return;
  for (int32_t k = 0; k < rows; ++k) {
    const upscale::RowSet r = upscale::RowsOf(d, planeStep, dst, dstStep, alpha, alphaStep, true,
                                              sharp, sharpStep, k);
    const uint8_t* cA = Row(c, k - 1, planeStep);
    const uint8_t* cB = Row(c, k, planeStep);
    upscale::ChromaEdgePairs(r, cA, cB, w);
    int32_t x = 0;
    for (; x < w - 8; x += 8) {
      uint8x16_t dTop, dBottom, cTop, cBottom;
      Upsample8(r.a + x, r.b + x, &dTop, &dBottom);
      Upsample8(cA + x, cB + x, &cTop, &cBottom);
      const int32_t j = 2 * x + 1;  // first output pair
      const uint8x16_t aTop = vld1q_u8(r.alphaTop + j), aBottom = vld1q_u8(r.alphaBottom + j);
      const uint8x16x2_t sTop = vld2q_u8(r.sharpTop + 2 * j);
      const uint8x16x2_t sBottom = vld2q_u8(r.sharpBottom + 2 * j);
      uint8x16x2_t o;
      o.val[0] = BlendInner16(dTop, sTop.val[0], aTop);
      o.val[1] = BlendInner16(cTop, sTop.val[1], aTop);
      vst2q_u8(r.top + 2 * j, o);
      o.val[0] = BlendInner16(dBottom, sBottom.val[0], aBottom);
      o.val[1] = BlendInner16(cBottom, sBottom.val[1], aBottom);
      vst2q_u8(r.bottom + 2 * j, o);
    }
    upscale::ChromaPairs(r, cA, cB, x, w);
  }
}

int32_t BlendRowsY(uint8_t* dst, int32_t dstStep, const uint8_t* sharp, int32_t sharpStep,
                   const uint8_t* alpha, int32_t alphaStep, int32_t width, int32_t rows) {
  if (dst == nullptr || alpha == nullptr) return kRefocusNoMemory;
  for (int32_t y = 0; y < rows; ++y) {
    uint8_t* o = Row(dst, y, dstStep);
    const uint8_t* p = Row(sharp, y, sharpStep);
    const uint8_t* a = Row(alpha, y, alphaStep);
    // Vector steps only when the output row and the sharp row are the same or do not overlap.
    const bool apart = o == p || o + width <= p || p + width <= o;
    int32_t x = 0;
    if (apart)
      for (; x + 16 <= width; x += 16)
        vst1q_u8(o + x, BlendEdge16(vld1q_u8(o + x), vld1q_u8(p + x), vld1q_u8(a + x)));
    for (; x < width; ++x) o[x] = BlendEdge(o[x], p[x], a[x]);
  }
  return kRefocusOk;
}

void BlendRowsVU(uint8_t* dst, int32_t dstStep, const uint8_t* sharp, int32_t sharpStep,
                 const uint8_t* alpha, int32_t alphaStep, int32_t width, int32_t rows,
                 const uint8_t* c, const uint8_t* d) {
  if (dst == nullptr || sharp == nullptr || alpha == nullptr || c == nullptr || d == nullptr)
    return;
  for (int32_t y = 0; y < rows; ++y) {
    uint8_t* o = Row(dst, y, dstStep);
    const uint8_t* p = Row(sharp, y, sharpStep);
    const uint8_t* a = Row(alpha, y, alphaStep);
    const uint8_t* cr = c + static_cast<ptrdiff_t>(y) * width;
    const uint8_t* dr = d + static_cast<ptrdiff_t>(y) * width;
    for (int32_t j = 0; j < width; ++j) {
      o[2 * j] = BlendEdge(dr[j], p[2 * j], a[j]);
      o[2 * j + 1] = BlendEdge(cr[j], p[2 * j + 1], a[j]);
    }
  }
}

int32_t UpScale2RefineYRows(const uint8_t* src, const uint8_t* alpha, const uint8_t* sharp,
                            uint8_t* dst, int32_t w, int32_t rows, int32_t srcStep,
                            int32_t alphaStep, int32_t sharpStep, int32_t dstStep,
                            int32_t firstBand, int32_t lastBand) {
  return YRows(UpScale2RefineYInner, BlendRowsY, src, alpha, sharp, dst, w, rows, srcStep,
               alphaStep, sharpStep, dstStep, firstBand, lastBand);
}

int32_t UpScale2RefineUVRows(const uint8_t* c, const uint8_t* d, const uint8_t* alpha,
                             const uint8_t* sharp, uint8_t* dst, int32_t w, int32_t rows,
                             int32_t planeStep, int32_t alphaStep, int32_t sharpStep,
                             int32_t dstStep, int32_t firstBand, int32_t lastBand) {
  return UVRows(UpScale2RefineUVInner, c, d, alpha, sharp, dst, w, rows, planeStep, alphaStep,
                sharpStep, dstStep, firstBand, lastBand);
}

namespace ref {

int32_t UpScale2RefineYRows(const uint8_t* src, const uint8_t* alpha, const uint8_t* sharp,
                            uint8_t* dst, int32_t w, int32_t rows, int32_t srcStep,
                            int32_t alphaStep, int32_t sharpStep, int32_t dstStep,
                            int32_t firstBand, int32_t lastBand) {
  return YRows(ref::UpScale2RefineYInner, ref::BlendRowsY, src, alpha, sharp, dst, w, rows,
               srcStep, alphaStep, sharpStep, dstStep, firstBand, lastBand);
}

int32_t UpScale2RefineUVRows(const uint8_t* c, const uint8_t* d, const uint8_t* alpha,
                             const uint8_t* sharp, uint8_t* dst, int32_t w, int32_t rows,
                             int32_t planeStep, int32_t alphaStep, int32_t sharpStep,
                             int32_t dstStep, int32_t firstBand, int32_t lastBand) {
  return UVRows(ref::UpScale2RefineUVInner, c, d, alpha, sharp, dst, w, rows, planeStep,
                alphaStep, sharpStep, dstStep, firstBand, lastBand);
}

}  // namespace ref

// ---- Two-band stage functions ----

int32_t UpScale2RefineYTask(void* args) {
  auto* a = static_cast<UpScale2RefineYArgs*>(args);
  a->status = UpScale2RefineYRows(a->src, a->alpha, a->sharp, a->dst, a->w, a->rows, a->srcStep,
                                  a->alphaStep, a->sharpStep, a->dstStep, a->firstBand,
                                  a->lastBand);
  return a->status;
}

int32_t UpScale2RefineUVTask(void* args) {
  auto* a = static_cast<UpScale2RefineUVArgs*>(args);
  a->status = UpScale2RefineUVRows(a->c, a->d, a->alpha, a->sharp, a->dst, a->w, a->rows,
                                   a->planeStep, a->alphaStep, a->sharpStep, a->dstStep,
                                   a->firstBand, a->lastBand);
  return a->status;
}

namespace {

// Runs the bands on a 2-thread pool named name; a band that cannot be submitted (no pool, or a
// refused submit) runs on the calling thread. The first failing band's status, else the pool's
// destroy status.
template <class Args>
int32_t RunTwoBands(const char* name, kazTaskPoolFunc task, Args* bands, int32_t count) {
  kazTaskPool* pool = kazTaskPoolCreate(nullptr, 2, 1, 0, name);
  int32_t ids[2] = {-1, 0};
  for (int32_t i = 0; i < count; ++i) {
    if (pool != nullptr) ids[i] = kazTaskPoolSubmit(pool, task, &bands[i]);
    if (ids[i] < 0) task(&bands[i]);
  }
  int32_t waitStatus = kRefocusOk;
  for (int32_t i = 0; i < count; ++i)
    if (ids[i] >= 0 && kazTaskPoolWait(pool, ids[i]) != 0) waitStatus = kRefocusInvalid;
  const int32_t destroyed = pool != nullptr ? kazTaskPoolDestroy(pool) : kRefocusOk;
  for (int32_t i = 0; i < count; ++i)
    if (bands[i].status != kRefocusOk) return bands[i].status;
  return waitStatus != kRefocusOk ? waitStatus : destroyed;
}

}  // namespace

int32_t kazBokeh_UpScale2RefileY(const uint8_t* src, const uint8_t* alpha, const uint8_t* sharp,
                                 uint8_t* dst, int32_t w, int32_t rows, int32_t srcStep,
                                 int32_t alphaStep, int32_t sharpStep, int32_t dstStep) {
  UpScale2RefineYArgs bands[2];
  const int32_t h = rows / 2;
  // Fewer than two rows make one band: a second one would start above its plane.
  if (rows < 2) {
    bands[0] = {src, alpha, sharp, dst, w, rows, srcStep, alphaStep, sharpStep, dstStep, 1, 1, 0};
    return RunTwoBands("kazBokeh_UpScale2RefileY", UpScale2RefineYTask, bands, 1);
  }
  bands[0] = {src, alpha, sharp, dst, w, h, srcStep, alphaStep, sharpStep, dstStep, 1, 0, 0};
  bands[1] = {Row(src, h, srcStep), Row(alpha, h, alphaStep), Row(sharp, 2 * h, sharpStep),
              Row(dst, 2 * h, dstStep), w, rows - h, srcStep, alphaStep, sharpStep, dstStep, 0, 1,
              0};
  return RunTwoBands("kazBokeh_UpScale2RefileY", UpScale2RefineYTask, bands, 2);
}

int32_t kazBokeh_UpScale2RefineUV(const uint8_t* c, const uint8_t* d, const uint8_t* alpha,
                                  const uint8_t* sharp, uint8_t* dst, int32_t w, int32_t rows,
                                  int32_t planeStep, int32_t alphaStep, int32_t sharpStep,
                                  int32_t dstStep) {
  UpScale2RefineUVArgs bands[2];
  const int32_t h = rows / 2;
  if (rows < 2) {
    bands[0] = {c, d, alpha, sharp, dst, w, rows, planeStep, alphaStep, sharpStep, dstStep, 1, 1,
                0};
    return RunTwoBands("kazBokeh_UpScale2RefineUV", UpScale2RefineUVTask, bands, 1);
  }
  bands[0] = {c, d, alpha, sharp, dst, w, h, planeStep, alphaStep, sharpStep, dstStep, 1, 0, 0};
  bands[1] = {Row(c, h, planeStep),       Row(d, h, planeStep),
              Row(alpha, 2 * h, alphaStep), Row(sharp, 2 * h, sharpStep),
              Row(dst, 2 * h, dstStep),   w,
              rows - h,                   planeStep,
              alphaStep,                  sharpStep,
              dstStep,                    0,
              1,                          0};
  return RunTwoBands("kazBokeh_UpScale2RefineUV", UpScale2RefineUVTask, bands, 2);
}
