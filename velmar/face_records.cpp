// face_records.cpp: copy, clear and resize of NativeFace records; ExternalImage buffers.
#include "velmar/face_records.h"

#include <stdlib.h>
#include <string.h>

namespace velmar {

namespace {

// A zero-filled array of n points, or null.
float* newPoints(int32_t n) {
  return static_cast<float*>(calloc(static_cast<size_t>(n) * 2, sizeof(float)));
}

}  // namespace

bool copyNativeFaceEntry(const NativeFaceEntry& src, NativeFaceEntry* dst) {
  if (&src == dst) return true;
  const int32_t n = (src.pOutline != nullptr && src.nOutlineNum > 0) ? src.nOutlineNum : 0;
  if (dst->nOutlineNum < n || (n > 0 && dst->pOutline == nullptr)) {
    float* p = newPoints(n);
    if (p == nullptr) return false;
    free(dst->pOutline);
    dst->pOutline = p;
  }
  if (n > 0) memcpy(dst->pOutline, src.pOutline, static_cast<size_t>(n) * 2 * sizeof(float));
  dst->roll = src.roll;
  dst->xmin = src.xmin;
  dst->xmax = src.xmax;
  dst->ymin = src.ymin;
  dst->ymax = src.ymax;
  dst->nOutlineNum = n;
  return true;
}

bool copyNativeFace(const NativeFace& src, NativeFace* dst) {
  if (&src == dst) return true;
  const int32_t faceNum =
      src.faceNum < 0 ? 0 : (src.faceNum > kVelmarMaxFaces ? kVelmarMaxFaces : src.faceNum);
  dst->faceNum = faceNum;
  dst->imageWidth = src.imageWidth;
  dst->imageHeight = src.imageHeight;
  for (int32_t k = 0; k < kVelmarMaxFaces; ++k) {
    const NativeFaceEntry& s = src.faces[k];
    NativeFaceEntry* d = &dst->faces[k];
    if (k < faceNum) {
      if (!copyNativeFaceEntry(s, d)) return false;
      continue;
    }
    d->roll = s.roll;
    d->xmin = s.xmin;
    d->xmax = s.xmax;
    d->ymin = s.ymin;
    d->ymax = s.ymax;
    if (d->pOutline != nullptr && d->nOutlineNum > 0) {
      memset(d->pOutline, 0, static_cast<size_t>(d->nOutlineNum) * 2 * sizeof(float));
    }
  }
  return true;
}

void clearNativeFace(NativeFace* face) {
  for (NativeFaceEntry& e : face->faces) free(e.pOutline);
  memset(face, 0, sizeof(*face));
}

bool resizeNativeFace(NativeFace* face, int32_t faceNum, int32_t nOutlineNum) {
  if (faceNum < 0) faceNum = 0;
  if (faceNum > kVelmarMaxFaces) faceNum = kVelmarMaxFaces;
  if (nOutlineNum < 0) nOutlineNum = 0;
  face->faceNum = faceNum;
  for (int32_t k = 0; k < faceNum; ++k) {
    NativeFaceEntry& e = face->faces[k];
    if (e.nOutlineNum >= nOutlineNum && e.pOutline != nullptr) continue;
    float* p = newPoints(nOutlineNum);
    if (p == nullptr) return false;
    free(e.pOutline);
    e.pOutline = p;
    e.nOutlineNum = nOutlineNum;
  }
  return true;
}

bool nativeFaceHasPoints(const NativeFace& face, int32_t k, int32_t minPoints) {
  if (k < 0 || k >= face.faceNum || k >= kVelmarMaxFaces) return false;
  const NativeFaceEntry& e = face.faces[k];
  return e.pOutline != nullptr && e.nOutlineNum >= minPoints;
}

bool allocExternalImage(ExternalImage* img, int32_t width, int32_t height, int32_t stride) {
  releaseExternalImage(img);
  memset(img, 0, sizeof(*img));
  if (width < 1 || height < 1 || stride < width) return false;
  uint8_t* p = static_cast<uint8_t*>(calloc(static_cast<size_t>(stride) * height, 1));
  if (p == nullptr) return false;
  img->nWidth = width;
  img->nHeight = height;
  img->nStride = stride;
  img->pData = p;
  img->bOwns = 1;
  return true;
}

void releaseExternalImage(ExternalImage* img) {
  if (img == nullptr || !img->bOwns) return;
  free(img->pData);
  memset(img, 0, sizeof(*img));
}

ExternalImage externalImageView(uint8_t* data, int32_t width, int32_t height, int32_t stride) {
  ExternalImage img = {};
  img.nWidth = width;
  img.nHeight = height;
  img.nStride = stride;
  img.bReady = 1;
  img.pData = data;
  img.bOwns = 0;
  return img;
}

}  // namespace velmar
