// lumaveil_effects.cpp: the four image effect calls: their checks, the face copy and the hand-over
// to the front or back engine.
#include "platform/frontcam/kaz_frontcam.h"
#include "refocus/kaz_refocus.h"
#include "refocus/kaz_refocus_effects.h"
#include "src/lumaveil_internal.h"

namespace {

bool IsEffectFormat(int32_t f) {
  return f == KAZ_FMT_RGBA || f == KAZ_FMT_NV12 || f == KAZ_FMT_NV21;
}

int32_t Clamp100(int32_t v) { return v < 0 ? 0 : (v > 100 ? 100 : v); }

// The size and format tests shared by Process, ProcessFeather and SingleColorBackground: 0, 3 with
// the size message, or 4 without a message.
int32_t CheckImages(const KAZ_IMAGE* in, const KAZ_IMAGE* mask, const KAZ_IMAGE* out) {
  if (in->width != out->width || in->height != out->height) {
    LumaveilLogError("invalid parameter! imageIn size: %d,%d, imageOut size: %d, %d", in->width,
                     in->height, out->width, out->height);
    return 3;
  }
  if (!IsEffectFormat(in->format) || !IsEffectFormat(out->format) ||
      mask->format != KAZ_FMT_GRAY)
    return 4;
  return 0;
}

// Face copy that reports a refused list with the interface's message.
int32_t CopyFacesOrRefuse(const FaceList* faces, FaceCopy* copy) {
  const int32_t st = CopyFaces(faces, copy);
  if (st != 0) LumaveilLogError("invalid parameter!");
  return st;
}

}  // namespace

int32_t CheckPhotoRecord(const KAZ_IMAGE* photo) {
  if (!IsEffectFormat(photo->format)) return 4;
  const int64_t w = photo->width, h = photo->height;
  if (w < 1 || h < 1) return 3;
  const bool rgba = photo->format == KAZ_FMT_RGBA;
  if (!rgba && ((w | h) & 1) != 0) return 4;
  if (photo->data[0] == nullptr || photo->stride[0] < (rgba ? 4 * w : w)) return 3;
  if (!rgba && (photo->data[1] == nullptr || photo->stride[1] < w)) return 3;
  return 0;
}

int32_t CopyFaces(const FaceList* faces, FaceCopy* copy) {
  copy->count = 0;
  if (faces == nullptr || faces->count < 1) return 0;
  if (faces->rects == nullptr || faces->rolls == nullptr) return 3;
  const int32_t n = faces->count < kLumaveilMaxFaces ? faces->count : kLumaveilMaxFaces;
  for (int32_t i = 0; i < n; ++i) {
    copy->rolls[i] = faces->rolls[i];
    copy->rects[i] = faces->rects[i];
  }
  copy->count = n;
  return 0;
}

int32_t LumaveilNotSupportA() {
  LumaveilLogError("Not support!");
  return 2;
}

int32_t LumaveilNotSupportB() {
  LumaveilLogError("Not support!");
  return 2;
}

extern "C" {

int32_t kazLumaveilProcess(LumaveilHandle* handle, KAZ_IMAGE* in, KAZ_IMAGE* depth,
                           KAZ_IMAGE* out, KAZ_BOKEH_PARAM* param, FaceList* faces) {
  if (handle == nullptr || in == nullptr || depth == nullptr || out == nullptr ||
      param == nullptr) {
    LumaveilLogError("invalid parameter!");
    return 3;
  }
  if (const int32_t st = CheckImages(in, depth, out)) return st;

  if (LumaveilDebugOn()) {
    LumaveilLogDebug("Refocus Version Front: %s", KAZ_FRONTCAM_ImageRefocus_GetVerSion());
    LumaveilLogDebug("Refocus Version Back: %s", KAZ_BackCamera_ImageRefocus_GetVersion());
  }
  LumaveilLogDebug("depth:%p, width=%d, height=%d", static_cast<void*>(depth), depth->width,
                   depth->height);
  LumaveilLogDebug("imageIn:stride=%d, width=%d, height=%d, orientation=%d, bokehRadius=%d",
                   in->stride[0], in->width, in->height, param->orientation, param->bokehRadius);
  const int32_t radius = Clamp100(param->bokehRadius);

  FaceCopy fc;
  if (const int32_t st = CopyFacesOrRefuse(faces, &fc)) return st;
  for (int32_t i = 0; i < fc.count; ++i)
    LumaveilLogDebug("bokeh face %d, ori = %d, left = %d, top = %d, right = %d, bottom = %d", i,
                     fc.rolls[i], fc.rects[i].left, fc.rects[i].top, fc.rects[i].right,
                     fc.rects[i].bottom);

  const long long stamp = LumaveilCaptureStamp();
  DumpCaptureStamped("image_depth_%lld.GRAY", stamp, depth);
  DumpCaptureStamped("image_input_%lld.NV21", stamp, in);

  const LumaveilClock start = LumaveilNow();
  int32_t status;
  if (handle->isFront) {
    status = KAZ_FRONTCAM_ImageRefocus(out, in, depth, radius, 1, fc.count, fc.rolls, fc.rects,
                                       nullptr);
  } else {
    LumaveilLogDebug("ImageRefocus effectFirst = %d", handle->captureEffectFirst ? 1 : 0);
    status = KAZ_BackCamera_ImageRefocus(out, in, depth, radius, 1, param->orientation, fc.count,
                                         fc.rolls, fc.rects, handle->captureEffectFirst,
                                         static_cast<const uint8_t*>(param->extra), true);
  }
  if (status != 0) LumaveilLogError("ImageRefocus process ret = %d", status);
  LumaveilLogDebug("[KELO_PERFORMENCE capture] (isFront:%d) Refocus cost time: %lld",
                   handle->isFront ? 1 : 0, LumaveilElapsedMs(start, LumaveilNow()));

  DumpCaptureStamped("image_output_%lld.NV21", stamp, out);
  return status;
}

int32_t kazLumaveilProcessFeather(LumaveilHandle* handle, KAZ_IMAGE* in, KAZ_IMAGE* mask,
                                  int32_t reserved, KAZ_IMAGE* out, int32_t strength,
                                  int32_t level, FaceList* faces) {
  if (handle == nullptr || in == nullptr || mask == nullptr || out == nullptr) {
    LumaveilLogError("invalid parameter!");
    return 3;
  }
  if (const int32_t st = CheckImages(in, mask, out)) return st;
  const int32_t s = Clamp100(strength);
  FaceCopy fc;
  if (const int32_t st = CopyFacesOrRefuse(faces, &fc)) return st;

  const int32_t status =
      handle->isFront ? KAZ_FRONTCAM_GetFeatherEffect(out, in, mask, s)
                      : KAZ_BackCamera_GetFeatherEffect(out, in, mask, s, reserved, level,
                                                        fc.count, fc.rolls, fc.rects);
  if (status != 0) LumaveilLogError("GetFeatherEffect process ret = %d", status);
  return status;
}

int32_t kazImageSingleColorBackground(LumaveilHandle* handle, KAZ_IMAGE* in, KAZ_IMAGE* mask,
                                      int32_t reserved, KAZ_IMAGE* out, FaceList* faces) {
  if (handle == nullptr || in == nullptr || mask == nullptr || out == nullptr) {
    LumaveilLogError("invalid parameter!");
    return 3;
  }
  if (const int32_t st = CheckImages(in, mask, out)) return st;
  FaceCopy fc;
  if (const int32_t st = CopyFacesOrRefuse(faces, &fc)) return st;

  const LumaveilClock start = LumaveilNow();
  const int32_t status =
      handle->isFront ? KAZ_FRONTCAM_SingleColorBackground(out, in, mask)
                      : KAZ_BackCamera_SingleColorBackground(out, in, mask, reserved, fc.count,
                                                             fc.rolls, fc.rects);
  if (status != 0) LumaveilLogError("SingleColorBackground process ret = %d", status);
  LumaveilLogDebug("[KELO_PERFORMENCE capture] (isFront:%d) SingleColor process time: %lld",
                   handle->isFront ? 1 : 0, LumaveilElapsedMs(start, LumaveilNow()));
  return status;
}

int32_t kazLumaveilSegmentation(LumaveilHandle* handle, KAZ_IMAGE* in, KAZ_IMAGE* mask,
                                int32_t reserved, FaceList* faces, KAZ_IMAGE* out) {
  if (mask == nullptr || handle == nullptr || in == nullptr || out == nullptr) {
    LumaveilLogError("invalid parameter!");
    return 3;
  }
  FaceCopy fc;
  if (const int32_t st = CopyFacesOrRefuse(faces, &fc)) return st;

  const LumaveilClock start = LumaveilNow();
  int32_t status;
  if (handle->isFront) {
    status = KAZ_FRONTCAM_ProcessDepth(out, in, mask);
    if (status != 0)
      LumaveilLogError("%s(%d): KAZ_FRONTCAM_ProcessDepth ret = %d", LUMAVEIL_SOURCE, 1037, status);
  } else {
    status = KAZ_BackCamera_ProcessDepth(out, in, mask, reserved, fc.count, fc.rolls, fc.rects);
    // The back engine answers -1 for a photo format it cannot read; the host is told 4, the
    // status every other call gives for an unsupported format.
    if (status == -1) status = 4;
    if (status != 0)
      LumaveilLogError("%s(%d): KAZ_BackCamera_ProcessDepth ret = %d", LUMAVEIL_SOURCE, 1042,
                       status);
  }
  LumaveilLogDebug("[KELO_PERFORMENCE capture] (isFront:%d) ProcessDepth process cost time: %lld",
                   handle->isFront ? 1 : 0, LumaveilElapsedMs(start, LumaveilNow()));
  return status;
}

}  // extern "C"
