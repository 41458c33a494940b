// lumaveil_portrait_light.cpp: kazPortraitLightProcess, the portrait-light call: checks, the
// optional dumps of input and output, the mask copy, per-face outline views over the handle's
// outline store, and one portrait-light handle of the GPU framework for the call.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/device_root.h"
#include "src/lumaveil_internal.h"
#include "src/lumaveil_outline.h"
#include "velmar/portrait_light_capture.h"

namespace {

constexpr const char* kDumpLevelProperty = "camera.kelo.dump.portraitlight";
constexpr const char* kDumpPathProperty = "camera.kelo.dump.portraitlight.path";
constexpr const char* kDumpPathDefault = "/data/vendor/camera";
constexpr size_t kDumpNameBytes = 92;
constexpr size_t kDumpPathBytes = 512;

bool IsPortraitFormat(int32_t format) {
  return format == KAZ_FMT_RGBA || format == KAZ_FMT_NV12 || format == KAZ_FMT_NV21;
}

// A dump folder is taken as the property gives it, but only as an absolute path without a ".."
// component, so that it stays under the host's dump root.
bool DumpFolderUsable(const char* folder) {
  if (folder[0] != '/') return false;
  for (const char* p = folder; *p != '\0';) {
    const char* end = strchr(p, '/');
    const size_t n = end != nullptr ? static_cast<size_t>(end - p) : strlen(p);
    if (n == 2 && p[0] == '.' && p[1] == '.') return false;
    if (end == nullptr) break;
    p = end + 1;
  }
  return true;
}

// The dump folder of the property (default kDumpPathDefault) into folder; false, with an error
// line, when it is refused.
bool DumpFolder(char (&folder)[KAZ_PROP_VALUE_MAX]) {
  GetPropertyOr(kDumpPathProperty, folder, kDumpPathDefault);
  if (DumpFolderUsable(folder)) return true;
  LumaveilLogError("portraitlight dump folder refused: %s", folder);
  return false;
}

// Appends image to the dump file name (n characters as formatted into kDumpNameBytes) under the
// host's dump root. A name that did not fit is refused: a cut name would be another file.
void AppendDump(const KAZ_IMAGE* image, const char* name, int n) {
  char path[kDumpPathBytes];
  if (n < 0 || static_cast<size_t>(n) >= kDumpNameBytes ||
      kazPlatformDevicePath(name, path, sizeof path) < 0) {
    LumaveilLogError("portraitlight dump file name too long!");
    return;
  }
  AppendImageToFile(image, path);
}

// The per-face views of the store: face i's arrays start i slices into the store's flat arrays
// (slices of the store's counts, or 103, 1 and 3 where a count is below 1), with the store's
// counts; all zero without a store or faces. A slice that would end past its array gets no
// pointer.
void BuildOutlineViews(const OutlineStore* store, int32_t n, FaceOutline views[KAZFO_MAX_FACES]) {
  memset(views, 0, sizeof(FaceOutline) * KAZFO_MAX_FACES);
  if (store == nullptr || store->records[0].points == nullptr || n < 1) return;
  const FaceOutline& s = store->records[0];
  const int64_t P = s.iOutlinesNum >= 1 ? s.iOutlinesNum : 103;
  const int64_t A = s.attributeCount >= 1 ? s.attributeCount : 1;
  const int64_t Q = s.poseCount >= 1 ? s.poseCount : 3;
  for (int32_t i = 0; i < n; ++i) {
    FaceOutline& v = views[i];
    if ((i + 1) * P * 2 <= kOutlineStorePoints) v.points = s.points + i * P * 2;
    if (s.attributes != nullptr && (i + 1) * A <= kOutlineStoreAttributes) {
      v.attributes = s.attributes + i * A;
    }
    if (s.pose != nullptr && (i + 1) * Q <= kOutlineStorePose) v.pose = s.pose + i * Q;
    v.iOutlinesNum = s.iOutlinesNum;
    v.attributeCount = s.attributeCount;
    v.poseCount = s.poseCount;
  }
}

}  // namespace

extern "C" {

int32_t kazPortraitLightProcess(LumaveilHandle* handle, KAZ_IMAGE* in, KAZ_IMAGE* mask,
                                KAZ_IMAGE* out, int32_t* orientation, FaceList* faces) {
  if (handle == nullptr || in == nullptr || mask == nullptr || out == nullptr ||
      orientation == nullptr || faces == nullptr) {
    LumaveilLogError("invalid parameter!");
    return 3;
  }
  if (in->width != out->width || in->height != out->height) {
    LumaveilLogError("invalid parameter! imageIn size: %d,%d, imageOut size: %d, %d", in->width,
                     in->height, out->width, out->height);
    return 3;
  }
  if (!IsPortraitFormat(in->format) || !IsPortraitFormat(out->format) ||
      mask->format != KAZ_FMT_GRAY) {
    return 4;
  }
  // The records themselves: sides, planes and strides (the GPU framework reads every row), and
  // a face list that announces faces carries its arrays.
  int32_t check = CheckPhotoRecord(in);
  if (check == 0) check = CheckPhotoRecord(out);
  if (check == 0 && (mask->width < 1 || mask->height < 1 || mask->data[0] == nullptr ||
                     mask->stride[0] < mask->width)) {
    check = 3;
  }
  FaceCopy faceCopy;
  if (check == 0) check = CopyFaces(faces, &faceCopy);
  if (check != 0) {
    if (check == 3) LumaveilLogError("invalid parameter!");
    return check;
  }
  const LumaveilClock start = LumaveilNow();
  const int32_t lightType = handle->lightType;
  if (!LumaveilLightTypeSet(lightType)) {
    LumaveilLogError("invalid light type:%d", lightType);
    return 3;
  }
  const long long stamp = LumaveilCaptureStamp();
  char value[KAZ_PROP_VALUE_MAX];
  GetPropertyOr(kDumpLevelProperty, value, "0");
  const int32_t dumpLevel = atoi(value);
  char folder[KAZ_PROP_VALUE_MAX];
  const bool dump = dumpLevel >= 1 && DumpFolder(folder);
  char name[kDumpNameBytes];
  if (dump) {
    AppendDump(in, name,
               snprintf(name, sizeof name, "%s/%lld_portraitlight_in_%dx%d.nv21", folder, stamp,
                        in->width, in->height));
  }

  // The framework rewrites its mask in place: it gets a copy, never the host's mask. The copy
  // keeps the host's stride, but only each row's width is read: a host's plane may end right
  // after its last row. The padding of the copy is zero.
  KAZ_IMAGE* maskCopy = static_cast<KAZ_IMAGE*>(calloc(1, sizeof(KAZ_IMAGE)));
  const size_t maskStride = static_cast<size_t>(mask->stride[0]);
  const size_t maskRows = static_cast<size_t>(mask->height);
  uint8_t* maskBuffer = static_cast<uint8_t*>(calloc(maskRows, maskStride));
  if (maskCopy == nullptr || maskBuffer == nullptr) {
    free(maskCopy);
    free(maskBuffer);
    LumaveilLogError("out of memory!");
    return 5;
  }
  for (size_t r = 0; r < maskRows; ++r) {
    memcpy(maskBuffer + r * maskStride, mask->data[0] + r * maskStride,
           static_cast<size_t>(mask->width));
  }
  maskCopy->format = mask->format;
  maskCopy->width = mask->width;
  maskCopy->height = mask->height;
  maskCopy->stride[0] = mask->stride[0];
  maskCopy->data[0] = maskBuffer;

  // At most five faces reach the framework, from a copy: the host's list is not changed.
  const int32_t n = faceCopy.count < KAZFO_MAX_FACES ? faceCopy.count : KAZFO_MAX_FACES;
  FaceList local = {faceCopy.rects, n, faceCopy.rolls};
  FaceOutline views[KAZFO_MAX_FACES];
  BuildOutlineViews(handle->outlineStore, n, views);

  handle->portraitLight = portraitLight_capture_Init(lightType, handle->lightParam);
  if (handle->portraitLight == nullptr) LumaveilLogError("portraitlight init failed");
  const int32_t status = portraitLight_capture_Process(handle->portraitLight, in, &local, maskCopy,
                                                       views, out, *orientation);
  if (status != 0) LumaveilLogError("portraitlight process failed,error code :%d", status);
  if (dump) {
    AppendDump(out, name,
               snprintf(name, sizeof name, "%s/%lld_portraitlight_type%d_out_%dx%d.nv21", folder,
                        stamp, lightType, out->width, out->height));
  }
  portraitLight_capture_Release(handle->portraitLight);
  handle->portraitLight = nullptr;
  free(maskBuffer);
  free(maskCopy);
  LumaveilLogDebug("kelo portraitlight capture in bokeh process cost time: %lld ms",
                   LumaveilElapsedMs(start, LumaveilNow()));
  return status;
}

}  // extern "C"
