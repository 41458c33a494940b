// plane_image.h: KAZ_IMAGE records over page-guarded planes for the image-library tests. Each plane
// ends exactly at the last byte of its last row, so a read or write past the image faults at once.
#ifndef KAZ_TESTS_IMGPROC_PLANE_IMAGE_H
#define KAZ_TESTS_IMGPROC_PLANE_IMAGE_H

#include <stdint.h>
#include <string.h>

#include <memory>
#include <random>
#include <vector>

#include "kaz_luma_veil.h"
#include "tests/util/guard_buffer.h"

namespace kaztest {

class PlaneImage {
 public:
  // Planes laid out for format with rows pad bytes longer than the pixels need, filled with fill.
  PlaneImage(int32_t format, int32_t width, int32_t height, int32_t pad = 0, uint8_t fill = 0) {
    memset(&img_, 0, sizeof(img_));
    img_.format = format;
    img_.width = width;
    img_.height = height;
    const int32_t hw = (width + 1) / 2, hh = (height + 1) / 2;
    switch (format) {
      case 1: case 2: case 33: AddPlane(3 * width, height, pad, fill); break;
      case 4: case 6: case 7: AddPlane(4 * width, height, pad, fill); break;
      case 9: AddPlane(width, height, pad, fill); break;
      case 17: case 18:
        AddPlane(width, height, pad, fill);
        AddPlane(2 * hw, hh, pad, fill);
        break;
      case 8: case 20:
        AddPlane(width, height, pad, fill);
        AddPlane(hw, hh, pad, fill);
        AddPlane(hw, hh, pad, fill);
        break;
      case 19: case 34: case 35:
        for (int p = 0; p < 3; ++p) AddPlane(width, height, pad, fill);
        break;
      case 21: case 23: case 25: AddPlane(4 * width, height, pad, fill); break;
      case 22: case 24: case 41: AddPlane(2 * width, height, pad, fill); break;
      case 26: AddPlane(8 * width, height, pad, fill); break;
      default: break;
    }
  }

  KAZ_IMAGE* img() { return &img_; }
  const KAZ_IMAGE* img() const { return &img_; }
  int planes() const { return planes_; }
  int32_t rowBytes(int p) const { return rowBytes_[p]; }
  int32_t rows(int p) const { return rows_[p]; }
  uint8_t* row(int p, int y) { return img_.data[p] + static_cast<int64_t>(y) * img_.stride[p]; }
  const uint8_t* row(int p, int y) const {
    return img_.data[p] + static_cast<int64_t>(y) * img_.stride[p];
  }

  void Randomize(uint32_t seed) {
    std::mt19937 rng(seed);
    for (int p = 0; p < planes_; ++p)
      for (int y = 0; y < rows_[p]; ++y)
        for (int x = 0; x < rowBytes_[p]; ++x) row(p, y)[x] = static_cast<uint8_t>(rng());
  }

  // The pixel bytes of every plane, row after row (stride gaps excluded).
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> v;
    for (int p = 0; p < planes_; ++p)
      for (int32_t y = 0; y < rows_[p]; ++y) v.insert(v.end(), row(p, y), row(p, y) + rowBytes_[p]);
    return v;
  }

  // Bytes of pixel rows only (stride gaps excluded) compare equal.
  bool RowEquals(int p, int y, const PlaneImage& o) const {
    return memcmp(row(p, y), o.row(p, y), static_cast<size_t>(rowBytes_[p])) == 0;
  }
  bool RowAll(int p, int y, uint8_t v) const {
    for (int x = 0; x < rowBytes_[p]; ++x)
      if (row(p, y)[x] != v) return false;
    return true;
  }

 private:
  void AddPlane(int32_t rowBytes, int32_t rows, int32_t pad, uint8_t fill) {
    const int p = planes_++;
    rowBytes_[p] = rowBytes;
    rows_[p] = rows;
    const int32_t stride = rowBytes + pad;
    const size_t bytes = rows > 0 ? static_cast<size_t>(stride) * (rows - 1) + rowBytes : 1;
    buf_[p].reset(new GuardBuffer(bytes > 0 ? bytes : 1, fill));
    img_.data[p] = buf_[p]->data();
    img_.stride[p] = stride;
  }

  KAZ_IMAGE img_;
  int planes_ = 0;
  int32_t rowBytes_[4] = {0, 0, 0, 0};
  int32_t rows_[4] = {0, 0, 0, 0};
  std::unique_ptr<GuardBuffer> buf_[4];
};

}  // namespace kaztest

#endif
