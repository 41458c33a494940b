// feather.cpp: the back-camera feather effect: the mask softened in two box-blur passes, then the
// photo pulled toward a flat luma level and neutral chroma in proportion to it.
#include "base/kaz_image.h"
#include "cpufilters/mat.h"
#include "cpufilters/plane_utils.h"
#include "refocus/effects_internal.h"
#include "refocus/feather.h"
#include "refocus/kaz_refocus_effects.h"
#include "refocus/refocus_internal.h"
#include "src/kaz_resize_bilinear.h"

namespace {

using effects::OwnedImage;
using effects::Row;

bool IsPhotoFormat(int32_t f) {
  return f == KAZ_FMT_RGBA || f == KAZ_FMT_NV12 || f == KAZ_FMT_NV21 || f == KAZ_FMT_YV12;
}


// The records have been checked: equal even sides, known formats, planes present.
int32_t Feather(KAZ_IMAGE* out, const KAZ_IMAGE* in, const KAZ_IMAGE* mask, int32_t strength,
                uint8_t level) {
  const int32_t w = out->width, h = out->height;

  // The work is done on NV21 planes: an RGBA photo is converted first.
  OwnedImage nv;
  const KAZ_IMAGE* src = in;
  if (in->format == KAZ_FMT_RGBA) {
    nv.img = kazImageCreate(w, h, KAZ_FMT_NV21);
    if (!nv.ok()) return kRefocusNoMemory;
    const int32_t st = ConvertRgbaToNV21(in, &nv.img);
    if (st != kRefocusOk) return st;
    src = &nv.img;
  }

  OwnedImage maskCopy(kazImageCreate(w, h, mask->format));
  if (!maskCopy.ok()) return kRefocusNoMemory;
  if (mask->width == w && mask->height == h) {
    CopyPlaneRows(maskCopy.img.data[0], mask->data[0], maskCopy.img.stride[0], mask->stride[0], w,
                  h);
  } else {
    const int32_t st = kazResizeBilinear(mask, &maskCopy.img, 2);
    if (st != kRefocusOk) return st;
  }

  Mat maskView;
  ImageToMat(maskCopy.img, maskView);
  Mat first(h, w, 0);
  if (first.data == nullptr) return kRefocusNoMemory;
  int32_t st = MatBoxBlur(maskView, first, 3, 0, h);
  if (st != kRefocusOk) return st;

  Mat rescaled(h, w, 0);
  if (rescaled.data == nullptr) return kRefocusNoMemory;
  for (int32_t y = 0; y < h; ++y)
    feather::RescaleMaskRow(Row(first.data, first.step, y), Row(rescaled.data, rescaled.step, y),
                            w);

  Mat weight(h, w, 0);
  if (weight.data == nullptr) return kRefocusNoMemory;
  st = MatBoxBlur(rescaled, weight, strength, 0, h);
  if (st != kRefocusOk) return st;
  if (strength != 0)
    for (int32_t y = 0; y < h; ++y) feather::StretchMaskRow(Row(weight.data, weight.step, y), w);

  // An RGBA output is written only by the last conversion, from an NV21 result.
  OwnedImage result;
  KAZ_IMAGE* dst = out;
  if (out->format == KAZ_FMT_RGBA) {
    result.img = kazImageCreate(w, h, KAZ_FMT_NV21);
    if (!result.ok()) return kRefocusNoMemory;
    dst = &result.img;
  }

  for (int32_t y = 0; y < h; ++y)
    feather::PullRow(Row(src->data[0], src->stride[0], y), Row(weight.data, weight.step, y),
                     Row(dst->data[0], dst->stride[0], y), w, level);
  if (dst->format == KAZ_FMT_YV12) {
    for (int p = 1; p <= 2; ++p)
      for (int32_t y = 0; y < h / 2; ++y)
        feather::PullPlanarRow(Row(src->data[p], src->stride[p], y),
                               Row(weight.data, weight.step, 2 * y),
                               Row(dst->data[p], dst->stride[p], y), w / 2);
  } else {
    // NV12 and NV21 differ only in the order of the pair's bytes.
    const bool swap = (src->format == KAZ_FMT_NV12) != (dst->format == KAZ_FMT_NV12);
    for (int32_t y = 0; y < h / 2; ++y)
      feather::PullPairsRow(Row(src->data[1], src->stride[1], y),
                            Row(weight.data, weight.step, 2 * y),
                            Row(dst->data[1], dst->stride[1], y), w / 2, swap);
  }

  if (out->format != KAZ_FMT_RGBA) return kRefocusOk;
  // A 4:2:0 photo has no alpha: the picture is opaque.
  const uint8_t alpha = in->format == KAZ_FMT_RGBA ? in->data[0][3] : 255;
  return ConvertNV21ToRgba(dst, out, alpha);
}

}  // namespace

extern "C" int32_t KAZ_BackCamera_GetFeatherEffect(KAZ_IMAGE* out, KAZ_IMAGE* in, KAZ_IMAGE* mask,
                                                   int32_t strength, int32_t reserved,
                                                   int32_t level, int32_t faceCount,
                                                   const int32_t* rolls, const KAZ_RECT* rects) {
  if (out == nullptr || in == nullptr || mask == nullptr) return kRefocusInvalid;
  // The faces play no part in the result, but their copies are made and checked all the same.
  effects::FaceCopies faces;
  const int32_t st = faces.Make(faceCount, rolls, rects, in->width, in->height);
  if (st != kRefocusOk) return st;

  if (effects::AnyOddSide(*out, *in)) return kRefocusUnsupported;
  if ((in->format == KAZ_FMT_YV12) != (out->format == KAZ_FMT_YV12)) return kRefocusUnsupported;
  if (!IsPhotoFormat(in->format) || !IsPhotoFormat(out->format) || mask->format != KAZ_FMT_GRAY)
    return kRefocusUnsupported;
  const int32_t checked = effects::CheckPhotoRecords(*out, *in, *mask);
  if (checked != kRefocusOk) return checked;
  return Feather(out, in, mask, strength, static_cast<uint8_t>(level & 0xFF));
}
