// integrated_handle.cpp: the portrait-light handle and its image routines.
#include "velmar/integrated_handle.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "platform/segfront/kaz_segfront.h"
#include "velmar/log.h"

namespace velmar {

namespace {

// Grows *array to hold n elements of size bytes when n exceeds *capacity; false when it cannot.
bool growArray(void** array, int32_t* capacity, int32_t n, size_t size) {
  if (n <= *capacity && (*array != nullptr || n == 0)) return true;
  void* p = malloc(static_cast<size_t>(n) * size);
  if (p == nullptr) return false;
  free(*array);
  *array = p;
  return true;
}

// Copies count elements from src into the owned array of dst (its count also its capacity); a
// missing source or a count below 1 copies nothing and leaves the count 0. False, the count 0,
// when the array cannot grow.
template <typename T>
bool copyCounted(T** dst, int32_t* dstCount, const T* src, int32_t count) {
  const int32_t n = src != nullptr && count > 0 ? count : 0;
  void* array = *dst;
  if (!growArray(&array, dstCount, n, sizeof(T))) {
    *dstCount = 0;
    return false;
  }
  *dst = static_cast<T*>(array);
  if (n > 0) memcpy(*dst, src, static_cast<size_t>(n) * sizeof(T));
  *dstCount = n;
  return true;
}

// False when an array of the copy cannot grow.
bool copyOutline(VelmarFaceOutline* dst, const FaceOutline& src) {
  dst->status = src.status;
  // Points are (x, y) pairs: two int32 per counted point.
  const int32_t np = src.points != nullptr && src.iOutlinesNum > 0 ? src.iOutlinesNum : 0;
  void* points = dst->pOutlines;
  int32_t pairs = dst->iOutlinesNum;
  bool ok = growArray(&points, &pairs, np, 2 * sizeof(int32_t));
  if (ok) {
    dst->pOutlines = static_cast<int32_t*>(points);
    if (np > 0) memcpy(dst->pOutlines, src.points, static_cast<size_t>(np) * 2 * sizeof(int32_t));
    dst->iOutlinesNum = np;
  } else {
    dst->iOutlinesNum = 0;
  }
  ok = copyCounted(&dst->pAttributes, &dst->iAttributesNum, src.attributes, src.attributeCount) &&
       ok;
  return copyCounted(&dst->pPose, &dst->iPoseNum, src.pose, src.poseCount) && ok;
}

void freeOutline(VelmarFaceOutline* o) {
  free(o->pOutlines);
  free(o->pAttributes);
  free(o->pPose);
  *o = VelmarFaceOutline{};
}

// Copies rows rows of rowBytes bytes of one plane from src into dst, each at its own stride.
// Nothing past the last row's bytes is read or written, nor the destination's padding between
// rows: a host's plane may end right after its last row, and its padding is its own. A stride
// below the row's bytes bounds what a row takes.
void copyPlane(uint8_t* dst, int32_t dstStride, const uint8_t* src, int32_t srcStride,
               int64_t rowBytes, int64_t rows) {
  if (rows < 1 || rowBytes < 1) return;
  const int64_t n = std::min<int64_t>(rowBytes, std::min(dstStride, srcStride));
  if (n == dstStride && n == srcStride) {
    memcpy(dst, src, static_cast<size_t>(rows * n));  // rows without padding: one block
    return;
  }
  for (int64_t r = 0; r < rows; ++r) {
    memcpy(dst + r * dstStride, src + r * srcStride, static_cast<size_t>(n));
  }
}

}  // namespace

int32_t snapOrientation(int32_t orientation) {
  const double o = orientation;
  if (fabs(o) <= 45.0 || fabs(o - 360.0) <= 45.0) return 0;
  if (fabs(o - 90.0) <= 45.0) return 90;
  if (fabs(o - 180.0) <= 45.0) return 180;
  if (fabs(o - 270.0) <= 45.0) return 270;
  return orientation;
}

bool rewriteBodyMask(KAZ_IMAGE* mask) {
  if (mask == nullptr || mask->data[0] == nullptr || mask->height < 1 || mask->stride[0] < 1) {
    return false;
  }
  uint8_t* p = mask->data[0];
  const size_t n = static_cast<size_t>(mask->height) * static_cast<size_t>(mask->stride[0]);
  for (size_t i = 0; i < n; ++i) {
    const int32_t b = p[i];
    p[i] = static_cast<uint8_t>(b < 128 ? 255 : 510 - 2 * b);
  }
  return true;
}

int32_t copyImage(KAZ_IMAGE* dst, const KAZ_IMAGE* src) {
  if (dst == nullptr || src == nullptr) return 3;
  int32_t planes;
  int64_t pixelBytes = 1;  // of the first plane
  int64_t chromaBlockBytes = 0;  // 4:2:0: a chroma plane's bytes per 2 x 2 block (0: none)
  switch (src->format) {
    case 1: case 2: planes = 1; pixelBytes = 3; break;
    case 4: case 6: case 7: planes = 1; pixelBytes = 4; break;
    case 9: planes = 1; break;
    case 19: planes = 3; break;  // three full planes
    case 17: case 18: planes = 2; chromaBlockBytes = 2; break;  // interleaved V, U or U, V
    case 8: case 20: planes = 3; chromaBlockBytes = 1; break;
    default: return 4;
  }
  if (dst->format != src->format) return 4;
  for (int32_t i = 0; i < planes; ++i) {
    if (src->data[i] == nullptr || dst->data[i] == nullptr || src->stride[i] < 1 ||
        dst->stride[i] < 1) {
      return 3;
    }
  }
  // The exported caller checks equal sizes; a smaller image bounds the rows and columns copied.
  const int64_t w = std::max<int64_t>(0, std::min(src->width, dst->width));
  const int64_t h = std::max<int64_t>(0, std::min(src->height, dst->height));
  for (int32_t i = 0; i < planes; ++i) {
    const bool chroma = i > 0 && chromaBlockBytes > 0;
    const int64_t rowBytes = chroma ? chromaBlockBytes * ((w + 1) / 2) : w * pixelBytes;
    copyPlane(dst->data[i], dst->stride[i], src->data[i], src->stride[i], rowBytes,
              chroma ? (h + 1) / 2 : h);
  }
  return 0;
}

int32_t allocImagePlanes(KAZ_IMAGE* dst, const KAZ_IMAGE* tmpl) {
  *dst = KAZ_IMAGE{};
  dst->format = tmpl->format;
  dst->width = tmpl->width;
  dst->height = tmpl->height;
  for (int32_t i = 0; i < 4; ++i) dst->stride[i] = tmpl->stride[i];
  const int64_t h = tmpl->height > 0 ? tmpl->height : 0;
  int64_t sizes[3] = {};
  switch (tmpl->format) {
    case 8: case 20:
      sizes[0] = int64_t{tmpl->stride[0]} * h;
      sizes[1] = int64_t{tmpl->stride[1]} * h / 2;
      sizes[2] = int64_t{tmpl->stride[2]} * h / 2;
      break;
    case 9: sizes[0] = int64_t{tmpl->stride[0]} * h; break;
    case 17: case 18:
      sizes[0] = int64_t{tmpl->stride[0]} * h;
      sizes[1] = int64_t{tmpl->stride[1]} * h / 2;
      break;
    default: return 0;
  }
  int64_t total = 0;
  for (int64_t s : sizes) {
    if (s < 0) return 5;
    total += s;
  }
  uint8_t* block = total > 0 ? static_cast<uint8_t*>(malloc(static_cast<size_t>(total))) : nullptr;
  if (block == nullptr) {
    *dst = KAZ_IMAGE{};
    return 5;
  }
  int64_t at = 0;
  for (int32_t i = 0; i < 3; ++i) {
    if (sizes[i] == 0 && i > 0) continue;
    dst->data[i] = block + at;
    at += sizes[i];
  }
  return 0;
}

void freeImagePlanes(KAZ_IMAGE* img) {
  if (img == nullptr) return;
  free(img->data[0]);
  *img = KAZ_IMAGE{};
}

}  // namespace velmar

using velmar::VelmarFilterInterface;

IntegratedHandle::IntegratedHandle() { VelmarFilterInterface::setLogLevel(4); }

IntegratedHandle::~IntegratedHandle() { release(); }

int32_t IntegratedHandle::init(int32_t type, int32_t param) {
  release();
  inited = 1;
  const int32_t r = adapter.init(type);
  if (r != 0) VELMAR_LOGE("Fail to VelmarFilterInterface::init(), errorcode = %d\n", r);
  filterType = type;
  if (param == 1) adapter.setMemShareOutput(0);
  return r;
}

int32_t IntegratedHandle::process(const KAZ_IMAGE* in, const FaceList* faceList,
                                  KAZ_IMAGE* bodyMask, const FaceOutline* outlineRecords,
                                  KAZ_IMAGE* out, int32_t orientation) {
  const int32_t snapped = velmar::snapOrientation(orientation);
  if (bodyMask != nullptr && velmar::rewriteBodyMask(bodyMask)) {
    adapter.setExternalData(bodyMask->data[0], bodyMask->width, bodyMask->height,
                            bodyMask->stride[0], velmar::VELMAR_EXTERNAL_PORTRAIT_MASK);
  }
  // A missing face list is a list without faces.
  const int32_t count = faceList != nullptr ? faceList->count : 0;
  const int32_t n = count < 0 ? 0 : (count > KAZFO_MAX_FACES ? KAZFO_MAX_FACES : count);
  // A face whose copy finds no memory would be relit as a face without its outline.
  if (outlineRecords != nullptr) {
    for (int32_t k = 0; k < n; ++k) {
      if (!velmar::copyOutline(&outlines[k], outlineRecords[k])) return 5;
    }
  }
  const int32_t w = in != nullptr ? in->width : 0, h = in != nullptr ? in->height : 0;
  adapter.setFaceOutlines(outlines, static_cast<uint32_t>(count), w, h);
  adapter.setParameter(velmar::VELMAR_PARAM_KEY_ORIENTATION, &snapped);
  const bool haveRects = faceList != nullptr && faceList->rects != nullptr;
  for (int32_t k = 0; k < n && haveRects; ++k) {
    faces[k].rect = faceList->rects[k];
    faces[k].roll = faceList->rolls != nullptr ? faceList->rolls[k] : 0;
  }
  adapter.setFaceRect(faces, haveRects ? count : 0, w, h);
  return adapter.process(in, out, snapped);
}

void IntegratedHandle::release() {
  if (!inited) return;
  adapter.release();
  kazfoUninit(&outlineEngine);
  if (faceDetector != nullptr) {
    keloFDUninit(faceDetector);
    keloFDDestroy(&faceDetector);
  }
  if (segHandle != nullptr) librpRelease(segHandle);
  segHandle = nullptr;
  free(detectImage.data[0]);
  detectImage = KAZ_IMAGE{};
  for (velmar::VelmarFaceOutline& o : outlines) velmar::freeOutline(&o);
  detectorFaces = FaceList{};
  memset(detectorRects, 0, sizeof(detectorRects));
  memset(detectorRolls, 0, sizeof(detectorRolls));
  memset(detectorRecords, 0, sizeof(detectorRecords));
  memset(faces, 0, sizeof(faces));
  inited = 0;
}

int32_t IntegratedHandle::setParameter(int32_t key, const void* value) {
  return adapter.setParameter(key, value);
}

int32_t IntegratedHandle::getParameter(int32_t key, void* value) {
  return adapter.getParameter(key, value);
}

bool IntegratedHandle::prepareDetectImage() {
  if (detectImage.data[0] != nullptr && detectImage.width == 512 && detectImage.height == 512 &&
      detectImage.format == KAZ_FMT_GRAY) {
    return true;
  }
  free(detectImage.data[0]);
  detectImage = KAZ_IMAGE{};
  uint8_t* bytes = static_cast<uint8_t*>(malloc(512 * 512));
  if (bytes == nullptr) return false;
  detectImage.format = KAZ_FMT_GRAY;
  detectImage.width = detectImage.height = 512;
  detectImage.stride[0] = 512;
  detectImage.data[0] = bytes;
  return true;
}

int32_t IntegratedHandle::detectFaces(const KAZ_IMAGE* image, int32_t* orientation,
                                      velmar::DetectedFace* detected,
                                      velmar::VelmarFaceOutline* outlinesOut,
                                      int32_t* faceCount) {
  if (image == nullptr || orientation == nullptr || detected == nullptr ||
      outlinesOut == nullptr || faceCount == nullptr) {
    return 3;
  }
  int32_t found = 0;
  const int32_t r = keloFDProcess(&faceDetector, image, detectorRecords, KAZFO_MAX_FACES, &found);
  if (r != 0) {
    VELMAR_LOGI("Fail to keloFDProcess(), errorcode = %d \n", r);
    return r;
  }
  if (found == 0) {
    VELMAR_LOGI("End keloFDProcess(), face number = %d \n", found);
    *faceCount = 0;
    return 0;
  }
  const int32_t n = found > KAZFO_MAX_FACES ? KAZFO_MAX_FACES : found;
  for (int32_t k = 0; k < n; ++k) {
    KeloFDFace& f = detectorRecords[k];
    if (*orientation == -1) {
      *orientation = f.roll;
    } else {
      f.roll = *orientation;
    }
    static_assert(sizeof(velmar::DetectedFace) == sizeof(KeloFDFace), "one face record layout");
    memcpy(&detected[k], &f, sizeof(f));
    detectorRects[k] = f.rect;
    detectorRolls[k] = f.roll;
  }
  detectorFaces = FaceList{detectorRects, n, detectorRolls};
  if (outlineEngine == nullptr) {
    OutlineInitParams params = {0, 0, 3, 0, 0, 1};
    outlineEngine = kazfoInit(&params);
  }
  FaceOutline* results[KAZFO_MAX_FACES] = {};
  const int32_t o = kazfoDetectOutline(outlineEngine, image, &detectorFaces, results);
  if (o != 0) {
    VELMAR_LOGE("Fail to kazfoDetectOutline(), errorcode = %d \n", o);
    *faceCount = 0;
    return 0;
  }
  for (int32_t k = 0; k < n; ++k) {
    if (results[k] == nullptr) continue;
    velmar::copyOutline(&outlinesOut[k], *results[k]);
    velmar::VelmarFaceOutline& v = outlinesOut[k];
    if (v.iOutlinesNum >= 103) {
      int32_t* p = v.pOutlines;
      p[2 * 101] = static_cast<int32_t>((p[2 * 24] + p[2 * 29]) * 0.5);
      p[2 * 101 + 1] = static_cast<int32_t>((p[2 * 24 + 1] + p[2 * 29 + 1]) * 0.5);
      p[2 * 102] = static_cast<int32_t>((p[2 * 66] + p[2 * 71]) * 0.5);
      p[2 * 102 + 1] = static_cast<int32_t>((p[2 * 66 + 1] + p[2 * 71 + 1]) * 0.5);
    } else {
      VELMAR_LOGE("iOutlinesNum < 103!");
    }
  }
  *faceCount = n;
  return 0;
}
