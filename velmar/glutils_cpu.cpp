// glutils_cpu.cpp: plane dumps, NV21 and YV12 images and the detail transfer of VelmarGlutils.
#include "velmar/glutils_cpu.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>
#include <string.h>

#include "base/kaz_alloc.h"
#include "velmar/log.h"
#include "velmar/velmar_rows.h"

namespace velmar {
namespace VelmarGlutils {

namespace {

bool writeBytes(FILE* f, const uint8_t* p, int64_t n) {
  if (n <= 0) return true;
  return fwrite(p, 1, static_cast<size_t>(n), f) == static_cast<size_t>(n);
}

int32_t alignUp4(int32_t v) { return (v + 3) & ~3; }

}  // namespace

int32_t _DumpFile(const KAZ_IMAGE* img, const char* path) {
  if (img == nullptr || path == nullptr || img->data[0] == nullptr) return 3;
  int32_t planes;
  switch (img->format) {
    case 1: case 2: case 4: case 6: case 7: case 9: case 19: case 21: case 22: case 23: case 24:
      planes = 1;
      break;
    case 17: case 18:
      planes = 2;
      break;
    case 8: case 20:
      planes = 3;
      break;
    default:
      planes = 0;
      break;
  }
  for (int32_t i = 1; i < planes; ++i) {
    if (img->data[i] == nullptr) return 3;
  }
  // Appended to, created when missing, never through a symbolic link at the path.
  const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0640);
  FILE* f = fd >= 0 ? fdopen(fd, "ab") : nullptr;
  if (f == nullptr && fd >= 0) close(fd);
  if (f == nullptr) {
    VELMAR_LOGE("_DumpFile failed, open fail");
    return 18;
  }
  if (planes == 0) {
    fclose(f);
    VELMAR_LOGE("_DumpFile failed, format unsupport!");
    return 4;
  }
  int32_t ret = 0;
  const int64_t h = img->height;
  if (!writeBytes(f, img->data[0], h * img->stride[0])) {
    if (planes == 1) VELMAR_LOGE("_DumpFile failed, length fail");
    ret = 18;
  }
  for (int32_t i = 1; ret == 0 && i < planes; ++i) {
    if (!writeBytes(f, img->data[i], h * img->stride[i] / 2)) ret = 18;
  }
  fclose(f);
  if (ret == 0) {
    VELMAR_LOGD("_DumpFile end, saveFilename:%s, pData:%p, width:%d, height:%d", path,
                static_cast<const void*>(img->data[0]), img->width, img->height);
  }
  return ret;
}

KAZ_IMAGE createNV21Image(int32_t width, int32_t height) {
  KAZ_IMAGE img = {};
  width &= ~1;
  height &= ~1;
  if (width < 2 || height < 2 || width > 0x7FFFFFF0) return img;
  const int32_t stride = alignUp4(width);
  const int64_t bytes = int64_t(stride) * height * 3 / 2;
  if (bytes > 0x7FFFFF00) return img;
  uint8_t* p = static_cast<uint8_t*>(iacMalloc(static_cast<int32_t>(bytes)));
  if (p == nullptr) return img;
  memset(p, 0, static_cast<size_t>(bytes));
  img.format = KAZ_FMT_NV21;
  img.width = width;
  img.height = height;
  img.data[0] = p;
  img.data[1] = p + int64_t(stride) * height;
  img.stride[0] = stride;
  img.stride[1] = stride;
  return img;
}

KAZ_IMAGE createYV12Image(int32_t width, int32_t height) {
  KAZ_IMAGE img = {};
  width &= ~1;
  height &= ~1;
  if (width < 2 || height < 2 || width > 0x7FFFFFF0) return img;
  const int32_t ys = alignUp4(width), cs = alignUp4(width / 2);
  const int64_t lumaBytes = int64_t(ys) * height, chromaBytes = int64_t(cs) * (height / 2);
  const int64_t bytes = lumaBytes + 2 * chromaBytes;
  if (bytes > 0x7FFFFF00) return img;
  uint8_t* p = static_cast<uint8_t*>(iacMalloc(static_cast<int32_t>(bytes)));
  if (p == nullptr) return img;
  memset(p, 0, static_cast<size_t>(bytes));
  img.format = KAZ_FMT_YV12;
  img.width = width;
  img.height = height;
  img.data[0] = p;
  img.data[1] = p + lumaBytes;
  img.data[2] = p + lumaBytes + chromaBytes;
  img.stride[0] = ys;
  img.stride[1] = cs;
  img.stride[2] = cs;
  return img;
}

int32_t NV212YV12(const KAZ_IMAGE* nv21, KAZ_IMAGE* yv12) {
  if (nv21 == nullptr || yv12 == nullptr) return 3;
  if (nv21->width != yv12->width || nv21->height != yv12->height) {
    VELMAR_LOGE("Fail to %s, line:%d, input size is not same as output", "NV212YV12", 745);
    return 3;
  }
  const int32_t w = nv21->width, h = nv21->height;
  if (nv21->data[0] == nullptr || nv21->data[1] == nullptr || yv12->data[0] == nullptr ||
      yv12->data[1] == nullptr || yv12->data[2] == nullptr || w < 0 || h < 0 ||
      nv21->stride[0] < w || yv12->stride[0] < w || nv21->stride[1] < (w & ~1) ||
      yv12->stride[1] < w / 2 || yv12->stride[2] < w / 2) {
    return 3;
  }
  if (nv21->stride[0] == yv12->stride[0]) {
    memcpy(yv12->data[0], nv21->data[0], static_cast<size_t>(yv12->stride[0]) * h);
  } else {
    for (int32_t r = 0; r < h; ++r) {
      memcpy(yv12->data[0] + static_cast<size_t>(r) * yv12->stride[0],
             nv21->data[0] + static_cast<size_t>(r) * nv21->stride[0], static_cast<size_t>(w));
    }
  }
  for (int32_t r = 0; r < h / 2; ++r) {
    const uint8_t* s = nv21->data[1] + static_cast<size_t>(r) * nv21->stride[1];
    uint8_t* v = yv12->data[1] + static_cast<size_t>(r) * yv12->stride[1];
    uint8_t* u = yv12->data[2] + static_cast<size_t>(r) * yv12->stride[2];
    for (int32_t i = 0; i < w / 2; ++i) {
      v[i] = s[2 * i];
      u[i] = s[2 * i + 1];
    }
  }
  return 0;
}

int32_t detailTransferPlane(const uint8_t* src, const uint8_t* blur, uint8_t* dst, int32_t width,
                            int32_t rows, int32_t srcStride, int32_t blurStride,
                            int32_t dstStride) {
  if (src == nullptr || blur == nullptr || dst == nullptr) return 3;
  if (srcStride < width || blurStride < width || dstStride < width) return 4;
  if (rows < 1 || width < 1) return 0;
  for (int32_t r = 0; r < rows; ++r) {
    detailTransferRow(src + static_cast<size_t>(r) * srcStride,
                      blur + static_cast<size_t>(r) * blurStride,
                      dst + static_cast<size_t>(r) * dstStride, width);
  }
  return 0;
}

int32_t detailTransfer(const KAZ_IMAGE* src, const KAZ_IMAGE* blur, KAZ_IMAGE* dst) {
  if (src == nullptr || blur == nullptr || dst == nullptr) return 3;
  if (src->width != dst->width || src->height != dst->height || blur->width != dst->width ||
      blur->height != dst->height) {
    return 3;
  }
  const int32_t w = dst->width, h = dst->height;
  int32_t ret = detailTransferPlane(src->data[0], blur->data[0], dst->data[0], w, h,
                                    src->stride[0], blur->stride[0], dst->stride[0]);
  ret |= detailTransferPlane(src->data[1], blur->data[1], dst->data[1], w, h / 2, src->stride[1],
                             blur->stride[1], dst->stride[1]);
  return ret;
}

}  // namespace VelmarGlutils
}  // namespace velmar
