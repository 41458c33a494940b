// lumaveil_dump.cpp: the capture dumps: raw planes of an image written to the capture folder when
// "camera.bokeh.dumpcapture" is 1.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "platform/device_root.h"
#include "src/lumaveil_internal.h"

namespace {

constexpr const char* kDumpFolder = "/data/vendor/camera/bokeh_capture";
constexpr size_t kPathBytes = 256;

// mkdir(2) on every component of path, as "mkdir -p" would; components that exist are fine. A
// failure is left to the open that follows, which reports it.
void MakeFolders(const char* path) {
  char partial[kPathBytes];
  const size_t n = strlen(path);
  if (n >= sizeof partial) return;
  memcpy(partial, path, n + 1);
  for (size_t i = 1; i <= n; ++i) {
    if (partial[i] != '/' && partial[i] != '\0') continue;
    const char keep = partial[i];
    partial[i] = '\0';
    if (mkdir(partial, 0777) != 0 && errno != EEXIST) return;
    partial[i] = keep;
  }
}

// One plane as the dump writes it: rows x stride bytes, of which the last row's bytes past its
// pixels (rowBytes) are not read but written as zeros, since a host buffer may end at the last
// pixel. Nothing for a missing plane or a size below 1; sizes in 64 bits.
struct PlaneDump {
  const uint8_t* data = nullptr;
  int64_t readBytes = 0;
  int64_t zeroBytes = 0;
};

PlaneDump Plane(const uint8_t* data, int32_t stride, int32_t rows, int64_t rowBytes) {
  PlaneDump p;
  if (data == nullptr || stride < 1 || rows < 1) return p;
  const int64_t lastRow = rowBytes < 0 ? 0 : (rowBytes < stride ? rowBytes : stride);
  p.data = data;
  p.readBytes = int64_t{stride} * (rows - 1) + lastRow;
  p.zeroBytes = stride - lastRow;
  return p;
}

// Writes the plane; false when a write falls short.
bool WritePlane(FILE* f, const PlaneDump& p) {
  if (p.readBytes > 0 &&
      fwrite(p.data, 1, static_cast<size_t>(p.readBytes), f) != static_cast<size_t>(p.readBytes))
    return false;
  static const uint8_t kZeros[4096] = {};
  for (int64_t left = p.zeroBytes; left > 0;) {
    const size_t n = static_cast<size_t>(left < 4096 ? left : 4096);
    if (fwrite(kZeros, 1, n, f) != n) return false;
    left -= static_cast<int64_t>(n);
  }
  return true;
}

}  // namespace

void DumpCaptureImage(const char* name, const KAZ_IMAGE* image) {
  char value[KAZ_PROP_VALUE_MAX];
  if (GetPropertyOr("camera.bokeh.dumpcapture", value, nullptr) <= 0 || atoi(value) != 1) return;
  if (name == nullptr || image == nullptr) return;
  LumaveilLogDebug("KAZDUMP image size s%d s%d s%d w%d h%d", image->stride[0], image->stride[1],
                   image->stride[2], image->width, image->height);

  char folder[kPathBytes], path[kPathBytes];
  const int nf = kazPlatformDevicePath(kDumpFolder, folder, sizeof folder);
  const int np = nf < 0 ? -1
                        : snprintf(path, sizeof path, "%s/kelo_lumaveil_%dx%d_%s", folder,
                                   image->stride[0], image->height, name);
  if (np < 0 || static_cast<size_t>(np) >= sizeof path) {
    // Never write under a cut name: it would be another file.
    LumaveilLogError("KAZ:: dump file name too long!");
    return;
  }
  MakeFolders(folder);
  FILE* f = fopen(path, "wb");
  if (f == nullptr) {
    LumaveilLogError("KAZ:: dump file open filed!");
    return;
  }

  // Planes by format; the chroma planes of the 4:2:0 formats hold half as many rows.
  const int32_t w = image->width, h = image->height;
  const int64_t pairBytes = int64_t{(w + 1) / 2} * 2, halfBytes = (w + 1) / 2;
  PlaneDump planes[3];
  switch (image->format) {
    case KAZ_FMT_NV12:
    case KAZ_FMT_NV21:
      planes[0] = Plane(image->data[0], image->stride[0], h, w);
      planes[1] = Plane(image->data[1], image->stride[1], h / 2, pairBytes);
      break;
    case KAZ_FMT_GRAY:
      planes[0] = Plane(image->data[0], image->stride[0], h, w);
      break;
    case KAZ_FMT_YV12:
      planes[0] = Plane(image->data[0], image->stride[0], h, w);
      planes[1] = Plane(image->data[1], image->stride[1], h / 2, halfBytes);
      planes[2] = Plane(image->data[2], image->stride[2], h / 2, halfBytes);
      break;
    default:
      break;  // other formats leave the file empty
  }
  bool shortWrite = false;
  for (const PlaneDump& p : planes)
    if (!WritePlane(f, p)) shortWrite = true;
  if (fclose(f) != 0) shortWrite = true;
  if (shortWrite) LumaveilLogError("KAZ:: dump file write failed!");
}

void DumpCaptureStamped(const char* fmt, long long stamp, const KAZ_IMAGE* image) {
  char name[64];
  const int n = snprintf(name, sizeof name, fmt, stamp);
  if (n < 0 || static_cast<size_t>(n) >= sizeof name) {
    LumaveilLogError("KAZ:: dump file name too long!");
    return;
  }
  DumpCaptureImage(name, image);
}
