// convert_yuv420.cpp: the further whole-image converters between YUV 4:2:0 and packed RGB. Each
// entry checks formats, sides, planes and sizes before the first write, then runs row kernels; the
// integer members reuse the NV21 row kernels through small stack buffers, so nothing is allocated.
#include <stddef.h>
#include <string.h>

#include <algorithm>

#include "src/imgproc/convert_nv21_rows.h"
#include "src/imgproc/convert_yuv420_rows.h"
#include "src/imgproc/kaz_convert_more.h"

namespace {

// Pixels per pass through the stack buffers of the integer members (even, so chroma pairs stay
// whole). The integer arithmetic does not depend on where a pixel falls, so chunks change nothing.
constexpr int32_t kChunk = 512;

inline uint8_t* Row(uint8_t* plane, int32_t stride, int64_t y) { return plane + y * stride; }
inline const uint8_t* Row(const uint8_t* plane, int32_t stride, int64_t y) {
  return plane + y * stride;
}

int PlanesOf(int32_t format) {
  switch (format) {
    case 8:
    case 20:
      return 3;
    case 18:
      return 2;
    default:
      return 1;
  }
}

bool HasPlanes(const KAZ_IMAGE* img) {
  for (int p = 0; p < PlanesOf(img->format); ++p) {
    if (img->data[p] == nullptr) return false;
  }
  return true;
}

// How a member walks: the destination in 2x2 blocks, every destination pixel, or every source
// pixel. The image that is not walked must cover the walked area.
enum class Walk { kDstBlocks, kDstPixels, kSrcPixels };

bool Covers(const KAZ_IMAGE* src, const KAZ_IMAGE* dst, Walk walk) {
  switch (walk) {
    case Walk::kDstBlocks:
      return src->width >= (dst->width & ~1) && src->height >= (dst->height & ~1);
    case Walk::kDstPixels:
      return src->width >= dst->width && src->height >= dst->height;
    case Walk::kSrcPixels:
      // A trailing odd column or row still writes its chroma pair.
      return int64_t(dst->width) >= int64_t(src->width) + (src->width & 1) &&
             int64_t(dst->height) >= int64_t(src->height) + (src->height & 1);
  }
  return false;
}

struct Codes {
  int32_t nullRecord, bad;
};
constexpr Codes kCodes3 = {3, 3};
constexpr Codes kCodesMinus = {-1, -2};

int32_t Check(const KAZ_IMAGE* src, const KAZ_IMAGE* dst, int32_t srcFormat, int32_t dstFormat,
              Walk walk, Codes codes) {
  if (!src || !dst) return codes.nullRecord;
  if (src->format != srcFormat || dst->format != dstFormat) return codes.bad;
  if (src->width < 2 || src->height < 2 || dst->width < 2 || dst->height < 2) return codes.bad;
  if (!HasPlanes(src) || !HasPlanes(dst)) return codes.nullRecord;
  if (!Covers(src, dst, walk)) return codes.bad;
  return 0;
}

// ---- YUV to RGB over the destination's 2x2 blocks.

int32_t NV21ToPackedFloat(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t dstFormat,
                          kazPackedLayout layout, uint8_t alpha, bool round) {
  const int32_t st = Check(src, dst, 18, dstFormat, Walk::kDstBlocks, kCodes3);
  if (st != 0) return st;
  for (int64_t y = 0; y <= dst->height - 2; y += 2) {
    kazNV21ToPackedFloatRowPair(
        Row(src->data[0], src->stride[0], y), Row(src->data[0], src->stride[0], y + 1),
        Row(src->data[1], src->stride[1], y / 2), Row(dst->data[0], dst->stride[0], y),
        Row(dst->data[0], dst->stride[0], y + 1), dst->width, layout, alpha, round);
  }
  return 0;
}

// ---- RGB to YUV over every pixel of a walked area of w x h.

// Integer form for three-byte sources: each chunk goes through RGBA to the RGBA row kernel. With
// planar chroma (u and v not null) the pairs are split into the U and V planes.
void Packed3ToYuvInteger(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t w, int32_t h, bool bgr) {
  uint8_t rgba[4 * kChunk];
  uint8_t vuBuf[kChunk + 2];
  const bool planar = dst->format == 8;
  for (int64_t y = 0; y < h; ++y) {
    const uint8_t* s = Row(src->data[0], src->stride[0], y);
    uint8_t* yRow = Row(dst->data[0], dst->stride[0], y);
    const bool chromaRow = (y & 1) == 0;
    for (int32_t x0 = 0; x0 < w; x0 += kChunk) {
      const int32_t n = std::min(kChunk, w - x0);
      kazPacked3ToRGBARow(s + 3 * x0, rgba, n, bgr);
      uint8_t* vu = nullptr;
      if (chromaRow) vu = planar ? vuBuf : Row(dst->data[1], dst->stride[1], y / 2) + x0;
      kazRGBAToNV21Row(rgba, yRow + x0, vu, n);
      if (chromaRow && planar) {
        kazDeinterleaveVURow(vuBuf, Row(dst->data[2], dst->stride[2], y / 2) + x0 / 2,
                             Row(dst->data[1], dst->stride[1], y / 2) + x0 / 2, (n + 1) / 2);
      }
    }
  }
}

int32_t Packed3ToYuv(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t srcFormat, int32_t dstFormat,
                     Walk walk, Codes codes) {
  const int32_t st = Check(src, dst, srcFormat, dstFormat, walk, codes);
  if (st != 0) return st;
  const KAZ_IMAGE* walked = walk == Walk::kSrcPixels ? src : dst;
  Packed3ToYuvInteger(src, dst, walked->width, walked->height, srcFormat == 1);
  return 0;
}

int32_t PackedToNV21Float(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t srcFormat,
                          kazPackedLayout layout, bool round) {
  const int32_t st = Check(src, dst, srcFormat, 18, Walk::kSrcPixels, kCodes3);
  if (st != 0) return st;
  for (int64_t y = 0; y < src->height; ++y) {
    uint8_t* vu = (y & 1) == 0 ? Row(dst->data[1], dst->stride[1], y / 2) : nullptr;
    kazPackedToNV21FloatRow(Row(src->data[0], src->stride[0], y),
                            Row(dst->data[0], dst->stride[0], y), vu, src->width, layout, round);
  }
  return 0;
}

}  // namespace

int32_t kazBGRToNV21(const KAZ_IMAGE* src, KAZ_IMAGE* dst) {
  return Packed3ToYuv(src, dst, 1, 18, Walk::kSrcPixels, kCodes3);
}

int32_t kazRGBToNV21(const KAZ_IMAGE* src, KAZ_IMAGE* dst) {
  return Packed3ToYuv(src, dst, 2, 18, Walk::kSrcPixels, kCodes3);
}

int32_t kazBGRToI420(const KAZ_IMAGE* src, KAZ_IMAGE* dst) {
  return Packed3ToYuv(src, dst, 1, 8, Walk::kDstPixels, kCodes3);
}

int32_t kazRGBToI420(const KAZ_IMAGE* src, KAZ_IMAGE* dst) {
  return Packed3ToYuv(src, dst, 2, 8, Walk::kDstPixels, kCodesMinus);
}

int32_t kazI420ToBGR(const KAZ_IMAGE* src, KAZ_IMAGE* dst) {
  const int32_t st = Check(src, dst, 8, 1, Walk::kDstBlocks, kCodes3);
  if (st != 0) return st;
  uint8_t vu[kChunk];
  for (int64_t y = 0; y <= dst->height - 2; y += 2) {
    const uint8_t* u = Row(src->data[1], src->stride[1], y / 2);
    const uint8_t* v = Row(src->data[2], src->stride[2], y / 2);
    for (int32_t x0 = 0; x0 < dst->width; x0 += kChunk) {
      const int32_t n = std::min(kChunk, dst->width - x0);
      kazInterleaveVURow(v + x0 / 2, u + x0 / 2, vu, n / 2);
      kazNV21ToBGRRowPair(Row(src->data[0], src->stride[0], y) + x0,
                          Row(src->data[0], src->stride[0], y + 1) + x0, vu,
                          Row(dst->data[0], dst->stride[0], y) + 3 * x0,
                          Row(dst->data[0], dst->stride[0], y + 1) + 3 * x0, n);
    }
  }
  return 0;
}

int32_t kazNV21ToRGB(const KAZ_IMAGE* src, KAZ_IMAGE* dst) {
  const int32_t st = Check(src, dst, 18, 2, Walk::kDstBlocks, kCodes3);
  if (st != 0) return st;
  // The BGR row kernel, then R and B swapped over the written pixels only (an odd last column
  // keeps its contents).
  const int32_t written = dst->width & ~1;
  for (int64_t y = 0; y <= dst->height - 2; y += 2) {
    uint8_t* d0 = Row(dst->data[0], dst->stride[0], y);
    uint8_t* d1 = Row(dst->data[0], dst->stride[0], y + 1);
    kazNV21ToBGRRowPair(Row(src->data[0], src->stride[0], y),
                        Row(src->data[0], src->stride[0], y + 1),
                        Row(src->data[1], src->stride[1], y / 2), d0, d1, dst->width);
    kazSwapRB24Row(d0, written);
    kazSwapRB24Row(d1, written);
  }
  return 0;
}

int32_t kazNV21ToBGRFloat(const KAZ_IMAGE* src, KAZ_IMAGE* dst) {
  return NV21ToPackedFloat(src, dst, 1, kazLayoutBGR24, 0, false);
}

int32_t kazNV21ToRGBAFloat(const KAZ_IMAGE* src, KAZ_IMAGE* dst, uint8_t alpha) {
  return NV21ToPackedFloat(src, dst, 7, kazLayoutRGBA, alpha, false);
}

int32_t kazNV21ToRGBAFloatRound(const KAZ_IMAGE* src, KAZ_IMAGE* dst, uint8_t alpha) {
  return NV21ToPackedFloat(src, dst, 7, kazLayoutRGBA, alpha, true);
}

int32_t kazBGRToNV21Float(const KAZ_IMAGE* src, KAZ_IMAGE* dst) {
  return PackedToNV21Float(src, dst, 1, kazLayoutBGR24, false);
}

int32_t kazRGBAToNV21Float(const KAZ_IMAGE* src, KAZ_IMAGE* dst) {
  return PackedToNV21Float(src, dst, 7, kazLayoutRGBA, false);
}

int32_t kazRGBAToNV21FloatRound(const KAZ_IMAGE* src, KAZ_IMAGE* dst) {
  return PackedToNV21Float(src, dst, 7, kazLayoutRGBA, true);
}

int32_t kazNV21ToYV12(const KAZ_IMAGE* src, KAZ_IMAGE* dst) {
  const int32_t st = Check(src, dst, 18, 20, Walk::kDstPixels, kCodesMinus);
  if (st != 0) return st;
  for (int64_t y = 0; y < dst->height; ++y) {
    memcpy(Row(dst->data[0], dst->stride[0], y), Row(src->data[0], src->stride[0], y),
           static_cast<size_t>(dst->width));
  }
  for (int64_t r = 0; r < dst->height / 2; ++r) {
    kazDeinterleaveVURow(Row(src->data[1], src->stride[1], r), Row(dst->data[1], dst->stride[1], r),
                         Row(dst->data[2], dst->stride[2], r), dst->width / 2);
  }
  return 0;
}
