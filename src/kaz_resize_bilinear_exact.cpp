// kaz_resize_bilinear_exact.cpp: the exact 2x and 4x kernels of the bilinear resize, for one 8-bit
// plane and for interleaved two-channel chroma planes, on raw row pointers.
//
// Row ownership of the upscales (row numbers relative to the pointers): a 2x call on n source rows
// writes destination rows -1 .. 2n-2 (row 0 instead of -1 when first, plus row 2n-1 when last); a
// 4x call writes rows 2 .. 4n+1 (plus rows 0 and 1 when first; ending at 4n-1 when last). Each
// band reads the source row just outside its range, so ranges cut at the same rounded rows tile
// the destination without overlap.
#include "base/kaz_alloc.h"
#include "base/kaz_image.h"
#include "base/kaz_log.h"
#include "src/kaz_resize_bilinear.h"
#include "src/kaz_resize_bilinear_rows.h"

namespace {

const char kBilinearPath[] = "src/kaz_resize_bilinear";

// A grey working image with a usable plane, as the 4x chroma path checks it.
bool ImageUsable(const KAZ_IMAGE& img) {
  return img.data[0] && img.width >= 0 && img.height >= 0 && img.stride[0] >= img.width;
}

}  // namespace

void kazBilinearUp2Rows(uint8_t* dst, const uint8_t* src, int32_t w, int32_t n,
                        ptrdiff_t srcStride, ptrdiff_t dstStride, int32_t first, int32_t last) {
  if (n < 1) return;
  if (first) kazExactH2Row(src, dst, w);
  for (int32_t j = first ? 1 : 0; j < n; ++j) {
    kazExactUp2BandRow(src + (j - 1) * srcStride, src + j * srcStride, dst + (2 * j - 1) * dstStride,
                       dst + 2 * j * dstStride, w);
  }
  if (last) kazExactH2Row(src + (n - 1) * srcStride, dst + (2 * n - 1) * dstStride, w);
}

void kazBilinearDown2Rows(uint8_t* dst, const uint8_t* src, int32_t w, int32_t m,
                          ptrdiff_t srcStride, ptrdiff_t dstStride) {
  if (m < 2) return;
  for (int32_t r = 0; r < m / 2; ++r) {
    const uint8_t* s = src + 2 * r * srcStride;
    kazExactDown2Row(s, s + srcStride, dst + r * dstStride, w / 2);
  }
}

void kazBilinearDown4Rows(uint8_t* dst, const uint8_t* src, int32_t w, int32_t m,
                          ptrdiff_t srcStride, ptrdiff_t dstStride) {
  if (m < 4) return;
  for (int32_t r = 0; r < m / 4; ++r) {
    kazExactDown4Row(src + 4 * r * srcStride, srcStride, dst + r * dstStride, w / 4);
  }
}

void kazBilinearUp4Rows(const uint8_t* src, uint8_t* dst, int32_t w, int32_t n,
                        ptrdiff_t srcStride, ptrdiff_t dstStride, int32_t dstRows, int32_t first,
                        int32_t last) {
  (void)dstRows;  // always 4n; the bands follow n
  if (n < 1) return;
  if (first) {
    kazExactH4Row(src, dst, w);
    kazExactH4Row(src, dst + dstStride, w);
  }
  for (int32_t k = 0; k < n - (last ? 1 : 0); ++k) {
    kazExactUp4BandRows(src + k * srcStride, src + (k + 1) * srcStride,
                        dst + (4 * k + 2) * dstStride, dstStride, w);
  }
  if (last) {
    const uint8_t* s = src + (n - 1) * srcStride;
    kazExactH4Row(s, dst + (4 * n - 2) * dstStride, w);
    kazExactH4Row(s, dst + (4 * n - 1) * dstStride, w);
  }
}

void kazBilinearDown2UVRows(uint8_t* dst, const uint8_t* src, int32_t bytes, int32_t m,
                            ptrdiff_t srcStride, ptrdiff_t dstStride) {
  if (m < 2) return;
  for (int32_t r = 0; r < m / 2; ++r) {
    const uint8_t* s = src + 2 * r * srcStride;
    kazExactDown2UVRow(s, s + srcStride, dst + r * dstStride, bytes / 4);
  }
}

void kazBilinearDown4UVRows(uint8_t* dst, const uint8_t* src, int32_t bytes, int32_t m,
                            ptrdiff_t srcStride, ptrdiff_t dstStride) {
  if (m < 4) return;
  for (int32_t r = 0; r < m / 4; ++r) {
    kazExactDown4UVRow(src + 4 * r * srcStride, srcStride, dst + r * dstStride, bytes / 8);
  }
}

void kazSplitUVRows(uint8_t* first, uint8_t* second, const uint8_t* src, int32_t w, int32_t rows,
                    ptrdiff_t srcStride, ptrdiff_t planeStride) {
  for (int32_t r = 0; r < rows; ++r) {
    kazExactSplitUVRow(src + r * srcStride, first + r * planeStride, second + r * planeStride, w);
  }
}

void kazBilinearUp2Band(uint8_t* out, const uint8_t* src, int32_t w, ptrdiff_t srcStride,
                        ptrdiff_t outStride, int32_t first, int32_t last) {
  if (first) {
    kazExactH2Row(src, out, w);
  } else {
    kazExactUp2Band9331Row(src - srcStride, src, out - outStride, out, w);
  }
  if (last) kazExactH2Row(src, out + outStride, w);
}

int32_t kazBilinearUp2UVRows(uint8_t* dst, const uint8_t* src, int32_t w, int32_t n,
                             ptrdiff_t srcStride, ptrdiff_t dstStride, int32_t first,
                             int32_t last) {
  // Per channel: the band's source rows at image rows 1..n (row 0 the row above the band), and a
  // buffer of three output rows, 2w samples each, with the band's rows -1 and 0 at rows 0 and 1.
  KAZ_IMAGE planes[2] = {kazImageCreate(w, n + 1, 9), kazImageCreate(w, n + 1, 9)};
  const int64_t bufBytes = 6 * static_cast<int64_t>(w);
  uint8_t* bufs[2] = {nullptr, nullptr};
  for (int c = 0; c < 2 && bufBytes <= INT32_MAX; ++c) {
    bufs[c] = static_cast<uint8_t*>(iacMalloc(static_cast<int32_t>(bufBytes)));
    if (!bufs[c]) KAZ_LOG_DBG("%s %d ptr=%p\n", kBilinearPath, 1088 + c, static_cast<void*>(nullptr));
  }
  auto release = [&]() {
    for (int c = 0; c < 2; ++c) {
      if (bufs[c]) iacFree(bufs[c]);
      if (planes[c].data[0]) kazImageFree(&planes[c]);
    }
  };
  if (!bufs[0] || !bufs[1] || !planes[0].data[0] || !planes[1].data[0]) {
    release();
    return 5;
  }
  const ptrdiff_t ps = planes[0].stride[0];
  uint8_t* first0 = planes[0].data[0];   // odd bytes (U of NV21)
  uint8_t* second0 = planes[1].data[0];  // even bytes (V of NV21)
  const ptrdiff_t ps1 = planes[1].stride[0];
  const ptrdiff_t ow = 2 * static_cast<ptrdiff_t>(w);  // one output row of a buffer

  for (int32_t r = 0; r < n; ++r) {
    kazExactSplitUVRow(src + r * srcStride, first0 + (r + 1) * ps, second0 + (r + 1) * ps1, w);
  }
  if (!first) kazExactSplitUVRow(src - srcStride, first0, second0, w);

  auto merge = [&](int32_t bufRow, int32_t dstRow) {
    kazExactMergeUVRow(bufs[0] + bufRow * ow, bufs[1] + bufRow * ow, dst + dstRow * dstStride,
                       2 * w);
  };
  if (first) {
    kazBilinearUp2Band(bufs[0] + ow, first0 + ps, w, ps, ow, 1, 0);
    kazBilinearUp2Band(bufs[1] + ow, second0 + ps1, w, ps1, ow, 1, 0);
    merge(1, 0);
  }
  for (int32_t k = first ? 1 : 0; k < n; ++k) {
    kazBilinearUp2Band(bufs[0] + ow, first0 + (k + 1) * ps, w, ps, ow, 0, 0);
    kazBilinearUp2Band(bufs[1] + ow, second0 + (k + 1) * ps1, w, ps1, ow, 0, 0);
    merge(0, 2 * k - 1);
    merge(1, 2 * k);
  }
  if (last) {
    kazExactH2Row(first0 + n * ps, bufs[0] + 2 * ow, w);
    kazExactH2Row(second0 + n * ps1, bufs[1] + 2 * ow, w);
    merge(2, 2 * n - 1);
  }
  release();
  return 0;
}

int32_t kazBilinearUp4UVRows(const uint8_t* src, uint8_t* dst, int32_t w, int32_t n,
                             ptrdiff_t srcStride, ptrdiff_t dstStride, int32_t first,
                             int32_t last) {
  // Per channel a two-row ring of split source rows and the six output rows of one band.
  KAZ_IMAGE img[4] = {kazImageCreate(w, 2, 9), kazImageCreate(w, 2, 9), kazImageCreate(4 * w, 6, 9),
                      kazImageCreate(4 * w, 6, 9)};
  auto release = [&]() {
    for (KAZ_IMAGE& i : img) {
      if (i.data[0]) kazImageFree(&i);
    }
  };
  for (int i = 0; i < 4; ++i) {
    if (!ImageUsable(img[i])) {
      KAZ_LOG_DBG("%s %d kazImage.data[0]=%p\n", kBilinearPath, 1989 + i,
                  static_cast<void*>(img[i].data[0]));
      release();
      return 5;
    }
  }
  uint8_t* ring[2] = {img[0].data[0], img[1].data[0]};  // first (odd bytes), second (even bytes)
  const ptrdiff_t rs[2] = {img[0].stride[0], img[1].stride[0]};
  uint8_t* band[2] = {img[2].data[0], img[3].data[0]};
  const ptrdiff_t bs[2] = {img[2].stride[0], img[3].stride[0]};

  kazExactSplitUVRow(src, ring[0], ring[1], w);
  if (n < 1) {
    release();
    return 0;
  }
  auto merge = [&](int32_t bandRow, int32_t dstRow) {
    kazExactMergeUVRow(band[0] + bandRow * bs[0], band[1] + bandRow * bs[1],
                       dst + dstRow * dstStride, 4 * w);
  };
  for (int32_t k = 0; k < n; ++k) {
    const bool bandFirst = first && k == 0;
    const bool bandLast = last && k == n - 1;
    const int32_t slot = k & 1, next = (k + 1) & 1;
    if (!bandLast) {
      kazExactSplitUVRow(src + (k + 1) * srcStride, ring[0] + next * rs[0], ring[1] + next * rs[1],
                         w);
    }
    for (int c = 0; c < 2; ++c) {
      kazBilinearUp4Rows(ring[c] + slot * rs[c], band[c], w, 1, slot ? -rs[c] : rs[c], bs[c], 4,
                         bandFirst, bandLast);
    }
    if (bandFirst) {
      for (int32_t r = 0; r < (bandLast ? 4 : 6); ++r) merge(r, r);
    } else if (bandLast) {
      merge(2, 4 * k + 2);
      merge(3, 4 * k + 3);
    } else {
      for (int32_t r = 2; r < 6; ++r) merge(r, 4 * k + r);
    }
  }
  release();
  return 0;
}
