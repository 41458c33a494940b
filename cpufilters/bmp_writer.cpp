// bmp_writer.cpp: the debug file writers: bottom-up BMP pictures and headerless raw plane dumps.
// Their paths come from the caller, so a symbolic link at the path is not followed.
#include <stdio.h>
#include <string.h>

#include "cpufilters/debug_file.h"
#include "cpufilters/plane_utils.h"

namespace {

// Fields are little-endian whatever the host.
void Put16(FILE* f, uint32_t v) {
  const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  fwrite(b, 1, 2, f);
}

void Put32(FILE* f, uint32_t v) {
  const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                        static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
  fwrite(b, 1, 4, f);
}

bool WriteBytes(FILE* f, const uint8_t* p, int64_t n) {
  return n <= 0 || fwrite(p, 1, static_cast<size_t>(n), f) == static_cast<size_t>(n);
}

}  // namespace

int32_t SaveBmp(const char* path, const uint8_t* data, int32_t width, int32_t height,
                int32_t stride, int32_t bitsPerPixel) {
  if (!path || !data || width < 1 || height < 1 || bitsPerPixel < 1) return 0;
  const int64_t rowBits = static_cast<int64_t>(bitsPerPixel) * width;
  const int64_t rowBytes = ((rowBits + 31) / 32) * 4;
  const int64_t pixelBytes = (rowBits + 7) / 8;  // taken from the source; the rest is filler
  const uint32_t header = bitsPerPixel == 16 ? 70 : (bitsPerPixel == 8 ? 1078 : 54);
  const int64_t fileSize = header + rowBytes * height;
  if (fileSize > UINT32_MAX) return 0;
  FILE* f = OpenDebugFile(path, false);
  if (!f) return 0;
  fwrite("BM", 1, 2, f);
  Put32(f, static_cast<uint32_t>(fileSize));
  Put16(f, 0);
  Put16(f, 0);
  Put32(f, header);
  Put32(f, 40);
  Put32(f, static_cast<uint32_t>(width));
  Put32(f, static_cast<uint32_t>(height));  // positive: rows bottom-up
  Put16(f, 1);
  Put16(f, static_cast<uint32_t>(bitsPerPixel));
  Put32(f, bitsPerPixel == 16 ? 3 : 0);  // bit fields for 16 bits
  for (int i = 0; i < 5; ++i) Put32(f, 0);
  if (bitsPerPixel == 16) {
    Put32(f, 0xF800);
    Put32(f, 0x07E0);
    Put32(f, 0x001F);
    Put32(f, 0);
  } else if (bitsPerPixel == 8) {
    for (uint32_t i = 0; i < 256; ++i) Put32(f, i | (i << 8) | (i << 16));
  }
  static const uint8_t kZeros[4] = {0, 0, 0, 0};
  for (int32_t y = height - 1; y >= 0; --y) {
    WriteBytes(f, data + static_cast<int64_t>(y) * stride, pixelBytes);
    WriteBytes(f, kZeros, rowBytes - pixelBytes);
  }
  fclose(f);
  return 1;
}

namespace {

// Planes given as (pointer, bytes) written back to back.
int32_t WriteRawPlanes(const char* path, const uint8_t* const* planes, const int64_t* sizes,
                       int n) {
  if (!path) return -1;
  for (int i = 0; i < n; ++i) {
    if (!planes[i] || sizes[i] < 0) return -1;
  }
  FILE* f = OpenDebugFile(path, false);
  if (!f) return -1;
  for (int i = 0; i < n; ++i) WriteBytes(f, planes[i], sizes[i]);
  return fclose(f);
}

}  // namespace

int32_t WriteRawPlane(const char* path, const uint8_t* plane, int32_t width, int32_t height) {
  const uint8_t* planes[1] = {plane};
  const int64_t sizes[1] = {static_cast<int64_t>(width) * height};
  return WriteRawPlanes(path, planes, sizes, 1);
}

int32_t WriteRawSemiPlanar(const char* path, const uint8_t* luma, const uint8_t* chroma,
                           int32_t width, int32_t height) {
  const int64_t wh = static_cast<int64_t>(width) * height;
  const uint8_t* planes[2] = {luma, chroma};
  const int64_t sizes[2] = {wh, wh / 2};
  return WriteRawPlanes(path, planes, sizes, 2);
}

int32_t WriteRawPlanar(const char* path, const uint8_t* luma, const uint8_t* chroma1,
                       const uint8_t* chroma2, int32_t width, int32_t height) {
  const int64_t wh = static_cast<int64_t>(width) * height;
  const uint8_t* planes[3] = {luma, chroma1, chroma2};
  const int64_t sizes[3] = {wh, wh / 4, wh / 4};
  return WriteRawPlanes(path, planes, sizes, 3);
}
