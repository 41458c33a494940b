// copy.cpp: whole-image and row-range copy between images of one format, and format information.
#include <stddef.h>
#include <string.h>

#include "base/kaz_log.h"
#include "src/imgproc/kaz_copy.h"

namespace {

// Where the unsupported-format report says it comes from; callers match this text.
const char kCopySourcePath[] = "././../../src/imgproc/kaz_copy.cpp";
const int kCopyUnsupportedLine = 120;

struct FormatInfo {
  int32_t planes;
  int32_t channels;
  int32_t bytesPerChannel;
};

// Element sizes of formats 21..26 (int32, int16, uint32, uint16, float, 8-byte).
const int32_t kElementBytes[6] = {4, 2, 4, 2, 4, 8};

bool LookUpFormat(int32_t format, FormatInfo* info) {
  switch (format) {
    case 1:
    case 2:
    case 33:
      *info = {1, 3, 1};
      return true;
    case 9:
    case 18:  // the chroma rows are copied beside plane 0
      *info = {1, 1, 1};
      return true;
    case 19:
    case 35:
      *info = {3, 1, 1};
      return true;
    case 21:
    case 22:
    case 23:
    case 24:
    case 25:
    case 26:
      *info = {1, 1, kElementBytes[format - 21]};
      return true;
    case 41:
      *info = {1, 2, 1};
      return true;
    default:
      return false;
  }
}

bool Is420(int32_t format) { return format == 8 || format == 17 || format == 18 || format == 20; }

void CopyPlaneRows(uint8_t* dst, int32_t dstStride, const uint8_t* src, int32_t srcStride,
                   int64_t y0, int64_t y1, size_t rowBytes) {
  for (int64_t y = y0; y < y1; ++y) {
    memcpy(dst + y * dstStride, src + y * srcStride, rowBytes);
  }
}

}  // namespace

int32_t kazImageFormatInfo(const KAZ_IMAGE* image, int32_t* planes, int32_t* channels,
                           int32_t* bytesPerChannel) {
  if (planes) *planes = 1;
  if (channels) *channels = 1;
  if (bytesPerChannel) *bytesPerChannel = 1;
  if (!image || !planes || !channels || !bytesPerChannel) return 3;
  FormatInfo info;
  if (!LookUpFormat(image->format, &info)) return 4;
  *planes = info.planes;
  *channels = info.channels;
  *bytesPerChannel = info.bytesPerChannel;
  return 0;
}

int32_t kazImageCopyRows(KAZ_IMAGE* dst, const KAZ_IMAGE* src, int32_t row0, int32_t row1) {
  if (!dst || !src || !dst->data[0] || !src->data[0]) return 3;
  // A negative bound would address rows before the planes.
  if (row0 < 0 || row1 < 0 || row1 > src->height) return 3;

  int64_t first = row0;
  int64_t end = row1;
  if (Is420(dst->format) || Is420(src->format)) {
    first += first & 1;
    end += end & 1;
  }
  if (end > src->height) end = src->height;

  if (dst->width != src->width || dst->height != src->height || src->height < 1 || src->width < 1 ||
      dst->format != src->format) {
    return 3;
  }

  FormatInfo info;
  if (!LookUpFormat(src->format, &info)) {
    KAZ_LOG_DBG("%s %d ret=%d\n", kCopySourcePath, kCopyUnsupportedLine, 4);
    return 4;
  }
  for (int p = 1; p < info.planes; ++p) {
    if (!dst->data[p] || !src->data[p]) return 3;
  }
  if (src->format == 18 && (!dst->data[1] || !src->data[1])) return 3;

  const size_t rowBytes =
      static_cast<size_t>(info.bytesPerChannel) * info.channels * static_cast<size_t>(src->width);
  for (int p = 0; p < info.planes; ++p) {
    CopyPlaneRows(dst->data[p], dst->stride[p], src->data[p], src->stride[p], first, end, rowBytes);
  }
  if (src->format == 18) {
    CopyPlaneRows(dst->data[1], dst->stride[1], src->data[1], src->stride[1], first / 2, end / 2,
                  static_cast<size_t>(src->width));
  }
  return 0;
}

int32_t kazImageCopy(KAZ_IMAGE* dst, const KAZ_IMAGE* src) {
  if (!dst) return 3;
  return kazImageCopyRows(dst, src, 0, dst->height);
}
