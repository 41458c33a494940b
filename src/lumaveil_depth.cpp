// lumaveil_depth.cpp: the lazy start of the segmentation libraries, the depth map size and the
// depth map.
#include <stdio.h>

#include "platform/segback/kaz_segback.h"
#include "platform/segfront/kaz_segfront.h"
#include "src/lumaveil_internal.h"
#include "src/lumaveil_outline.h"

namespace {

constexpr int32_t kFrontDepthSide = 256;


}  // namespace

int32_t EnsureSegmentation(LumaveilHandle* handle) {
  if (handle == nullptr) {
    LumaveilLogError("invalid parameter!");
    return 3;
  }
  const LumaveilClock start = LumaveilNow();
  if (handle->isFront) {
    handle->segHandle = librpInit("", 4, 1);
    if (handle->segHandle != nullptr) {
      // A refused parameter does not stop the start.
      int ret = librpSetParam(handle->segHandle, "capture-version", "3");
      if (ret != 0) LumaveilLogError("(%d): librpSetParam capture-version ret = %d!", 527, ret);
      ret = librpSetParam(handle->segHandle, "foreground-belief", "160");
      if (ret != 0) LumaveilLogError("(%d): librpSetParam foreground-belief ret = %d!", 531, ret);
    }
  } else {
    LumaveilLogError("mode %d", handle->segMode);
    const P2InitParams params = {gLumaveilLogLevel, handle->segMode};
    handle->segHandle = p2_init(&params);
  }
  LumaveilLogDebug("[KELO_PERFORMENCE capture] (isFront:%d) seg init time: %lld",
                   handle->isFront ? 1 : 0, LumaveilElapsedMs(start, LumaveilNow()));
  if (handle->segHandle != nullptr) {
    handle->segInited = true;
    return 0;
  }
  LumaveilLogError("librpInit failed!");
  return 2;
}

extern "C" {

int32_t kazLumaveilGetDepthSize(LumaveilHandle* handle, int32_t* width, int32_t* height) {
  if (handle == nullptr || width == nullptr || height == nullptr) {
    LumaveilLogError("invalid parameter!");
    return 3;
  }
  if (!handle->segInited) (void)EnsureSegmentation(handle);
  if (handle->isFront) {
    // The front library's mask has one fixed size, whether or not it started.
    *width = kFrontDepthSide;
    *height = kFrontDepthSide;
    return 0;
  }
  if (!handle->segInited) return 2;
  P2Size size = {0, 0};
  (void)p2_get_output_size(handle->segHandle, &size);
  *width = size.width;
  *height = size.height;
  LumaveilLogDebug("output_size %dx%d", size.width, size.height);
  return 0;
}

int32_t kazLumaveilGetDepth(LumaveilHandle* handle, KAZ_IMAGE* in, int32_t orientation,
                            FaceList* faces, KAZ_IMAGE* depth) {
  if (handle == nullptr || in == nullptr || depth == nullptr) {
    LumaveilLogDebug("invalid parameter!");
    return 3;
  }
  // The segmentation libraries take the photo as it comes, so its record is checked here, before
  // a library starts or a worker reads it.
  if (const int32_t st = CheckPhotoRecord(in)) {
    if (st == 3) LumaveilLogDebug("invalid parameter!");
    return st;
  }
  if (!handle->segInited && EnsureSegmentation(handle) == 2) return 2;
  LumaveilLogDebug("KAZ:Input depth:%p, width=%d, height=%d", static_cast<void*>(depth),
                   depth->width, depth->height);
  LumaveilLogDebug("KAZ:Input imageIn:width=%d, height=%d", in->width, in->height);
  LumaveilLogDebug("KAZ:Input orientation:%d,", orientation);
  // With a light type set the outline worker runs beside the segmentation; it is joined on every
  // return below.
  if (LumaveilLightTypeSet(handle->lightType)) {
    handle->orientation = orientation;
    StartOutlineWorker(handle, in, faces);
  }

  const LumaveilClock start = LumaveilNow();
  int32_t status;
  if (handle->isFront) {
    char text[16];
    snprintf(text, sizeof text, "%d", orientation);
    const int ret = librpSetParam(handle->segHandle, "orientation", text);
    if (ret != 0) {
      LumaveilLogError("%s(%d): librpSetParam(orientation, %s) ret = %d!", LUMAVEIL_SOURCE, 617,
                       text, ret);
      JoinOutlineWorker(handle);
      return ret;
    }
    status = librpCaptureModel(handle->segHandle, in, depth);
    if (status != 0)
      LumaveilLogError("%s(%d): librpCaptureModel ret = %d", LUMAVEIL_SOURCE, 623, status);
  } else {
    status = p2_process(handle->segHandle, in, depth, orientation);
    if (status != 0) LumaveilLogError("%s(%d): p2_process ret = %d", LUMAVEIL_SOURCE, 629, status);
  }
  LumaveilLogDebug("[KELO_PERFORMENCE capture] (isFront:%d) seg process cost time: %lld",
                   handle->isFront ? 1 : 0, LumaveilElapsedMs(start, LumaveilNow()));

  const long long stamp = LumaveilCaptureStamp();
  DumpCaptureStamped("getdepth_depthout_%lld.GRAY", stamp, depth);
  DumpCaptureStamped("getdepth_imagein_%lld.NV21", stamp, in);
  JoinOutlineWorker(handle);
  return status;
}

}  // extern "C"
