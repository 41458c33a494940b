// border.cpp: CopyMakeBorder: centre copy plus the five border rules, whole rows for the centre
// and the top and bottom bands, pixel by pixel for the left and right bands.
#include "cpufilters/border.h"

#include <math.h>
#include <string.h>

namespace {

inline uint8_t* RowOf(const Mat& m, int64_t y) { return m.data + y * m.step; }

// Positive remainder.
inline int64_t Mod(int64_t a, int64_t m) {
  const int64_t r = a % m;
  return r < 0 ? r + m : r;
}

// The double to int32 conversion of the Arm core (truncate, saturate, NaN to 0), low byte kept.
uint8_t ConstantByte(double v) {
  if (isnan(v)) return 0;
  if (v >= 2147483647.0) return 0xFF;
  if (v <= -2147483648.0) return 0;
  return static_cast<uint8_t>(static_cast<uint32_t>(static_cast<int32_t>(v)));
}

// Hands made's buffer to dst, releasing what dst owned only now that src has been read.
void Adopt(Mat& dst, Mat& made) {
  dst.release();
  dst = made;  // header only
  dst.owns = 1;
  made.owns = 0;
  made.data = nullptr;
}

}  // namespace

int32_t BorderSourceIndex(int32_t p, int32_t n, int32_t code) {
  if (p >= 0 && p < n) return p;
  switch (code) {
    case KAZ_BORDER_REPLICATE:
      return p < 0 ? 0 : n - 1;
    case KAZ_BORDER_REFLECT: {
      const int64_t r = Mod(p, 2 * int64_t{n});
      return static_cast<int32_t>(r < n ? r : 2 * int64_t{n} - 1 - r);
    }
    case KAZ_BORDER_WRAP:
      return static_cast<int32_t>(Mod(p, n));
    case KAZ_BORDER_REFLECT_101: {
      if (n == 1) return 0;
      const int64_t r = Mod(p, 2 * int64_t{n} - 2);
      return static_cast<int32_t>(r < n ? r : 2 * int64_t{n} - 2 - r);
    }
    default:
      return p < 0 ? 0 : n - 1;
  }
}

int32_t CopyMakeBorder(Mat src, Mat& dst, int32_t top, int32_t bottom, int32_t left, int32_t right,
                       int32_t borderType, const double* value) {
  if (top < 0 || bottom < 0 || left < 0 || right < 0) return 3;
  if (src.data == nullptr || src.rows < 1 || src.cols < 1) return 3;
  const int64_t cols64 = int64_t{left} + right + src.cols;
  const int64_t rows64 = int64_t{top} + bottom + src.rows;
  if (cols64 > INT32_MAX || rows64 > INT32_MAX) return 3;
  const int32_t cols = static_cast<int32_t>(cols64), rows = static_cast<int32_t>(rows64);
  const int32_t h = src.rows, w = src.cols;
  const bool allZero = top == 0 && bottom == 0 && left == 0 && right == 0;

  if ((src.typeCode & 7) == 7) {
    // No element size: the record keeps its own buffer and no byte is written.
    dst.cols = cols;
    dst.rows = rows;
    dst.step = cols;
    dst.depthBytes = 1;
    if (dst.data == nullptr) return 5;
    return allZero ? 3 : 0;
  }

  Mat made(rows, cols, src.typeCode);
  if (made.data == nullptr) return 5;

  if (allZero) {
    const int64_t rowBytes = int64_t{w} * src.nChannels * src.depthBytes;
    for (int32_t y = 0; y < h; ++y) memcpy(RowOf(made, y), RowOf(src, y), rowBytes);
    Adopt(dst, made);
    return 3;
  }

  int32_t px;
  if (src.typeCode == 16) {
    px = 3;
  } else if (src.typeCode == 0) {
    px = 1;
  } else {
    Adopt(dst, made);
    return 0;
  }

  const int64_t rowBytes = int64_t{w} * px;
  const int64_t leftBytes = int64_t{left} * px;
  for (int32_t y = 0; y < h; ++y) memcpy(RowOf(made, top + y) + leftBytes, RowOf(src, y), rowBytes);

  if (borderType < KAZ_BORDER_CONSTANT || borderType > KAZ_BORDER_REFLECT_101 ||
      (borderType == KAZ_BORDER_CONSTANT && value == nullptr)) {
    Adopt(dst, made);
    return 0;
  }

  uint8_t constant[3] = {0, 0, 0};
  if (borderType == KAZ_BORDER_CONSTANT) {
    for (int32_t c = 0; c < px; ++c) constant[c] = ConstantByte(value[c]);
  }

  // Pass a: the top band, then the bottom band, centre columns only.
  for (int32_t pass = 0; pass < 2; ++pass) {
    const int32_t first = pass == 0 ? 0 : top + h;
    const int32_t last = pass == 0 ? top : rows;
    for (int32_t y = first; y < last; ++y) {
      uint8_t* d = RowOf(made, y) + leftBytes;
      if (borderType == KAZ_BORDER_CONSTANT) {
        for (int32_t x = 0; x < w; ++x) memcpy(d + int64_t{x} * px, constant, px);
      } else {
        memcpy(d, RowOf(src, BorderSourceIndex(y - top, h, borderType)), rowBytes);
      }
    }
  }

  // Pass b: left and right bands of every row, from the same destination row (so the corners
  // follow both rules).
  for (int32_t y = 0; y < rows; ++y) {
    uint8_t* d = RowOf(made, y);
    for (int32_t x = 0; x < left; ++x) {
      const uint8_t* s =
          borderType == KAZ_BORDER_CONSTANT
              ? constant
              : d + (int64_t{left} + BorderSourceIndex(x - left, w, borderType)) * px;
      memcpy(d + int64_t{x} * px, s, px);
    }
    for (int32_t x = left + w; x < cols; ++x) {
      const uint8_t* s =
          borderType == KAZ_BORDER_CONSTANT
              ? constant
              : d + (int64_t{left} + BorderSourceIndex(x - left, w, borderType)) * px;
      memcpy(d + int64_t{x} * px, s, px);
    }
  }
  Adopt(dst, made);
  return 0;
}
