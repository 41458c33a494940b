// image_views.h: KAZ_IMAGE records built over existing bytes, for the image-library calls of the
// framework's CPU side: one plane (format 9 grey, or 41 for an interleaved chroma plane whose
// width counts pairs), and the three stacked planes of a YUV 4:4:4 slot (format 19).
#ifndef KAZ_VELMAR_IMAGE_VIEWS_H
#define KAZ_VELMAR_IMAGE_VIEWS_H

#include <stddef.h>
#include <stdint.h>

#include "kaz_luma_veil.h"
#include "velmar/face_records.h"

namespace velmar {

// Format code of one plane of two 8-bit channels (width in pairs, stride in bytes).
constexpr int32_t kFormatPairPlane = 41;

inline KAZ_IMAGE planeView(const uint8_t* data, int32_t format, int32_t width, int32_t height,
                           int32_t stride) {
  KAZ_IMAGE v = {};
  v.format = format;
  v.width = width;
  v.height = height;
  v.data[0] = const_cast<uint8_t*>(data);
  v.stride[0] = stride;
  return v;
}

inline KAZ_IMAGE greyView(const ExternalImage& img) {
  return planeView(img.pData, KAZ_FMT_GRAY, img.nWidth, img.nHeight, img.nStride);
}

// Planes Y, U, V of w x h bytes each, one after the other from data.
inline KAZ_IMAGE stackedYUV444View(uint8_t* data, int32_t w, int32_t h) {
  KAZ_IMAGE v = {};
  v.format = 19;
  v.width = w;
  v.height = h;
  for (int32_t i = 0; i < 3; ++i) {
    v.data[i] = data + static_cast<size_t>(i) * w * h;
    v.stride[i] = w;
  }
  return v;
}

}  // namespace velmar

#endif
