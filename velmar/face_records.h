// face_records.h: the CPU records of the GPU framework: NativeFace (up to five faces in
// coordinates normalised to the image, each with an owned outline array) and ExternalImage (an
// 8-bit image that may own its bytes), with their copy, clear, allocate and release operations.
#ifndef KAZ_VELMAR_FACE_RECORDS_H
#define KAZ_VELMAR_FACE_RECORDS_H

#include <stdint.h>

#include "velmar/types.h"

namespace velmar {

struct NativeFaceEntry {
  int32_t roll;  // degrees
  float xmin, xmax, ymin, ymax;  // normalised to 0..1
  float* pOutline;      // nOutlineNum (x, y) pairs, normalised; owned
  int32_t nOutlineNum;  // points held, also the capacity of pOutline
};

struct NativeFace {
  int32_t faceNum;  // 0..5
  float imageWidth, imageHeight;  // the image the coordinates were normalised against
  NativeFaceEntry faces[kVelmarMaxFaces];
};

// src's points, roll, rectangle and count into dst; dst's array is replaced by a larger one when
// it holds fewer than src's points. False (dst unchanged) when that array cannot be had.
bool copyNativeFaceEntry(const NativeFaceEntry& src, NativeFaceEntry* dst);
// faceNum, image size and the five entries of src into dst, which keeps its own arrays (grown
// where too small); entries from src->faceNum on keep dst's arrays and count, zero-filled. False
// when an array cannot be grown (that entry and the ones after it are then left as they were).
bool copyNativeFace(const NativeFace& src, NativeFace* dst);
// Frees the five arrays and zeroes every field.
void clearNativeFace(NativeFace* face);
// faceNum = min(faceNum, 5); the first faceNum entries get zero-filled arrays of nOutlineNum
// points where theirs are smaller. False when an array cannot be had.
bool resizeNativeFace(NativeFace* face, int32_t faceNum, int32_t nOutlineNum);
// True when entry k of face lies below faceNum and holds at least minPoints points.
bool nativeFaceHasPoints(const NativeFace& face, int32_t k, int32_t minPoints);

struct ExternalImage {
  int32_t nWidth;
  int32_t nHeight;
  int32_t nStride;  // bytes per row
  uint8_t bReady;
  uint8_t* pData;
  uint8_t bOwns;  // pData is freed by releaseExternalImage
};

// Releases what img owns, then gives it a zero-filled owned buffer of stride x height bytes.
// False (img released, empty) for sides below 1, a stride below the width or no memory.
bool allocExternalImage(ExternalImage* img, int32_t width, int32_t height, int32_t stride);
// Only when img owns its bytes: frees them and zeroes the record. A view is left unchanged.
void releaseExternalImage(ExternalImage* img);
// A non-owning, ready view over data.
ExternalImage externalImageView(uint8_t* data, int32_t width, int32_t height, int32_t stride);

}  // namespace velmar

#endif
