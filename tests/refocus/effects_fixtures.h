// effects_fixtures.h: photo and mask records for the tests of the back-camera mask effects:
// planes filled by a function of (plane, x, y), the pixel bytes of an image without its stride
// gaps, and a check that the gaps were left alone.
#ifndef KAZ_TESTS_REFOCUS_EFFECTS_FIXTURES_H
#define KAZ_TESTS_REFOCUS_EFFECTS_FIXTURES_H

#include <stdint.h>

#include <vector>

#include "tests/imgproc/plane_image.h"

namespace fx {

using kaztest::PlaneImage;

// f(plane, x, y) -> byte for every pixel byte of every plane (x counts bytes of the row).
template <class F>
void FillPlanes(PlaneImage& img, F f) {
  for (int p = 0; p < img.planes(); ++p)
    for (int y = 0; y < img.rows(p); ++y)
      for (int x = 0; x < img.rowBytes(p); ++x) img.row(p, y)[x] = static_cast<uint8_t>(f(p, x, y));
}

inline void FillConstant(PlaneImage& img, uint8_t luma, uint8_t chroma) {
  FillPlanes(img, [&](int p, int, int) { return p == 0 ? luma : chroma; });
}

// A busy photo: every byte differs from its neighbours.
inline void FillBusy(PlaneImage& img, uint32_t seed) {
  FillPlanes(img, [&](int p, int x, int y) {
    return (x * 37 + y * 11 + p * 71 + static_cast<int>(seed) * 13 + ((x * y) >> 3)) & 0xFF;
  });
}

// Pixel bytes plane by plane, row by row, without the stride gaps.
inline std::vector<uint8_t> Pixels(const PlaneImage& img) {
  std::vector<uint8_t> v;
  for (int p = 0; p < img.planes(); ++p)
    for (int y = 0; y < img.rows(p); ++y)
      v.insert(v.end(), img.row(p, y), img.row(p, y) + img.rowBytes(p));
  return v;
}

// Every byte between a row's end and the next row's start still holds v.
inline bool GapsAre(const PlaneImage& img, uint8_t v) {
  for (int p = 0; p < img.planes(); ++p) {
    const int gap = img.img()->stride[p] - img.rowBytes(p);
    for (int y = 0; y + 1 < img.rows(p); ++y)
      for (int x = 0; x < gap; ++x)
        if (img.row(p, y)[img.rowBytes(p) + x] != v) return false;
  }
  return true;
}

}  // namespace fx

#endif
