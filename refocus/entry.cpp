// entry.cpp: the back-camera refocus entries, the version text, the plain image copy, the mask
// defaults and the raw grey dump.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "base/kaz_image.h"
#include "base/kaz_soc.h"
#include "refocus/driver.h"
#include "refocus/effects_internal.h"
#include "refocus/kaz_refocus.h"
#include "refocus/refocus_internal.h"
#include "src/imgproc/kaz_convert.h"

int32_t gMaskThresholdDefault = 80;
int32_t gMaskSmoothRadiusDefault = 5;
int32_t gMaskBoxRadiusDefault = 2;

namespace {

constexpr const char* kEngineVersion = "V1.2.54";

bool IsPhotoFormat(int32_t f) {
  return f == KAZ_FMT_RGBA || f == KAZ_FMT_NV12 || f == KAZ_FMT_NV21 || f == KAZ_FMT_YV12;
}

bool Is420(int32_t f) { return f == KAZ_FMT_NV12 || f == KAZ_FMT_NV21 || f == KAZ_FMT_YV12; }

// The entry works on private, normalised copies of the caller's face arrays.
using effects::FaceCopies;

DepthOfFieldOptions MakeOptions(int32_t radius, int32_t shineGain, int32_t maskThreshold,
                                bool captureEffectFirst, int32_t trailing) {
  DepthOfFieldOptions o{};
  o.blurLevel = radius / 5;
  o.shineGain = shineGain;
  o.focusLevel = 0.0f;
  o.maskBoxRadius = gMaskBoxRadiusDefault;
  o.maskSmoothRadius = gMaskSmoothRadiusDefault;
  o.maskThreshold = maskThreshold;
  o.faceAreaRatio = 0.0f;
  o.captureEffectFirst = captureEffectFirst;
  o.trailing = trailing;
  return o;
}

// The blur road of both entries. The pipelines split the input's interleaved chroma by position
// and the composition writes it back the same way, so NV12 into NV21 (or either into YV12) would
// come out with swapped chroma: refused as unsupported.
int32_t Blur(DepthOfFieldOptions* options, KAZ_IMAGE* out, KAZ_IMAGE* in, KAZ_IMAGE* depth,
             int32_t orientation, const FaceCopies& faces, const uint8_t* extra,
             bool refineDepth) {
  if (Is420(in->format) && Is420(out->format) && in->format != out->format)
    return kRefocusUnsupported;
  return RunBokehBack(options, out, in, depth, orientation, faces.count, faces.rolls,
                      faces.rects, extra, refineDepth);
}

// Copies rows of rowBytes at each side's stride; equal strides go as one block that stops at the
// last row's last byte.
void CopyPlane(uint8_t* dst, int32_t dstStride, const uint8_t* src, int32_t srcStride,
               int64_t rowBytes, int32_t rows) {
  if (rows < 1 || rowBytes < 1) return;
  if (dstStride == srcStride) {
    memcpy(dst, src, static_cast<size_t>(int64_t{srcStride} * (rows - 1) + rowBytes));
    return;
  }
  for (int32_t y = 0; y < rows; ++y)
    memcpy(dst + int64_t{y} * dstStride, src + int64_t{y} * srcStride,
           static_cast<size_t>(rowBytes));
}

}  // namespace

int32_t CopyImage(KAZ_IMAGE* dst, const KAZ_IMAGE* src) {
  if (dst == nullptr || src == nullptr || dst->data[0] == nullptr || src->data[0] == nullptr)
    return kRefocusInvalid;
  if (dst->format != src->format || dst->width != src->width || dst->height != src->height ||
      src->width < 1 || src->height < 1)
    return kRefocusInvalid;
  const int32_t f = src->format;
  if (!IsPhotoFormat(f)) return kRefocusUnsupported;
  const int32_t w = src->width, h = src->height;
  // A 4:2:0 record of odd sides has no agreed chroma layout (kazImageCreate makes no planes for
  // it, and the blur refuses it): copying height / 2 rows of width bytes would leave its last
  // chroma row and byte unwritten, so it is refused before anything is written.
  if (Is420(f) && ((w | h) & 1) != 0) return kRefocusUnsupported;
  // RGBA rows are four bytes per pixel: the whole row is copied.
  const int64_t rowBytes = f == KAZ_FMT_RGBA ? int64_t{w} * 4 : int64_t{w};
  if (src->stride[0] < rowBytes || dst->stride[0] < rowBytes) return kRefocusInvalid;

  const int64_t chromaBytes = f == KAZ_FMT_YV12 ? int64_t{w >> 1} : int64_t{w};
  const int planes = f == KAZ_FMT_RGBA ? 1 : (f == KAZ_FMT_YV12 ? 3 : 2);
  for (int p = 1; p < planes; ++p) {
    if (src->data[p] == nullptr || dst->data[p] == nullptr || src->stride[p] < chromaBytes ||
        dst->stride[p] < chromaBytes)
      return kRefocusInvalid;
  }

  CopyPlane(dst->data[0], dst->stride[0], src->data[0], src->stride[0], rowBytes, h);
  for (int p = 1; p < planes; ++p)
    CopyPlane(dst->data[p], dst->stride[p], src->data[p], src->stride[p], chromaBytes, h >> 1);
  return kRefocusOk;
}

void FormatText256(char* buffer, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(buffer, 256, format, args);
  va_end(args);
}

void DumpGrayRaw(const Mat* plane, const char* name) {
  // Whether the previous append open succeeded; the first dump of a process empties its file.
  static std::atomic<bool> lastOpenOk{false};
  if (plane == nullptr || plane->data == nullptr || name == nullptr) return;
  const int32_t bits = plane->cols == 0 ? 0 : static_cast<int32_t>(
                                                  int64_t{plane->step} * 8 / plane->cols);
  char path[256];
  const int n = snprintf(path, sizeof path, "%s_%dx%d_%dBit.gray", name, plane->cols,
                         plane->rows, bits);
  if (n < 0 || n >= static_cast<int>(sizeof path)) return;  // never write under a cut name
  if (!lastOpenOk.load()) {
    FILE* f = fopen(path, "wb");
    if (f != nullptr) fclose(f);
  }
  FILE* f = fopen(path, "ab");
  lastOpenOk.store(f != nullptr);
  if (f == nullptr) return;
  if (plane->rows > 0 && plane->step > 0)
    fwrite(plane->data, 1, static_cast<size_t>(int64_t{plane->rows} * plane->step), f);
  fclose(f);
}

extern "C" {

int32_t KAZ_BackCamera_ImageRefocus(KAZ_IMAGE* out, KAZ_IMAGE* in, KAZ_IMAGE* depth,
                                    int32_t radius, int32_t shineGain, int32_t orientation,
                                    int32_t faceCount, const int32_t* rolls, const KAZ_RECT* rects,
                                    bool captureEffectFirst, const uint8_t* extra,
                                    bool refineDepth) {
  if (out == nullptr || in == nullptr || depth == nullptr) return kRefocusInvalid;
  // One supported format among the two is enough here; the blur decides by the input's.
  if (!IsPhotoFormat(out->format) && !IsPhotoFormat(in->format)) return kRefocusUnsupported;
  FaceCopies faces;
  const int32_t st = faces.Make(faceCount, rolls, rects, in->width, in->height);
  if (st != kRefocusOk) return st;

  kazBindBigCores();
  (void)kazBaseVersion();
  (void)kazMiscVersion();

  int32_t status;
  if ((radius >= -4 && radius <= 4) || faces.count == 0) {
    status = CopyImage(out, in);
  } else {
    DepthOfFieldOptions options =
        MakeOptions(radius, shineGain, gMaskThresholdDefault, captureEffectFirst, 0);
    status = Blur(&options, out, in, depth, orientation, faces, extra, refineDepth);
  }

  kazBindCpuRange(0, kazGetCpuNum() - 1);
  return status;
}

int32_t KAZ_BackCamera_ImageRefocusDirect(KAZ_IMAGE* out, KAZ_IMAGE* in, KAZ_IMAGE* depth,
                                          int32_t radius, int32_t shineGain, int32_t orientation,
                                          int32_t faceCount, const int32_t* rolls,
                                          const KAZ_RECT* rects, const uint8_t* extra,
                                          bool refineDepth) {
  // This entry blurs with a threshold of 60; the process-wide default stays as it is, so later
  // calls of the main entry keep theirs.
  constexpr int32_t kDirectMaskThreshold = 60;
  if (out == nullptr || in == nullptr || depth == nullptr) return kRefocusInvalid;
  if (!IsPhotoFormat(out->format) && !IsPhotoFormat(in->format)) return kRefocusUnsupported;
  FaceCopies faces;
  const int32_t st = faces.Make(faceCount, rolls, rects, in->width, in->height);
  if (st != kRefocusOk) return st;
  DepthOfFieldOptions options = MakeOptions(radius, shineGain, kDirectMaskThreshold, false, 1);
  return Blur(&options, out, in, depth, orientation, faces, extra, refineDepth);
}

const char* KAZ_BackCamera_ImageRefocus_GetVersion(void) {
  static char text[256];
  static const bool filled = [] {
    FormatText256(text, "KAZ_BackCamera_ImageRefocus Version %s Compiled at %s %s",
                  kEngineVersion, __DATE__, __TIME__);
    return true;
  }();
  (void)filled;
  return text;
}

}  // extern "C"
