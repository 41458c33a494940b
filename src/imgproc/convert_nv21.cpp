// convert_nv21.cpp: NV21 <-> RGBA / BGR conversions, YV12 to NV21, and the image library's version
// record. The entries check everything before the first write, then run the row kernels.
#include <stddef.h>
#include <string.h>

#include "src/imgproc/convert_nv21_rows.h"
#include "src/imgproc/kaz_convert.h"

namespace {

// The library's own version record. Calls may come from any thread and all store the same values,
// so the fields are written and read atomically.
KAZ_VERSION g_miscVersion = {0, 0, 0, 0, nullptr, "Nov 22 2019"};
const char kMiscVersionText[] = "kaz_misc_1.0.265";

inline uint8_t* Row(uint8_t* plane, int32_t stride, int64_t y) { return plane + y * stride; }
inline const uint8_t* Row(const uint8_t* plane, int32_t stride, int64_t y) {
  return plane + y * stride;
}

bool SidesAtLeast2(const KAZ_IMAGE* a, const KAZ_IMAGE* b) {
  return a->width >= 2 && a->height >= 2 && b->width >= 2 && b->height >= 2;
}

// The YUV-to-RGB walk covers the destination in 2x2 blocks: an odd last row or column is not
// walked, so the source needs only the even part of the destination's sides.
bool SourceCoversBlocks(const KAZ_IMAGE* src, const KAZ_IMAGE* dst) {
  return src->width >= (dst->width & ~1) && src->height >= (dst->height & ~1);
}

int32_t CheckNV21ToPacked(const KAZ_IMAGE* src, const KAZ_IMAGE* dst, int32_t dstFormat) {
  if (!src || !dst) return 3;
  if (src->format != 18 || dst->format != dstFormat || !SidesAtLeast2(src, dst)) return 3;
  if (!src->data[0] || !src->data[1] || !dst->data[0]) return 3;
  if (!SourceCoversBlocks(src, dst)) return 3;
  return 0;
}

}  // namespace

KAZ_VERSION kazMiscVersion(void) {
  __atomic_store_n(&g_miscVersion.major, 1, __ATOMIC_RELAXED);
  __atomic_store_n(&g_miscVersion.minor, 0, __ATOMIC_RELAXED);
  __atomic_store_n(&g_miscVersion.revision, 265, __ATOMIC_RELAXED);
  __atomic_store_n(&g_miscVersion.version, static_cast<const char*>(kMiscVersionText),
                   __ATOMIC_RELAXED);
  KAZ_VERSION v;
  v.major = __atomic_load_n(&g_miscVersion.major, __ATOMIC_RELAXED);
  v.minor = __atomic_load_n(&g_miscVersion.minor, __ATOMIC_RELAXED);
  v.revision = __atomic_load_n(&g_miscVersion.revision, __ATOMIC_RELAXED);
  v.reserved = g_miscVersion.reserved;
  v.version = __atomic_load_n(&g_miscVersion.version, __ATOMIC_RELAXED);
  v.buildDate = g_miscVersion.buildDate;
  return v;
}

int32_t kazNV21ToBGR(const KAZ_IMAGE* src, KAZ_IMAGE* dst) {
  const int32_t st = CheckNV21ToPacked(src, dst, 1);
  if (st != 0) return st;
  for (int64_t y = 0; y <= dst->height - 2; y += 2) {
    kazNV21ToBGRRowPair(
        Row(src->data[0], src->stride[0], y), Row(src->data[0], src->stride[0], y + 1),
        Row(src->data[1], src->stride[1], y / 2), Row(dst->data[0], dst->stride[0], y),
        Row(dst->data[0], dst->stride[0], y + 1), dst->width);
  }
  return 0;
}

int32_t kazNV21ToRGBA(const KAZ_IMAGE* src, KAZ_IMAGE* dst, uint8_t alpha) {
  const int32_t st = CheckNV21ToPacked(src, dst, 7);
  if (st != 0) return st;
  for (int64_t y = 0; y <= dst->height - 2; y += 2) {
    kazNV21ToRGBARowPair(
        Row(src->data[0], src->stride[0], y), Row(src->data[0], src->stride[0], y + 1),
        Row(src->data[1], src->stride[1], y / 2), Row(dst->data[0], dst->stride[0], y),
        Row(dst->data[0], dst->stride[0], y + 1), dst->width, alpha);
  }
  return 0;
}

int32_t kazRGBAToNV21(const KAZ_IMAGE* src, KAZ_IMAGE* dst) {
  if (!src || !dst) return 3;
  if (src->format != 7 || dst->format != 18 || !SidesAtLeast2(src, dst)) return 3;
  if (!src->data[0] || !dst->data[0] || !dst->data[1]) return 3;
  // The walk covers the source; a trailing odd column or row still writes its chroma pair, so the
  // destination must hold the source rounded up to even sides.
  if (dst->width < src->width + (src->width & 1) || dst->height < src->height + (src->height & 1)) {
    return 3;
  }
  for (int64_t y = 0; y < src->height; ++y) {
    uint8_t* vu = (y & 1) == 0 ? Row(dst->data[1], dst->stride[1], y / 2) : nullptr;
    kazRGBAToNV21Row(Row(src->data[0], src->stride[0], y), Row(dst->data[0], dst->stride[0], y), vu,
                     src->width);
  }
  return 0;
}

int32_t kazYV12ToNV21(const KAZ_IMAGE* src, KAZ_IMAGE* dst) {
  if (!src || !dst) return -1;
  if (src->format != 20 || dst->format != 18 || !SidesAtLeast2(src, dst)) return -2;
  if (!src->data[0] || !src->data[1] || !src->data[2] || !dst->data[0] || !dst->data[1]) return -1;
  if (src->width < dst->width || src->height < dst->height) return -2;
  for (int64_t y = 0; y < dst->height; ++y) {
    memcpy(Row(dst->data[0], dst->stride[0], y), Row(src->data[0], src->stride[0], y),
           static_cast<size_t>(dst->width));
  }
  for (int64_t r = 0; r < dst->height / 2; ++r) {
    kazInterleaveVURow(Row(src->data[1], src->stride[1], r), Row(src->data[2], src->stride[2], r),
                       Row(dst->data[1], dst->stride[1], r), dst->width / 2);
  }
  return 0;
}
