// guidedfilter_sums.cpp: the guided filters' window sums: running-window means and sums of grey
// images by row range, the replicated-edge mean of signed 16-bit planes, the prefix-row
// operations and the streaming sum context, and the strip-integral sums of reduced planes.
#include <stdint.h>
#include <string.h>

#include <algorithm>

#include "base/kaz_alloc.h"
#include "base/kaz_log.h"
#include "src/imgproc/box_rows.h"
#include "src/imgproc/guidedfilter_internal.h"

namespace {

constexpr int32_t kGrey = 9;
constexpr int32_t kU32 = 23;
constexpr int32_t kU16 = 24;

// Where the product kernels and the signed mean report a missing prefix row.
struct MissingLines {
  int32_t ptr;
  int32_t ret;
};
constexpr MissingLines kProduct16Lines = {420, 442};
constexpr MissingLines kProduct32Lines = {801, 823};
constexpr MissingLines kMeanS16Lines = {1148, 1170};

void LogMissing(MissingLines lines) {
  KAZ_LOG_DBG("%s %d ptr=%p\n", kazGuidedFilterPath, lines.ptr, static_cast<const void*>(nullptr));
  KAZ_LOG_DBG("%s %d ret=%d\n", kazGuidedFilterPath, lines.ret, 5);
}

// Row index i of an image of h rows with the mirrors of the two sub-families: above, row -k reads
// row k; below, row h - 1 + k reads h - k (repeatEdge) or h - 1 - k; folded again for windows
// taller than the image.
int32_t MirrorRow(int64_t i, int32_t h, bool repeatEdge) {
  return repeatEdge ? kazgf::FoldMirrorRepeatEnd(i, h) : kazgf::FoldMirror(i, h);
}

const uint8_t* GreyRow(const KAZ_IMAGE* img, int32_t y) {
  return img->data[0] + static_cast<int64_t>(y) * img->stride[0];
}

uint32_t* AllocPrefix(int32_t w, int32_t r, int64_t* entries) {
  *entries = kazBoxPrefixEntries(w, r);
  if (*entries < 0) return nullptr;
  uint32_t* p = static_cast<uint32_t*>(iacMalloc(static_cast<int32_t>(*entries * 4)));
  if (p) memset(p, 0, static_cast<size_t>(*entries) * 4);
  return p;
}

bool PlaneOk(const KAZ_IMAGE* img, int64_t bytesPerSample) {
  return img->data[0] && img->width >= 1 && img->height >= 1 &&
         img->stride[0] >= bytesPerSample * img->width;
}

// A radius whose prefix row fits; wider windows than the image fold their mirrors.
bool RadiusOk(int32_t w, int32_t r) { return r >= 0 && kazBoxPrefixEntries(w, r) >= 0; }

// Format and size of the sources and the destination; the status of a mismatch is the caller's.
bool Shapes(const KAZ_IMAGE* a, const KAZ_IMAGE* b, const KAZ_IMAGE* dst, int32_t dstFormat) {
  if (a->format != kGrey || dst->format != dstFormat) return false;
  if (a->width != dst->width || a->height != dst->height) return false;
  return !b || (b->format == kGrey && b->width == a->width && b->height == a->height);
}

// The running-window kernels on any output row: srcB null for the plain sums. emit(P, y) writes
// row y. The first window and every move read their rows through the same mirrors.
template <typename Emit>
int32_t RunningWindow(const KAZ_IMAGE* a, const KAZ_IMAGE* b, KAZ_IMAGE* dst, int32_t dstFormat,
                      int32_t r, int32_t row0, int32_t row1, int32_t mismatch, bool means,
                      const MissingLines* lines, Emit emit) {
  if (!a || !dst) return 3;
  if (!Shapes(a, b, dst, dstFormat)) return mismatch;
  const int64_t dstBytes = dstFormat == kU32 ? 4 : 2;
  if (!PlaneOk(a, 1) || (b && !PlaneOk(b, 1)) || !PlaneOk(dst, dstBytes) ||
      dst->stride[0] % dstBytes != 0)
    return 3;
  const int32_t w = a->width, h = a->height;
  if (!RadiusOk(w, r) || row0 < 0 || row0 > row1 || row1 > h) return 3;
  if (row0 == row1) return 0;
  int64_t entries = 0;
  uint32_t* P = AllocPrefix(w, r, &entries);
  if (!P) {
    if (lines) LogMissing(*lines);
    return 5;
  }
  const auto add = [&](int32_t inRow, int32_t outRow) {
    const uint8_t* inA = GreyRow(a, inRow);
    const uint8_t* outA = outRow < 0 ? nullptr : GreyRow(a, outRow);
    if (b)
      kazGfAccumulateProductRow(P, inA, GreyRow(b, inRow), outA,
                                outRow < 0 ? nullptr : GreyRow(b, outRow), w, r);
    else
      kazGfAccumulateRow(P, inA, outA, w, r);
  };
  for (int64_t y = int64_t{row0} - r; y <= int64_t{row0} + r; ++y) add(MirrorRow(y, h, means), -1);
  for (int32_t y = row0; y < row1; ++y) {
    emit(P, y);
    if (y + 1 < row1) add(MirrorRow(int64_t{y} + r + 1, h, means), MirrorRow(int64_t{y} - r, h, means));
  }
  iacFree(P);
  return 0;
}

template <typename T>
T* OutRow(KAZ_IMAGE* dst, int32_t y) {
  return reinterpret_cast<T*>(dst->data[0] + static_cast<int64_t>(y) * dst->stride[0]);
}

uint32_t MeanScale(int32_t r, uint64_t numerator) {
  const uint64_t n = uint64_t(2 * int64_t{r} + 1) * uint64_t(2 * int64_t{r} + 1);
  return static_cast<uint32_t>(numerator / n);
}

// Moves the window of a sums context (or of kazBoxSum16) from row y - 1 to row y.
void SwapTo(uint32_t* P, const KAZ_IMAGE* img, int32_t r, int32_t y) {
  const int32_t h = img->height;
  kazBoxSwapRow(P, GreyRow(img, MirrorRow(int64_t{y} + r, h, false)),
                GreyRow(img, MirrorRow(int64_t{y} - r - 1, h, false)), img->width, r);
}

bool SumsImageOk(const KAZ_IMAGE* img, int32_t r) {
  return img->format == kGrey && PlaneOk(img, 1) && RadiusOk(img->width, r);
}

// ---- Strip integrals

struct Strips {
  int32_t half, h1, t, pitch, rows;
};

// Integral rows are pitch = sw + 2 half + 1 entries wide (one zero column first) and a strip
// needs t + half + h1 + 1 of them (one zero row first).
bool StripLayout(int32_t sw, int32_t sh, int32_t sr, int32_t stripLimit, Strips* s) {
  if (sw < 1 || sh < 1 || sr < 1) return false;
  s->half = sr / 2;
  s->h1 = (sr - 1) / 2;
  s->t = std::min(sh / 8, stripLimit);
  s->pitch = sw + 2 * s->half + 1;
  s->rows = s->t + s->half + s->h1 + 1;
  return s->t >= 1;
}

// One strip [y0, y1): the integral rows [y0 - half, y1 + h1) of the strip's samples, each built
// by rowFn(integral row, row above, image row) over the pitch - 1 columns from -half, then the
// window sums of its output rows by outFn(y, row y + h1, row y - half - 1). Acc is uint32_t
// (wrapping) or float.
template <typename Acc, typename RowFn, typename OutFn>
void StripPass(const Strips& g, int32_t y0, int32_t y1, Acc* S, RowFn rowFn, OutFn outFn) {
  const int32_t first = y0 - g.half, last = y1 + g.h1;
  std::fill(S, S + g.pitch, Acc(0));
  for (int32_t y = first; y < last; ++y) {
    Acc* row = S + static_cast<int64_t>(y - first + 1) * g.pitch;
    row[0] = Acc(0);
    rowFn(row + 1, row + 1 - g.pitch, y);
  }
  for (int32_t y = y0; y < y1; ++y)
    outFn(y, S + static_cast<int64_t>(y + g.h1 - first + 1) * g.pitch,
          S + static_cast<int64_t>(y - g.half - 1 - first + 1) * g.pitch);
}

template <typename Acc, typename RowFn, typename OutFn>
void StripAll(const Strips& g, int32_t sh, Acc* S, RowFn rowFn, OutFn outFn) {
  for (int32_t y0 = 0; y0 < sh; y0 += g.t) StripPass(g, y0, std::min(y0 + g.t, sh), S, rowFn, outFn);
}

// The window sums of an output row from its two integral rows (span = sr columns apart).
template <typename Out>
void WindowRow(const Strips& g, int32_t sw, const uint32_t* hi, const uint32_t* lo, Out* out) {
  kazGfWindowSumRow(hi, lo, reinterpret_cast<int32_t*>(out), sw, g.h1 + g.half + 1);
}

}  // namespace

const char kazGuidedFilterPath[] = "src/imgproc/kaz_guidedfilter";

// ---- Running-window kernels

int32_t kazBoxMean16(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t r, int32_t row0, int32_t row1) {
  const uint32_t m = r >= 0 ? MeanScale(r, uint64_t{1} << 22) : 0;
  return RunningWindow(src, nullptr, dst, kU16, r, row0, row1, 4, true, nullptr,
                       [&](const uint32_t* P, int32_t y) {
                         kazGfMean16Row(P, OutRow<uint16_t>(dst, y), src->width, r, m);
                       });
}

int32_t kazBoxMeanProduct32(const KAZ_IMAGE* srcA, const KAZ_IMAGE* srcB, KAZ_IMAGE* dst,
                            int32_t r, int32_t row0, int32_t row1) {
  if (!srcB) return 3;
  const uint32_t m = r >= 0 ? MeanScale(r, uint64_t{1} << 22) : 0;
  return RunningWindow(srcA, srcB, dst, kU32, r, row0, row1, 3, true, &kProduct32Lines,
                       [&](const uint32_t* P, int32_t y) {
                         kazGfMeanProduct32Row(P, OutRow<uint32_t>(dst, y), srcA->width, r, m);
                       });
}

int32_t kazBoxMeanProduct16(const KAZ_IMAGE* srcA, const KAZ_IMAGE* srcB, KAZ_IMAGE* dst,
                            int32_t r, int32_t row0, int32_t row1) {
  if (!srcB) return 3;
  const uint32_t m = r >= 0 ? MeanScale(r, uint64_t{1} << 31) : 0;
  return RunningWindow(srcA, srcB, dst, kU16, r, row0, row1, 3, true, &kProduct16Lines,
                       [&](const uint32_t* P, int32_t y) {
                         kazGfMeanProduct16Row(P, OutRow<uint16_t>(dst, y), srcA->width, r, m);
                       });
}

int32_t kazBoxSum16(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t r, int32_t row0, int32_t row1) {
  if (!src || !dst) return 3;
  if (!Shapes(src, nullptr, dst, kU16)) return 4;
  if (!PlaneOk(src, 1) || !PlaneOk(dst, 2) || dst->stride[0] % 2 != 0) return 3;
  const int32_t w = src->width, h = src->height;
  if (!RadiusOk(w, r) || row0 < 0 || row0 > row1 || row1 > h) return 3;
  if (row0 == row1) return 0;
  int64_t entries = 0;
  uint32_t* P = AllocPrefix(w, r, &entries);
  if (!P) return 5;
  kazBoxSumInit(P, w, h, src->stride[0], r, row0, src->data[0]);
  for (int32_t y = row0; y < row1; ++y) {
    SwapTo(P, src, r, y);
    kazGfSum16Row(P, OutRow<uint16_t>(dst, y), w, r);
  }
  iacFree(P);
  return 0;
}

int32_t kazBoxMeanS16(const int16_t* src, int32_t width, int32_t height, int32_t srcStride,
                      int32_t side, int16_t* dst, int32_t dstStride) {
  const int32_t h = side >= 1 ? (side - 1) / 2 : 0;
  if (!src || !dst || width < 1 || height < 1 || srcStride < width || dstStride < width ||
      !RadiusOk(width, h))
    return 3;
  int64_t entries = 0;
  uint32_t* P = AllocPrefix(width, h, &entries);
  if (!P) {
    LogMissing(kMeanS16Lines);
    return 5;
  }
  const auto row = [&](int64_t y) {
    return src + std::clamp<int64_t>(y, 0, height - 1) * srcStride;
  };
  for (int64_t y = -h; y <= h; ++y) kazBoxAccumulateS16(P, row(y), nullptr, width, h);
  const int64_t n = (2 * int64_t{h} + 1) * (2 * int64_t{h} + 1);
  const int64_t m = (int64_t{1} << 31) / n;
  for (int32_t y = 0; y < height; ++y) {
    if (y > 0) kazBoxAccumulateS16(P, row(int64_t{y} + h), row(int64_t{y} - h - 1), width, h);
    int16_t* out = dst + static_cast<int64_t>(y) * dstStride;
    for (int32_t x = 0; x < width; ++x) {
      const int64_t d = static_cast<int32_t>(P[x + 2 * h + 1] - P[x]);
      out[x] = static_cast<int16_t>((d * m + (int64_t{1} << 30)) >> 31);
    }
  }
  iacFree(P);
  return 0;
}

// ---- Prefix-row operations

void kazBoxAddRow(uint32_t* P, const uint8_t* row, int32_t W, int32_t r) {
  kazGfAccumulateRow(P, row, nullptr, W, r);
}

void kazBoxAddRowProduct(uint32_t* P, const uint8_t* rowA, const uint8_t* rowB, int32_t W,
                         int32_t r) {
  kazGfAccumulateProductRow(P, rowA, rowB, nullptr, nullptr, W, r);
}

void kazBoxSwapRow(uint32_t* P, const uint8_t* newRow, const uint8_t* oldRow, int32_t W,
                   int32_t r) {
  kazGfAccumulateRow(P, newRow, oldRow, W, r);
}

void kazBoxSumInit(uint32_t* P, int32_t W, int32_t H, int32_t stride, int32_t r, int32_t row0,
                   const uint8_t* data) {
  memset(P, 0, (static_cast<size_t>(W) + 2 * static_cast<size_t>(r) + 1) * 4);
  for (int64_t y = int64_t{row0} - r - 1; y <= int64_t{row0} + r - 1; ++y)
    kazBoxAddRow(P, data + static_cast<int64_t>(MirrorRow(y, H, false)) * stride, W, r);
}

// ---- Streaming context

kazBoxSumContext* kazBoxSumCreate(const KAZ_IMAGE* image, int32_t r, int32_t row0, int32_t row1) {
  if (!image || !SumsImageOk(image, r) || row0 < 0 || row0 > row1 || row1 > image->height)
    return nullptr;
  kazBoxSumContext* ctx = static_cast<kazBoxSumContext*>(iacMalloc(sizeof(kazBoxSumContext)));
  if (!ctx) return nullptr;
  int64_t entries = 0;
  ctx->prefix = AllocPrefix(image->width, r, &entries);
  if (!ctx->prefix) {
    iacFree(ctx);
    return nullptr;
  }
  ctx->image = image;
  ctx->radius = r;
  ctx->row0 = row0;
  ctx->row1 = row1;
  kazBoxSumInit(ctx->prefix, image->width, image->height, image->stride[0], r, row0,
                image->data[0]);
  return ctx;
}

uint32_t* kazBoxSumUpdate(kazBoxSumContext* ctx, int32_t y) {
  if (!ctx) return nullptr;
  const KAZ_IMAGE* img = ctx->image;
  const int32_t w = img->width, h = img->height, r = ctx->radius;
  const uint8_t* in = GreyRow(img, MirrorRow(int64_t{y} + r, h, false));
  const uint8_t* out = GreyRow(img, MirrorRow(int64_t{y} - r - 1, h, false));
  // Groups of 8 padded samples that are zero in both rows only add the carried sum, which sparse
  // masks make cheap.
  const auto col = [&](int32_t k) { return kazgf::PadColumn(k, w, r); };
  uint32_t* P = ctx->prefix;
  uint32_t run = 0;
  const int32_t n = w + 2 * r;
  int32_t k = 0;
  for (; k + 8 <= n; k += 8) {
    bool zero = true;
    for (int32_t j = 0; j < 8 && zero; ++j) zero = in[col(k + j)] == 0 && out[col(k + j)] == 0;
    if (zero) {
      if (run != 0)
        for (int32_t j = 0; j < 8; ++j) P[k + j + 1] += run;
      continue;
    }
    for (int32_t j = 0; j < 8; ++j) {
      run += uint32_t{in[col(k + j)]} - uint32_t{out[col(k + j)]};
      P[k + j + 1] += run;
    }
  }
  for (; k < n; ++k) {
    run += uint32_t{in[col(k)]} - uint32_t{out[col(k)]};
    P[k + 1] += run;
  }
  return P;
}

int32_t kazBoxSumEmit(kazBoxSumContext* ctx, uint16_t* outRow) {
  if (!ctx || !outRow) return 3;
  kazGfSum16Row(ctx->prefix, outRow, ctx->image->width, ctx->radius);
  return 0;
}

int32_t kazBoxSumStep(kazBoxSumContext* ctx, uint16_t* outRow, int32_t y) {
  if (!ctx || !outRow) return 3;
  SwapTo(ctx->prefix, ctx->image, ctx->radius, y);
  return kazBoxSumEmit(ctx, outRow);
}

int32_t kazBoxSumRun(kazBoxSumContext* ctx, KAZ_IMAGE* dst) {
  if (!ctx || !dst || !dst->data[0]) return 3;
  const int64_t pitch = dst->stride[0] & ~1;
  if (dst->width != ctx->image->width || dst->height != ctx->image->height ||
      pitch < 2 * int64_t{dst->width})
    return 3;
  for (int32_t y = ctx->row0; y < ctx->row1; ++y) {
    const int32_t st = kazBoxSumStep(
        ctx, reinterpret_cast<uint16_t*>(dst->data[0] + y * pitch), y);
    if (st != 0) return st;
  }
  return 0;
}

int32_t kazBoxSumDestroy(kazBoxSumContext* ctx) {
  if (!ctx) return 3;
  iacFree(ctx->prefix);
  iacFree(ctx);
  return 0;
}

// ---- Strip integrals

int64_t kazStripWorkspaceBytes(int32_t sw, int32_t sh, int32_t stride, int32_t sr,
                               int32_t stripLimit) {
  Strips g;
  if (!StripLayout(sw, sh, sr, stripLimit, &g)) return 0;
  return 4 * int64_t{g.pitch} * g.rows;
}

int32_t kazStripBoxSumSquares(const uint8_t* plane, int32_t sw, int32_t sh, int32_t stride,
                              int32_t sr, int32_t* out, int32_t stripLimit) {
  Strips g;
  if (!plane || !out || !StripLayout(sw, sh, sr, stripLimit, &g)) return 3;
  const int64_t entries = int64_t{g.pitch} * g.rows;
  if (8 * entries > INT32_MAX) return 3;
  uint32_t* S = static_cast<uint32_t*>(iacMalloc(static_cast<int32_t>(8 * entries)));
  if (!S) return 5;
  int32_t* squares = out + int64_t{sw} * sh;
  const auto src = [&](int32_t y) { return plane + int64_t{y} * stride - g.half; };
  const int32_t n = g.pitch - 1;
  StripAll(g, sh, S,
           [&](uint32_t* row, const uint32_t* up, int32_t y) { kazGfIntegralRow(src(y), up, row, n); },
           [&](int32_t y, const uint32_t* hi, const uint32_t* lo) {
             WindowRow(g, sw, hi, lo, out + int64_t{y} * sw);
           });
  StripAll(g, sh, S + entries,
           [&](uint32_t* row, const uint32_t* up, int32_t y) {
             kazGfIntegralRowProduct(src(y), src(y), up, row, n);
           },
           [&](int32_t y, const uint32_t* hi, const uint32_t* lo) {
             WindowRow(g, sw, hi, lo, squares + int64_t{y} * sw);
           });
  iacFree(S);
  return 0;
}

int32_t kazStripBoxSum(const uint8_t* plane, int32_t sw, int32_t sh, int32_t stride,
                       void* workspace, int32_t sr, int32_t* out, int32_t outStride,
                       int32_t stripLimit) {
  Strips g;
  if (!plane || !out || !workspace || !StripLayout(sw, sh, sr, stripLimit, &g)) return 3;
  const int32_t n = g.pitch - 1;
  StripAll(g, sh, static_cast<uint32_t*>(workspace),
           [&](uint32_t* row, const uint32_t* up, int32_t y) {
             kazGfIntegralRow(plane + int64_t{y} * stride - g.half, up, row, n);
           },
           [&](int32_t y, const uint32_t* hi, const uint32_t* lo) {
             WindowRow(g, sw, hi, lo, out + int64_t{y} * outStride);
           });
  return 0;
}

int32_t kazStripBoxSumProduct(const uint8_t* planeA, const uint8_t* planeB, int32_t sw,
                              int32_t sh, int32_t stride, void* workspace, int32_t sr,
                              int32_t* out, int32_t stripLimit) {
  Strips g;
  if (!planeA || !planeB || !out || !workspace || !StripLayout(sw, sh, sr, stripLimit, &g))
    return 3;
  const int32_t n = g.pitch - 1;
  StripAll(g, sh, static_cast<uint32_t*>(workspace),
           [&](uint32_t* row, const uint32_t* up, int32_t y) {
             const int64_t o = int64_t{y} * stride - g.half;
             kazGfIntegralRowProduct(planeA + o, planeB + o, up, row, n);
           },
           [&](int32_t y, const uint32_t* hi, const uint32_t* lo) {
             WindowRow(g, sw, hi, lo, out + int64_t{y} * sw);
           });
  return 0;
}

int32_t kazStripBoxMeanF32(const float* plane, int32_t sw, int32_t sh, int32_t stride,
                           void* workspace, int32_t sr, int32_t divisor, float* out,
                           int32_t outStride, int32_t stripLimit) {
  Strips g;
  if (!plane || !out || !workspace || !StripLayout(sw, sh, sr, stripLimit, &g)) return 3;
  const float inv = 1.0f / static_cast<float>(divisor);
  const int32_t n = g.pitch - 1, span = g.h1 + g.half + 1;
  StripAll(g, sh, static_cast<float*>(workspace),
           [&](float* row, const float* up, int32_t y) {
             kazGfIntegralRowF32(plane + int64_t{y} * stride - g.half, up, row, n);
           },
           [&](int32_t y, const float* hi, const float* lo) {
             kazGfWindowMeanRowF32(hi, lo, out + int64_t{y} * outStride, sw, span, inv);
           });
  return 0;
}
