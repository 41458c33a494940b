// bmp_debug.cpp: top-down BMP writers for prepared buffers, the scaled 24-bit dump of any
// KAZ_IMAGE (resized and converted through the image library), the 16-to-8-bit grey conversion
// and images over a plain block with a chosen stride.
#include "refocus/bmp_debug.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "base/kaz_image.h"
#include "cpufilters/debug_file.h"
#include "cpufilters/plane_utils.h"
#include "src/imgproc/kaz_convert.h"
#include "src/imgproc/kaz_resize.h"

namespace {

void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The 14-byte file header and the 40-byte info header; every field not passed is 0.
void FillHeaders(uint8_t* h, uint32_t fileSize, uint32_t offset, int32_t width, int32_t height,
                 int32_t bitsPerPixel, uint32_t imageSize) {
  memset(h, 0, 54);
  h[0] = 'B';
  h[1] = 'M';
  Put32(h + 2, fileSize);
  Put32(h + 10, offset);
  Put32(h + 14, 40);
  Put32(h + 18, static_cast<uint32_t>(width));
  Put32(h + 22, static_cast<uint32_t>(height));
  Put16(h + 26, 1);
  Put16(h + 28, static_cast<uint32_t>(bitsPerPixel));
  Put32(h + 34, imageSize);
}

bool WriteAll(FILE* f, const void* p, size_t n) { return n == 0 || fwrite(p, 1, n, f) == n; }

// Element formats: bytes per element, 0 for the others.
int32_t ElementBytes(int32_t format) {
  switch (format) {
    case 21:
    case 23:
    case 25:
      return 4;
    case 22:
    case 24:
      return 2;
    default:
      return 0;
  }
}

double ElementAt(const uint8_t* p, int32_t format) {
  switch (format) {
    case 21: {
      int32_t v;
      memcpy(&v, p, 4);
      return v;
    }
    case 22: {
      int16_t v;
      memcpy(&v, p, 2);
      return v;
    }
    case 23: {
      uint32_t v;
      memcpy(&v, p, 4);
      return v;
    }
    case 24: {
      uint16_t v;
      memcpy(&v, p, 2);
      return v;
    }
    default: {
      float v;
      memcpy(&v, p, 4);
      return v;
    }
  }
}

// Grey value of one element: integer formats in exact integer arithmetic, floats in single
// precision (NaN gives 0).
uint8_t StretchElement(const uint8_t* p, int32_t format, double lo, double hi) {
  if (format == 25) {
    float v;
    memcpy(&v, p, 4);
    const float flo = static_cast<float>(lo), fhi = static_cast<float>(hi);
    if (fhi == flo) return 0;
    const float g = ((v - flo) / (fhi - flo)) * 255.0f;
    if (!(g >= 0.0f)) return 0;
    return g >= 255.0f ? 255 : static_cast<uint8_t>(g);
  }
  const int64_t v = static_cast<int64_t>(ElementAt(p, format));
  const int64_t l = static_cast<int64_t>(lo), h = static_cast<int64_t>(hi);
  if (h == l) return 0;
  const int64_t g = (v - l) * 255 / (h - l);
  return static_cast<uint8_t>(std::min<int64_t>(255, std::max<int64_t>(0, g)));
}

// Element image to a full-size grey image stretched over [min(65535, smallest), max(0,
// largest)]. False when the image's rows cannot hold its elements or memory is short.
bool StretchToGrey(const KAZ_IMAGE* image, KAZ_IMAGE* grey) {
  const int32_t eb = ElementBytes(image->format);
  const int32_t w = image->width, h = image->height;
  const int64_t rowStep = static_cast<int64_t>(image->stride[0] / eb) * eb;
  if (w < 1 || h < 1 || rowStep < static_cast<int64_t>(w) * eb) return false;
  double lo = 65535.0, hi = 0.0;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* row = image->data[0] + y * rowStep;
    for (int32_t x = 0; x < w; ++x) {
      const double v = ElementAt(row + static_cast<int64_t>(x) * eb, image->format);
      if (v < lo) lo = v;
      if (v > hi) hi = v;
    }
  }
  *grey = kazImageCreate(w, h, 9);
  if (!grey->data[0]) return false;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* row = image->data[0] + y * rowStep;
    uint8_t* g = grey->data[0] + static_cast<int64_t>(y) * grey->stride[0];
    for (int32_t x = 0; x < w; ++x)
      g[x] = StretchElement(row + static_cast<int64_t>(x) * eb, image->format, lo, hi);
  }
  return true;
}

// A format-9 record over one plane.
KAZ_IMAGE GreyView(uint8_t* data, int32_t stride, int32_t width, int32_t height) {
  KAZ_IMAGE v;
  memset(&v, 0, sizeof v);
  v.format = 9;
  v.width = width;
  v.height = height;
  v.data[0] = data;
  v.stride[0] = stride;
  return v;
}

// Fills bgr (format 1, w' x h') from the image; leaves it as it is (black) when a step fails.
void ConvertForDump(const KAZ_IMAGE* image, KAZ_IMAGE* bgr) {
  const int32_t w = bgr->width, h = bgr->height;
  const int32_t format = image->format;
  if (format == 9) {
    KAZ_IMAGE small = kazImageCreate(w, h, 9);
    if (small.data[0] && kazResize(image, &small, 2, 1) == 0)
      GrayToBgr(small.data[0], h, w, small.stride[0], bgr->data[0], bgr->stride[0]);
    kazImageFree(&small);
  } else if (format == 17 || format == 18) {
    // The converter takes NV21 only: an NV12 picture stays black.
    KAZ_IMAGE small = kazImageCreate(w, h, format);
    if (small.data[0] && kazResize(image, &small, 2, 1) == 0) (void)kazNV21ToBGR(&small, bgr);
    kazImageFree(&small);
  } else if (format == 20) {
    // The general resize has no YV12 kernel: each plane is resized as a grey plane.
    KAZ_IMAGE small = kazImageCreate(w, h, 20);
    KAZ_IMAGE nv = kazImageCreate(w, h, 18);
    bool ok = small.data[0] && nv.data[0];
    for (int plane = 0; ok && plane < 3; ++plane) {
      const int32_t shift = plane == 0 ? 0 : 1;
      const KAZ_IMAGE from = GreyView(image->data[plane], image->stride[plane],
                                      image->width >> shift, image->height >> shift);
      KAZ_IMAGE to = GreyView(small.data[plane], small.stride[plane], w >> shift, h >> shift);
      ok = from.data[0] && kazResize(&from, &to, 2, 1) == 0;
    }
    if (ok && kazYV12ToNV21(&small, &nv) == 0) (void)kazNV21ToBGR(&nv, bgr);
    kazImageFree(&nv);
    kazImageFree(&small);
  } else if (ElementBytes(format) != 0) {
    KAZ_IMAGE grey;
    memset(&grey, 0, sizeof grey);
    KAZ_IMAGE nv = kazImageCreate(w, h, 18);
    if (nv.data[0] && StretchToGrey(image, &grey)) {
      // The resized grey values become the luma of an NV21 picture with neutral chroma.
      KAZ_IMAGE luma = GreyView(nv.data[0], nv.stride[0], w, h);
      if (kazResize(&grey, &luma, 2, 1) == 0) {
        memset(nv.data[1], 128, static_cast<size_t>(nv.stride[1]) * (h / 2));
        (void)kazNV21ToBGR(&nv, bgr);
      }
    }
    kazImageFree(&grey);
    kazImageFree(&nv);
  }
}

}  // namespace

int32_t WriteBmp(const uint8_t* pixels, int32_t width, int32_t height, const char* path,
                 int32_t bitsPerPixel, const uint8_t* palette) {
  if (!pixels || !path || width < 1 || height < 1 || bitsPerPixel < 1) return 0;
  if (bitsPerPixel == 8 && !palette) return 0;
  const int64_t rowBytes = (static_cast<int64_t>(bitsPerPixel) * width / 8 + 3) / 4 * 4;
  const uint32_t offset = bitsPerPixel == 8 ? 1078 : 54;
  const int64_t imageSize = rowBytes * height;
  if (imageSize + offset > UINT32_MAX) return 0;
  FILE* f = OpenDebugFile(path, false);
  if (!f) return 0;
  uint8_t h[54];
  FillHeaders(h, static_cast<uint32_t>(imageSize + offset), offset, width, -height, bitsPerPixel,
              static_cast<uint32_t>(imageSize));
  WriteAll(f, h, 14);
  WriteAll(f, h + 14, 40);
  if (bitsPerPixel == 8) WriteAll(f, palette, 1024);
  WriteAll(f, pixels, static_cast<size_t>(imageSize));
  fclose(f);
  return 1;
}

int32_t WriteBmp32(const uint8_t* pixels, int32_t width, int32_t height, const char* name) {
  if (!pixels || !name || width < 1 || height < 1) return -1;
  const int64_t bytes = static_cast<int64_t>(width) * height * 4;
  if (bytes + 54 > UINT32_MAX) return -1;
  char path[128];
  const int n = snprintf(path, sizeof path, "%s.bmp", name);
  if (n < 0 || n >= static_cast<int>(sizeof path)) return -1;  // refused, never cut
  FILE* f = OpenDebugFile(path, false);
  if (!f) return -1;
  uint8_t h[54];
  FillHeaders(h, static_cast<uint32_t>(bytes + 54), 54, width, height, 32, 0);
  WriteAll(f, h, 54);
  WriteAll(f, pixels, static_cast<size_t>(bytes));
  fclose(f);
  return 0;
}

int32_t DumpImageBmp(const KAZ_IMAGE* image, const char* name, int32_t scale, const char* folder) {
  if (!image || !name || !folder) return 0;
  char path[256];
  const int n = snprintf(path, sizeof path, "%s/%s.bmp", folder, name);
  if (n < 0 || n >= static_cast<int>(sizeof path)) return 0;  // refused, never cut
  if (!image->data[0] || scale < 1) return 0;
  const int32_t w = image->width / scale, h = image->height / scale;
  if (w < 1 || h < 1) return 0;
  const int64_t stride = (3 * static_cast<int64_t>(w) + 3) / 4 * 4;
  if (stride > INT32_MAX) return 0;
  uint8_t* block = static_cast<uint8_t*>(calloc(static_cast<size_t>(stride), static_cast<size_t>(h)));
  if (!block) return 0;
  KAZ_IMAGE bgr;
  memset(&bgr, 0, sizeof bgr);
  bgr.format = 1;
  bgr.width = w;
  bgr.height = h;
  bgr.data[0] = block;
  bgr.stride[0] = static_cast<int32_t>(stride);
  ConvertForDump(image, &bgr);
  (void)WriteBmp(block, w, h, path, 24, nullptr);
  free(block);
  return 0;
}

int32_t DumpImageBmpDefault(const KAZ_IMAGE* image, const char* name, int32_t scale) {
  if (!image) return 0;
  char folder[256];
  snprintf(folder, sizeof folder, "%s", "result/android");
  const KAZ_IMAGE copy = *image;
  return DumpImageBmp(&copy, name, scale, folder);
}

int32_t Image16ToGray8(const KAZ_IMAGE* src, KAZ_IMAGE* dst) {
  if (!src || !dst || src->format != 24 || dst->format != 9) return 3;
  if (src->width != dst->width || src->height != dst->height) return 3;
  if (!src->data[0] || !dst->data[0]) return 3;
  const int32_t w = src->width, h = src->height;
  if (w < 0 || h < 0 || src->stride[0] < 2 * static_cast<int64_t>(w) || dst->stride[0] < w) return 3;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = src->data[0] + static_cast<int64_t>(y) * src->stride[0];
    uint8_t* d = dst->data[0] + static_cast<int64_t>(y) * dst->stride[0];
    for (int32_t x = 0; x < w; ++x) {
      uint16_t v;
      memcpy(&v, s + 2 * x, 2);
      d[x] = static_cast<uint8_t>(v >> 8);
    }
  }
  return 0;
}

KAZ_IMAGE CreateImageStrided(int32_t width, int32_t height, int32_t format, int32_t stride) {
  KAZ_IMAGE img;
  memset(&img, 0, sizeof img);
  int32_t bpp;
  switch (format) {
    case 1:
    case 2:
    case 33:
      bpp = 3;
      break;
    case 4:
    case 6:
    case 7:
    case 21:
    case 23:
    case 25:
      bpp = 4;
      break;
    case 22:
    case 24:
      bpp = 2;
      break;
    case 8:
    case 9:
    case 17:
    case 18:
    case 20:
      bpp = 1;
      break;
    default:
      return img;
  }
  if (width < 0 || height < 0) return img;
  const bool yuv420 = format == 8 || format == 17 || format == 18 || format == 20;
  img.format = format;
  img.width = width;
  img.height = height;
  if (yuv420 && ((width & 1) || (height & 1))) return img;
  const int64_t rowBytes = static_cast<int64_t>(bpp) * width;
  const int64_t S = rowBytes > stride ? rowBytes : stride;
  int64_t bytes = S * height;
  if (yuv420) bytes += bytes / 2;
  uint8_t* block = nullptr;
  if (S <= INT32_MAX && bytes > 0 && static_cast<uint64_t>(bytes) <= SIZE_MAX)
    block = static_cast<uint8_t*>(malloc(static_cast<size_t>(bytes)));
  if (!block) {
    memset(&img, 0, sizeof img);
    return img;
  }
  const int32_t s = static_cast<int32_t>(S);
  img.data[0] = block;
  img.stride[0] = s;
  if (format == 17 || format == 18) {
    img.data[1] = block + S * height;
    img.stride[1] = s;
  } else if (format == 8 || format == 20) {
    img.data[1] = block + S * height;
    img.data[2] = img.data[1] + static_cast<int64_t>(s / 2) * (height / 2);
    img.stride[1] = s / 2;
    img.stride[2] = s / 2;
  }
  return img;
}
