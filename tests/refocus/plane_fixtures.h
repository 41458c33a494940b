// plane_fixtures.h: small Mat helpers for the disc-blur and highlight tests: filled planes,
// zeroed padded integrals, element access, plane comparison and a checksum of a plane's bytes.
#ifndef KAZ_TESTS_REFOCUS_PLANE_FIXTURES_H
#define KAZ_TESTS_REFOCUS_PLANE_FIXTURES_H

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <random>

#include "cpufilters/mat.h"

namespace fixtures {

inline uint8_t& At8(Mat& m, int32_t y, int32_t x) {
  return m.data[static_cast<ptrdiff_t>(y) * m.step + x];
}
inline uint8_t At8(const Mat& m, int32_t y, int32_t x) {
  return m.data[static_cast<ptrdiff_t>(y) * m.step + x];
}
inline int32_t& At32(Mat& m, int32_t y, int32_t x) {
  return reinterpret_cast<int32_t*>(m.data + static_cast<ptrdiff_t>(y) * m.step)[x];
}

inline void Fill(Mat& m, uint8_t v) {
  for (int32_t y = 0; y < m.rows; ++y) memset(m.data + static_cast<ptrdiff_t>(y) * m.step, v,
                                              static_cast<size_t>(m.cols) * m.depthBytes);
}

// Uniform random bytes in lo..hi.
inline void FillRandom(Mat& m, std::mt19937& rng, int lo = 0, int hi = 255) {
  std::uniform_int_distribution<int> d(lo, hi);
  for (int32_t y = 0; y < m.rows; ++y)
    for (int32_t x = 0; x < m.cols; ++x) At8(m, y, x) = static_cast<uint8_t>(d(rng));
}

// A zeroed int32 plane of rows x cols.
inline void MakeZeroed32(Mat& m, int32_t rows, int32_t cols) {
  m.create(rows, cols, 4);
  Fill(m, 0);
}

inline void CopyPlane(const Mat& src, Mat& dst) {
  dst.create(src.rows, src.cols, src.type());
  for (int32_t y = 0; y < src.rows; ++y)
    memcpy(dst.data + static_cast<ptrdiff_t>(y) * dst.step,
           src.data + static_cast<ptrdiff_t>(y) * src.step,
           static_cast<size_t>(src.cols) * src.depthBytes);
}

// First differing element of two same-shaped 8-bit planes.
inline ::testing::AssertionResult SamePlane(const Mat& a, const Mat& b) {
  if (a.rows != b.rows || a.cols != b.cols) return ::testing::AssertionFailure() << "shapes differ";
  for (int32_t y = 0; y < a.rows; ++y)
    for (int32_t x = 0; x < a.cols * a.depthBytes; ++x)
      if (At8(a, y, x) != At8(b, y, x))
        return ::testing::AssertionFailure()
               << "byte " << x << " of row " << y << ": " << int(At8(a, y, x)) << " vs "
               << int(At8(b, y, x));
  return ::testing::AssertionSuccess();
}

// FNV-1a over the plane's row bytes.
inline uint32_t Checksum(const Mat& m, uint32_t h = 2166136261u) {
  for (int32_t y = 0; y < m.rows; ++y)
    for (int32_t x = 0; x < m.cols * m.depthBytes; ++x) {
      h ^= At8(m, y, x);
      h *= 16777619u;
    }
  return h;
}

}  // namespace fixtures

#endif
