// effects_common.cpp: face copies, owned images and record checks of the back-camera mask effects.
#include <stdlib.h>
#include <string.h>

#include "base/kaz_image.h"
#include "refocus/effects_internal.h"
#include "refocus/refocus_internal.h"

namespace effects {

FaceCopies::~FaceCopies() {
  free(rolls);
  free(rects);
}

int32_t FaceCopies::Make(int32_t faceCount, const int32_t* srcRolls, const KAZ_RECT* srcRects,
                         int32_t width, int32_t height) {
  if (faceCount < 1) return kRefocusOk;
  if (srcRolls == nullptr || srcRects == nullptr) return kRefocusInvalid;
  const size_t n = static_cast<size_t>(faceCount);
  rolls = static_cast<int32_t*>(malloc(n * sizeof(int32_t)));
  rects = static_cast<KAZ_RECT*>(malloc(n * sizeof(KAZ_RECT)));
  if (rolls == nullptr || rects == nullptr) return kRefocusNoMemory;
  memcpy(rolls, srcRolls, n * sizeof(int32_t));
  memcpy(rects, srcRects, n * sizeof(KAZ_RECT));
  count = faceCount;
  NormalizeFaces(&count, rolls, rects, width, height);
  return kRefocusOk;
}

OwnedImage::~OwnedImage() { kazImageFree(&img); }

bool PlanesValid(const KAZ_IMAGE& img) {
  if (img.width < 1 || img.height < 1 || img.data[0] == nullptr) return false;
  const int64_t w = img.width;
  switch (img.format) {
    case KAZ_FMT_GRAY: return img.stride[0] >= w;
    case KAZ_FMT_RGBA: return img.stride[0] >= 4 * w;
    case KAZ_FMT_NV12:
    case KAZ_FMT_NV21:
      return img.stride[0] >= w && img.data[1] != nullptr && img.stride[1] >= w;
    case KAZ_FMT_YV12:
      return img.stride[0] >= w && img.data[1] != nullptr && img.data[2] != nullptr &&
             img.stride[1] >= w / 2 && img.stride[2] >= w / 2;
    default: return false;
  }
}

bool AnyOddSide(const KAZ_IMAGE& a, const KAZ_IMAGE& b) {
  return ((a.width | a.height | b.width | b.height) & 1) != 0;
}

int32_t CheckPhotoRecords(const KAZ_IMAGE& out, const KAZ_IMAGE& in, const KAZ_IMAGE& mask) {
  if (in.width != out.width || in.height != out.height) return kRefocusInvalid;
  if (!PlanesValid(in) || !PlanesValid(out) || !PlanesValid(mask)) return kRefocusInvalid;
  return kRefocusOk;
}

}  // namespace effects
