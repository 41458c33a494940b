// padded_plane.h: an image plane whose rows are longer than the image, as hosts hand them, for
// tests that the padding after each row is neither read nor written.
#ifndef KAZ_TESTS_UTIL_PADDED_PLANE_H
#define KAZ_TESTS_UTIL_PADDED_PLANE_H

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kaz_luma_veil.h"
#include "tests/util/guard_buffer.h"

namespace kaztest {

// rows rows of width bytes at a stride.
struct PaddedPlane {
  std::vector<uint8_t> bytes;
  int32_t width = 0, rows = 0, stride = 0;

  // The compact rows (width bytes apart) with padding bytes that vary along and across rows, so
  // that a row read from the wrong place shows in a result.
  PaddedPlane(const uint8_t* compact, int32_t w, int32_t n, int32_t s)
      : bytes(static_cast<size_t>(s) * n), width(w), rows(n), stride(s) {
    for (int32_t r = 0; r < n; ++r)
      for (int32_t x = 0; x < s; ++x)
        bytes[static_cast<size_t>(r) * s + x] =
            x < w ? compact[static_cast<size_t>(r) * w + x] : static_cast<uint8_t>(r * 29 + x * 11);
  }
  // Every byte, padding included, set to fill.
  PaddedPlane(uint8_t fill, int32_t w, int32_t n, int32_t s)
      : bytes(static_cast<size_t>(s) * n, fill), width(w), rows(n), stride(s) {}

  uint8_t* data() { return bytes.data(); }
  // The rows without their padding.
  std::vector<uint8_t> compact() const {
    std::vector<uint8_t> v;
    for (int32_t r = 0; r < rows; ++r) {
      const uint8_t* p = &bytes[static_cast<size_t>(r) * stride];
      v.insert(v.end(), p, p + width);
    }
    return v;
  }
  bool paddingIs(uint8_t value) const {
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t x = width; x < stride; ++x)
        if (bytes[static_cast<size_t>(r) * stride + x] != value) return false;
    return true;
  }
};

// A record over planes of its own (one for a grey mask, two for 4:2:0 with interleaved chroma).
struct PaddedImage {
  std::vector<PaddedPlane> planes;
  KAZ_IMAGE rec = {};
  PaddedImage(int32_t format, int32_t w, int32_t h, std::vector<PaddedPlane> p)
      : planes(std::move(p)) {
    rec.format = format;
    rec.width = w;
    rec.height = h;
    for (size_t i = 0; i < planes.size() && i < 4; ++i) {
      rec.data[i] = planes[i].data();
      rec.stride[i] = planes[i].stride;
    }
  }
  PaddedImage(const PaddedImage&) = delete;  // the record points into its own planes
  PaddedImage& operator=(const PaddedImage&) = delete;
  KAZ_IMAGE* get() { return &rec; }
};

// A copy of a record whose every plane lies in a block that ends right after its last row's
// width with an inaccessible page behind it, as a host may allocate a padded plane: a read or a
// write past the last row faults at once.
struct TightImage {
  std::vector<std::unique_ptr<GuardBuffer>> blocks;
  KAZ_IMAGE rec = {};
  explicit TightImage(const PaddedImage& from) : rec(from.rec) {
    for (size_t i = 0; i < from.planes.size() && i < 4; ++i) {
      const PaddedPlane& p = from.planes[i];
      const size_t n = static_cast<size_t>(p.rows - 1) * p.stride + p.width;
      blocks.push_back(std::make_unique<GuardBuffer>(n));
      memcpy(blocks.back()->data(), p.bytes.data(), n);
      rec.data[i] = blocks.back()->data();
    }
  }
  // Every block's bytes into to's planes, whose last rows keep their padding.
  void CopyTo(PaddedImage* to) const {
    for (size_t i = 0; i < blocks.size() && i < to->planes.size(); ++i)
      memcpy(to->planes[i].data(), blocks[i]->data(), blocks[i]->size());
  }
  KAZ_IMAGE* get() { return &rec; }
};

// "" when both byte sequences are equal, else how many bytes differ and by how much at most.
inline std::string Differences(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
  if (got.size() != want.size()) return "sizes differ";
  size_t n = 0;
  int worst = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    n += got[i] != want[i];
    worst = std::max(worst, abs(got[i] - want[i]));
  }
  if (n == 0) return "";
  return std::to_string(n) + " bytes differ, by up to " + std::to_string(worst);
}

}  // namespace kaztest

#endif
