// resize_rows.cpp: the x-table builder and the row-range kernels of kazResize: nearest and 12-bit
// bilinear for grey planes, bilinear for BGR24, RGBA into BGR24 and 16-bit elements.
#include <string.h>

#include "base/kaz_alloc.h"
#include "base/kaz_log.h"
#include "src/imgproc/kaz_resize.h"
#include "src/imgproc/resize_internal.h"
#include "src/imgproc/resize_passes.h"

namespace {

// Where the missing-block reports say they come from; callers match these texts.
const char kResizePath[] = "././../../src/imgproc/kaz_resize.cpp";

// Logs a null pointer under the given line number. The caller has already found the block missing,
// so the pointer itself is not passed in.
void ReportMissing(int line) {
  KAZ_LOG_DBG("%s %d ptr=%p\n", kResizePath, line, static_cast<const void*>(nullptr));
}

// Numbers that Work::Take hands to ReportMissing, one for each block it may fail to get. Each
// kernel supplies its own three, so a log entry tells which kernel and which block failed.
struct Lines {
  int table, bufA, bufB;
};

// Plane 0 of both images can be walked with bpp-byte samples (16-bit planes 2-byte aligned, as
// their element access needs) and the range stays inside the destination.
int32_t CheckKernel(const KAZ_IMAGE* src, const KAZ_IMAGE* dst, int srcBpp, int dstBpp,
                    uint32_t row0, uint32_t row1) {
  // The data pointers are tested first because the plane and alignment checks below go through
  // both images. Status 3 stands for unusable arguments throughout, 5 for missing memory.
  if (!src || !dst || !src->data[0] || !dst->data[0]) return 3;
  if (!kazPlaneOk(src, 0, static_cast<int64_t>(src->width) * srcBpp) ||
      !kazPlaneOk(dst, 0, static_cast<int64_t>(dst->width) * dstBpp)) {
    return 3;
  }
  // The stride must be even as well as the base address: with an odd stride, row 1 would start at
  // an odd address even if row 0 did not.
  auto aligned = [](const KAZ_IMAGE* img) {
    return (reinterpret_cast<uintptr_t>(img->data[0]) & 1) == 0 && (img->stride[0] & 1) == 0;
  };
  if ((srcBpp == 2 && !aligned(src)) || (dstBpp == 2 && !aligned(dst))) return 3;
  // Only a non-empty range is held against the height. An empty one passes whatever its bounds,
  // and the kernels then write no rows.
  if (row0 < row1 && row1 > static_cast<uint32_t>(dst->height)) return 3;
  return 0;
}

// Working memory of the two-buffer kernels: the x-table and two row buffers.
struct Work {
  uint16_t* table = nullptr;
  void* bufA = nullptr;
  void* bufB = nullptr;
  // Frees whatever was obtained, so a kernel may return at any point after Take, including after a
  // Take that got only some of the blocks.
  ~Work() {
    if (bufB) iacFree(bufB);
    if (bufA) iacFree(bufA);
    if (table) iacFree(table);
  }
  bool Take(int32_t srcW, int32_t dstW, int64_t bufBytes, const Lines& lines) {
    table = kazBuildXTable(srcW, dstW);
    if (!table) {
      ReportMissing(lines.table);
      return false;
    }
    // The allocator counts in int32_t, so a larger size becomes -1 and ends in the missing-buffer
    // path below instead of being cut to a smaller, wrong size. A size of zero ends there too.
    const int32_t n = bufBytes <= INT32_MAX ? static_cast<int32_t>(bufBytes) : -1;
    bufA = n > 0 ? iacMalloc(n) : nullptr;
    bufB = n > 0 ? iacMalloc(n) : nullptr;
    // Both buffers are tried and reported before giving up, so one call can log two entries.
    if (!bufA) ReportMissing(lines.bufA);
    if (!bufB) ReportMissing(lines.bufB);
    return bufA && bufB;
  }
};

// The bilinear kernels of 2 and 3 channels and 16-bit elements share one loop: map each row,
// bring the cache up to date with hpass, blend with vpass.
template <typename T, typename HPass, typename VPass>
void BilinearLoop(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1, T* bufA,
                  T* bufB, bool pairsThenOdd, HPass&& hpass, VPass&& vpass) {
  kazRowCache<T> cache(bufA, bufB);
  const float q = static_cast<float>(src->height) / static_cast<float>(dst->height);
  auto row = [&](int32_t y) {
    const kazAxisTap ty = kazMapAxis(q, y, src->height);
    // Update decides which source rows have to be filled and calls back with the row and its
    // buffer. The blend must follow it and go through cache.a and cache.b, not through bufA and
    // bufB directly.
    cache.Update(ty.lo, ty.hi, [&](int32_t sy, T* buf) { hpass(kazRow(src, 0, sy), buf); });
    vpass(cache.a, cache.b, kazRow(dst, 0, y), ty.w);
  };
  if (pairsThenOdd) {
    int32_t y = row0;
    // Rows still run in ascending order, each exactly once. For the range 3 to 8 the loop does 3
    // and 4, then 5 and 6, and the line after it does the odd row 7.
    for (; y + 1 < row1; y += 2) {
      row(y);
      row(y + 1);
    }
    if (y < row1) row(y);
  } else {
    kazForRowPairs(row0, row1, row);
  }
}

// Everything of the two-buffer kernels after their checks: the x-table and two row buffers of
// `perColumn` values of T per destination column, then the row loop; hpass gets the table.
template <typename T, typename HPass, typename VPass>
int32_t RunBilinear(const KAZ_IMAGE* src, KAZ_IMAGE* dst, uint32_t row0, uint32_t row1,
                    int perColumn, const Lines& lines, bool pairsThenOdd, HPass&& hpass,
                    VPass&& vpass) {
  // The table stores column indices as uint16_t, so the sizes are checked before it is built.
  if (!kazFitsXTable(src, dst)) return 3;
  const int32_t dw = dst->width;
  Work work;
  // The size is computed in 64 bits so that Take can see an excess. A BGR row 1920 columns wide
  // needs 3 * 1920 * 2 = 11520 bytes per buffer.
  if (!work.Take(src->width, dw, int64_t{perColumn} * dw * int64_t{sizeof(T)}, lines)) return 5;
  // This comes after the allocation, so an empty range can still return 3 or 5.
  if (row0 >= row1) return 0;
  const kazXTable t = kazXTableRegions(work.table, dw);
  // The casts to int32_t hold because CheckKernel has limited row1 to the destination height.
  BilinearLoop<T>(src, dst, static_cast<int32_t>(row0), static_cast<int32_t>(row1),
                  static_cast<T*>(work.bufA), static_cast<T*>(work.bufB), pairsThenOdd,
                  [&](const uint8_t* s, T* buf) { hpass(t, s, buf); }, vpass);
  return 0;
}

// Floor of (v + 4) / 8, saturated to int16.
inline int32_t Eighth(int32_t v) { return std::min(32767, std::max(-32768, (v + 4) >> 3)); }

// The exact 4x path of the signed 16-bit kernel: phases 3:5, 1:7, 7:1, 5:3 across columns and rows,
// edges replicated; every value is recomputed from the source, so no memory is needed.
void S16Up4(const KAZ_IMAGE* src, KAZ_IMAGE* dst, uint32_t row0, uint32_t row1) {
  const int32_t sw = src->width, sh = src->height;
  // Each near and far pair adds up to 8, which Eighth divides out again, so flat areas keep their
  // value.
  static const int32_t kNear[4] = {5, 7, 7, 5};
  static const int32_t kFar[4] = {3, 1, 1, 3};  // weight of the neighbour: left for j < 2
  // Horizontal value of source row r at phase j of column c. With p[c] = 80 and a left neighbour
  // of 0, phase 0 gives (400 + 4) >> 3 = 50 and phase 1 gives (560 + 4) >> 3 = 70.
  auto h = [&](int32_t r, int32_t c, int j) {
    const int16_t* p = reinterpret_cast<const int16_t*>(kazRow(src, 0, r));
    const int32_t nb = j < 2 ? std::max(c - 1, 0) : std::min(c + 1, sw - 1);
    return Eighth(kNear[j] * p[c] + kFar[j] * p[nb]);
  };
  // Each source row yields four destination rows, so 4 to 12 covers source rows 1 and 2. Both
  // bounds round down to a multiple of 4, so strips that share a bound neither overlap nor leave a
  // gap.
  for (uint32_t r = row0 / 4; r < row1 / 4; ++r) {
    const int32_t ri = static_cast<int32_t>(r);
    for (int i = 0; i < 4; ++i) {
      const int32_t nr = i < 2 ? std::max(ri - 1, 0) : std::min(ri + 1, sh - 1);
      int16_t* out = reinterpret_cast<int16_t*>(kazRow(dst, 0, 4 * ri + i));
      for (int32_t c = 0; c < sw; ++c) {
        for (int j = 0; j < 4; ++j) {
          // The horizontal values are already rounded and saturated before the vertical blend
          // rounds again. Folding both into a single division by 64 would change results.
          out[4 * c + j] =
              static_cast<int16_t>(Eighth(kNear[i] * h(ri, c, j) + kFar[i] * h(nr, c, j)));
        }
      }
    }
  }
}

}  // namespace

// Returns one block that the caller releases with iacFree, or null if it is too large or cannot be
// allocated. Every region handed out by kazXTableRegions lies inside it, so none may be used after
// that.
uint16_t* kazBuildXTable(int32_t srcW, int32_t dstW) {
  // Ten 16-bit entries per destination column. The widest table that still fits the int32_t size
  // has 107374182 columns.
  const int64_t bytes = 20 * static_cast<int64_t>(dstW);
  if (bytes > INT32_MAX) return nullptr;
  uint16_t* block = static_cast<uint16_t*>(iacMalloc(static_cast<int32_t>(bytes)));
  // A width below 1 leaves before the division by dstW, with the block unfilled.
  if (!block || dstW < 1) return block;
  const kazXTable t = kazXTableRegions(block, dstW);
  const float r = static_cast<float>(srcW) / static_cast<float>(dstW);
  for (int32_t x = 0; x < dstW; ++x) {
    const kazAxisTap tap = kazMapAxis(r, x, srcW);
    t.x0[x] = static_cast<uint16_t>(tap.lo);
    t.x1[x] = static_cast<uint16_t>(tap.hi);
    t.w[x] = static_cast<uint16_t>(tap.w);
    // One entry per two destination columns, with the left index rounded down to even so that it
    // points at the start of a pair: x = 6 with lo = 13 stores 12 in uv[3].
    if ((x & 1) == 0) t.uv[x / 2] = static_cast<uint16_t>(tap.lo & ~1);
  }
  return block;
}

int32_t kazResizeNearestRows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, uint32_t row0, uint32_t row1) {
  int32_t st = CheckKernel(src, dst, 1, 1, row0, row1);
  if (st != 0) return st;
  if (!kazFitsXTable(src, dst)) return 3;
  const int32_t dw = dst->width;
  uint16_t* block = kazBuildXTable(src->width, dw);
  if (!block) {
    ReportMissing(1760);
    return 5;
  }
  const kazXTable t = kazXTableRegions(block, dw);
  // The two row buffers are the scratch regions of the table block, so this kernel needs a single
  // allocation and the block must live until the last row is copied.
  kazRowCache<uint8_t> cache(reinterpret_cast<uint8_t*>(t.scratchA),
                             reinterpret_cast<uint8_t*>(t.scratchB));
  const float q = static_cast<float>(src->height) / static_cast<float>(dst->height);
  for (uint32_t y = row0; y < row1; ++y) {
    const kazAxisTap ty = kazMapAxis(q, static_cast<int32_t>(y), src->height);
    cache.Update(ty.lo, ty.hi, [&](int32_t sy, uint8_t* buf) {
      const uint8_t* s = kazRow(src, 0, sy);
      // Weights below 128 take the left sample; 128 itself already goes to the right one.
      for (int32_t x = 0; x < dw; ++x) buf[x] = s[t.w[x] < 128 ? t.x0[x] : t.x1[x]];
    });
    // The rows follow the same rule as the columns, so the output holds only unblended source
    // samples.
    memcpy(kazRow(dst, 0, y), ty.w < 128 ? cache.a : cache.b, static_cast<size_t>(dw));
  }
  iacFree(block);
  return 0;
}

int32_t kazResizeBilinear12Rows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, uint32_t row0,
                                uint32_t row1) {
  int32_t st = CheckKernel(src, dst, 1, 1, row0, row1);
  if (st != 0) return st;
  if (!kazFitsXTable(src, dst)) return 3;
  const int32_t dw = dst->width, sh = src->height;
  Work work;
  if (!work.Take(src->width, dw, 4 * static_cast<int64_t>(dw), {1558, 1577, 1578})) return 5;
  if (row0 >= row1) return 0;
  const kazXTable t = kazXTableRegions(work.table, dw);
  uint16_t* w12 = t.spare;  // the table's weights on the 12-bit scale
  // Multiplying by 16 turns a scale of 256 into one of 4096, so a weight of 128 becomes 2048. The
  // shift of 12 passed to kazHResize32 has to match this scale.
  for (int32_t x = 0; x < dw; ++x) w12[x] = static_cast<uint16_t>(16 * t.w[x]);

  kazRowCache<uint32_t> cache(static_cast<uint32_t*>(work.bufA),
                              static_cast<uint32_t*>(work.bufB));
  // Rows are mapped here without kazMapAxis: destination row 0 falls exactly on source row 0. With
  // 5 source and 8 destination rows q is 0.5, so y = 3 gives s = 1.5, rows 1 and 2, and wy = 2048.
  const float q = static_cast<float>(sh - 1) / static_cast<float>(dst->height);
  kazForRowPairs(static_cast<int32_t>(row0), static_cast<int32_t>(row1), [&](int32_t y) {
    const float s = q * static_cast<float>(y);
    // Both indices are limited to the last source row. With a single source row q is 0, so both
    // are row 0 and the weight is 0.
    const int32_t y0 = std::min(static_cast<int32_t>(s), sh - 1);
    const int32_t y1 = std::min(static_cast<int32_t>(s + 1.0f), sh - 1);
    const int32_t wy = static_cast<int32_t>(fabsf(s - static_cast<float>(y0)) * 4096.0f);
    cache.Update(y0, y1, [&](int32_t sy, uint32_t* buf) {
      kazHResize32(kazRow(src, 0, sy), buf, dw, t.x0, t.x1, w12, 12);
    });
    kazVResize12(cache.a, cache.b, kazRow(dst, 0, y), dw, wy);
  });
  return 0;
}

int32_t kazResizeBGRRows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, uint32_t row0, uint32_t row1) {
  const int32_t st = CheckKernel(src, dst, 3, 3, row0, row1);
  if (st != 0) return st;
  const int32_t dw = dst->width;
  // The row buffers hold three values per destination column, so the vertical pass can treat a row
  // as 3 * dw independent values.
  return RunBilinear<uint16_t>(
      src, dst, row0, row1, 3, {266, 277, 278}, true,
      [&](const kazXTable& t, const uint8_t* s, uint16_t* buf) { kazHResizeBGR(s, buf, dw, t.x0, t.x1, t.w); },
      [&](const uint16_t* a, const uint16_t* b, uint8_t* out, int32_t wy) { kazVResizeRound(a, b, out, 3 * dw, wy); });
}

int32_t kazResizeRGBAToBGRRows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, uint32_t row0,
                               uint32_t row1) {
  const int32_t st = CheckKernel(src, dst, 4, 3, row0, row1);
  if (st != 0) return st;
  const int32_t dw = dst->width;
  // The horizontal pass already goes from four bytes to three values per pixel, so the buffers and
  // the vertical pass are sized for the destination layout.
  return RunBilinear<uint16_t>(
      src, dst, row0, row1, 3, {431, 442, 443}, false,
      [&](const kazXTable& t, const uint8_t* s, uint16_t* buf) {
        kazHResizeRGBAToBGR(s, buf, dw, t.x0, t.x1, t.w);
      },
      [&](const uint16_t* a, const uint16_t* b, uint8_t* out, int32_t wy) { kazVResizeRound(a, b, out, 3 * dw, wy); });
}

// The 16-bit planes are 2-byte aligned (CheckKernel), so their rows can be seen as elements.
int32_t kazResizeU16Rows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, uint32_t row0, uint32_t row1) {
  const int32_t st = CheckKernel(src, dst, 2, 2, row0, row1);
  if (st != 0) return st;
  const int32_t dw = dst->width;
  // A 16-bit sample times its weight outgrows 16 bits, hence 32-bit row buffers.
  return RunBilinear<uint32_t>(
      src, dst, row0, row1, 1, {873, 887, 888}, false,
      [&](const kazXTable& t, const uint8_t* s, uint32_t* buf) {
        kazHResizeU16(reinterpret_cast<const uint16_t*>(s), buf, dw, t.x0, t.x1, t.w);
      },
      [&](const uint32_t* a, const uint32_t* b, uint8_t* out, int32_t wy) {
        kazVResizeU16(a, b, reinterpret_cast<uint16_t*>(out), dw, wy);
      });
}

int32_t kazResizeS16Rows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, uint32_t row0, uint32_t row1) {
  const int32_t st = CheckKernel(src, dst, 2, 2, row0, row1);
  if (st != 0) return st;
  // Both axes must be exactly 4x, compared in 64 bits so the products cannot overflow. This path
  // skips the table and its size check, so it cannot fail for lack of memory.
  if (static_cast<int64_t>(dst->width) == 4 * static_cast<int64_t>(src->width) &&
      static_cast<int64_t>(dst->height) == 4 * static_cast<int64_t>(src->height)) {
    S16Up4(src, dst, row0, row1);
    return 0;
  }
  const int32_t dw = dst->width;
  // The row buffers are signed here, so negative samples keep their sign between the two passes.
  return RunBilinear<int32_t>(
      src, dst, row0, row1, 1, {1367, 1381, 1382}, false,
      [&](const kazXTable& t, const uint8_t* s, int32_t* buf) {
        kazHResizeS16(reinterpret_cast<const int16_t*>(s), buf, dw, t.x0, t.x1, t.w);
      },
      [&](const int32_t* a, const int32_t* b, uint8_t* out, int32_t wy) {
        kazVResizeS16(a, b, reinterpret_cast<int16_t*>(out), dw, wy);
      });
}
