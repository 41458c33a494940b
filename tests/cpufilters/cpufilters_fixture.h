// cpufilters_fixture.h: small helpers for the toolkit's tests: seeded planes in Mat records and
// byte buffers, and a first-mismatch report for two planes.
#ifndef KAZ_TESTS_CPUFILTERS_FIXTURE_H
#define KAZ_TESTS_CPUFILTERS_FIXTURE_H

#include <gtest/gtest.h>
#include <stdint.h>

#include <random>
#include <string>
#include <vector>

#include "cpufilters/mat.h"

namespace kaztest {

// A plane of width x height bytes with stride = width + pad, in a vector (exact size: the last
// row ends at the vector's end).
struct BytePlane {
  int32_t width = 0, height = 0, stride = 0;
  std::vector<uint8_t> bytes;
  BytePlane(int32_t w, int32_t h, int32_t pad = 0, uint8_t fill = 0)
      : width(w), height(h), stride(w + pad), bytes(static_cast<size_t>(w + pad) * h, fill) {}
  uint8_t* row(int32_t y) { return bytes.data() + static_cast<size_t>(y) * stride; }
  const uint8_t* row(int32_t y) const { return bytes.data() + static_cast<size_t>(y) * stride; }
  uint8_t& at(int32_t y, int32_t x) { return row(y)[x]; }
  uint8_t at(int32_t y, int32_t x) const { return row(y)[x]; }
};

inline void FillRandom(uint8_t* p, int32_t width, int32_t height, int32_t stride, uint32_t seed,
                       int lo = 0, int hi = 255) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(lo, hi);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x)
      p[static_cast<size_t>(y) * stride + x] = static_cast<uint8_t>(d(rng));
  }
}

inline void FillRandom(Mat& m, uint32_t seed, int lo = 0, int hi = 255) {
  FillRandom(m.data, m.cols * m.nChannels * m.depthBytes, m.rows, m.step, seed, lo, hi);
}

inline void FillRandom(BytePlane& p, uint32_t seed, int lo = 0, int hi = 255) {
  FillRandom(p.bytes.data(), p.width, p.height, p.stride, seed, lo, hi);
}

// Empty string when the width x height bytes agree, else where the first difference is.
inline std::string FirstMismatch(const uint8_t* a, int32_t aStride, const uint8_t* b,
                                 int32_t bStride, int32_t width, int32_t height) {
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const int va = a[static_cast<size_t>(y) * aStride + x];
      const int vb = b[static_cast<size_t>(y) * bStride + x];
      if (va != vb) {
        return "(y " + std::to_string(y) + ", x " + std::to_string(x) + "): " +
               std::to_string(va) + " vs " + std::to_string(vb);
      }
    }
  }
  return "";
}

inline std::string FirstMismatch(const Mat& a, const Mat& b) {
  if (a.cols != b.cols || a.rows != b.rows) return "sizes differ";
  return FirstMismatch(a.data, a.step, b.data, b.step, a.cols * a.nChannels * a.depthBytes,
                       a.rows);
}

inline std::string FirstMismatch(const BytePlane& a, const BytePlane& b) {
  if (a.width != b.width || a.height != b.height) return "sizes differ";
  return FirstMismatch(a.bytes.data(), a.stride, b.bytes.data(), b.stride, a.width, a.height);
}

}  // namespace kaztest

#endif
