// effects_internal.h: what the back-camera mask effects (feather, single colour, mask refinement)
// share: normalised face copies, images freed on every path, record checks and the pull of a
// value toward a target by a weight.
#ifndef KAZ_REFOCUS_EFFECTS_INTERNAL_H
#define KAZ_REFOCUS_EFFECTS_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include "base/simd.h"
#include "kaz_luma_veil.h"

namespace effects {

// The caller's face arrays copied and normalised against a photo's sides (NormalizeFaces).
class FaceCopies {
 public:
  FaceCopies() = default;
  FaceCopies(const FaceCopies&) = delete;
  FaceCopies& operator=(const FaceCopies&) = delete;
  ~FaceCopies();

  // 0 (nothing to copy when faceCount < 1); 3 for a missing array; 5 when a copy cannot be had.
  int32_t Make(int32_t faceCount, const int32_t* rolls, const KAZ_RECT* rects, int32_t width,
               int32_t height);

  int32_t count = 0;
  int32_t* rolls = nullptr;
  KAZ_RECT* rects = nullptr;
};

// A record from kazImageCreate (or still empty), freed when it goes out of scope.
struct OwnedImage {
  KAZ_IMAGE img{};
  OwnedImage() = default;
  explicit OwnedImage(const KAZ_IMAGE& created) : img(created) {}
  OwnedImage(const OwnedImage&) = delete;
  OwnedImage& operator=(const OwnedImage&) = delete;
  ~OwnedImage();
  bool ok() const { return img.data[0] != nullptr; }
};

// True when the record of format 7, 9, 17, 18 or 20 has sides of at least 1, every plane of its
// layout, and strides that hold a row of each plane (any other format: false).
bool PlanesValid(const KAZ_IMAGE& img);

// True when a side of either image is odd.
bool AnyOddSide(const KAZ_IMAGE& a, const KAZ_IMAGE& b);
// The photo effects' record check once formats have passed: 3 when in and out differ in size or
// a record lacks its planes, else 0.
int32_t CheckPhotoRecords(const KAZ_IMAGE& out, const KAZ_IMAGE& in, const KAZ_IMAGE& mask);

// Row y of a plane.
inline uint8_t* Row(uint8_t* plane, int32_t stride, int32_t y) {
  return plane + static_cast<ptrdiff_t>(y) * stride;
}

// ((255 - m) v + m target + 128) / 255: v pulled toward target by weight m.
inline uint8_t Pull(uint8_t v, uint8_t m, uint8_t target) {
  return static_cast<uint8_t>(((255 - m) * v + m * target + 128) / 255);
}

// x / 255 per lane for x <= 65534, as (x + (x >> 8) + 1) >> 8.
inline uint8x8_t Div255U16(uint16x8_t x) {
  return vaddhn_u16(vsraq_n_u16(x, x, 8), vdupq_n_u16(1));
}

// Pull per lane; the sum stays below 255 x 255 + 129.
inline uint8x8_t Pull8(uint8x8_t v, uint8x8_t m, uint8x8_t target) {
  uint16x8_t t = vmull_u8(vsub_u8(vdup_n_u8(255), m), v);
  t = vmlal_u8(t, m, target);
  return Div255U16(vaddq_u16(t, vdupq_n_u16(128)));
}

inline uint8x16_t Pull16(uint8x16_t v, uint8x16_t m, uint8x8_t target) {
  return vcombine_u8(Pull8(vget_low_u8(v), vget_low_u8(m), target),
                     Pull8(vget_high_u8(v), vget_high_u8(m), target));
}

}  // namespace effects

#endif
