// box_rows_ref.cpp: scalar references of the box row kernels (box_rows.h), one padded value at a
// time. The float running sums group the row values by four exactly as the vector kernels do,
// so both give the same bits.
#include <stdint.h>

#include <algorithm>

#include "base/simd.h"
#include "src/imgproc/box_rows.h"

namespace {

// Both casts matter: int32_t sign-extends signed samples, and uint32_t makes the subtraction wrap
// instead of overflow. With add 5 and sub 7 the result is 0xFFFFFFFE, which lowers a modular
// running sum by 2.
template <typename T>
uint32_t Diff(const T* add, const T* sub, int32_t i) {
  uint32_t v = static_cast<uint32_t>(static_cast<int32_t>(add[i]));
  if (sub) v -= static_cast<uint32_t>(static_cast<int32_t>(sub[i]));
  return v;
}

// Adds the running sum of the padded values d(0 .. w + 2r - 1) to p[1 ..].
template <typename D>
void Running(uint32_t* p, int32_t n, D d) {
  uint32_t c = 0;
  // c already includes d(i) when it is added, and p[0] is never touched. Increments 1, 2, 3 on a
  // zeroed row leave 0, 1, 3, 6.
  for (int32_t i = 0; i < n; ++i) p[i + 1] += (c += d(i));
}

// Clamping i - r into 0 .. w - 1 makes both borders: w = 3, r = 2 visits columns 0 0 0 1 2 2 2.
// Needs w >= 1.
template <typename T>
void Replicated(uint32_t* p, const T* add, const T* sub, int32_t w, int32_t r) {
  Running(p, w + 2 * r, [&](int32_t i) {
    return Diff(add, sub, std::min(std::max(i - r, 0), w - 1));
  });
}

// Column of padded index i: mirrored on the left (-k -> k), repeated on the right.
int32_t MirrorColumn(int32_t i, int32_t w, int32_t r) {
  const int32_t x = i - r;
  // For w = 4, r = 2 the padded columns are 2 1 0 1 2 3 3 3. Only the right side is clamped, so
  // the left border reads up to column r and the row needs w > r.
  return x < 0 ? -x : std::min(x, w - 1);
}

template <typename T>
void Mirrored(uint32_t* p, const T* add, const T* sub, int32_t w, int32_t r) {
  Running(p, w + 2 * r, [&](int32_t i) { return Diff(add, sub, MirrorColumn(i, w, r)); });
}

// Float running sum: left values one by one, row values in groups of four with the vector
// kernel's in-group association, tail and right values one by one.
template <typename D>
void RunningFloat(float* p, int32_t w, int32_t r, D d) {
  float c = 0.0f;
  int32_t i = 0;
  auto one = [&](int32_t at) {
    c += d(at);
    p[at + 1] += c;
  };
  for (; i < r; ++i) one(i);
  // Groups start at the first row value, not at padded index 0, because float addition is not
  // associative and another split could change the low bits. With w = 6, r = 2, indices 0-1 go
  // singly, 2-5 as a group, 6-9 singly.
  for (; i + 4 <= r + w; i += 4) {
    const float d0 = d(i), d1 = d(i + 1), d2 = d(i + 2), d3 = d(i + 3);
    // The 0.0f terms stand for the zero lanes shifted in by the vector scan.
    const float t0 = d0 + 0.0f, t1 = d1 + d0, t2 = d2 + d1, t3 = d3 + d2;
    const float u0 = t0 + 0.0f, u1 = t1 + 0.0f, u2 = t2 + t0, u3 = t3 + t1;
    // The carry joins last, after the in-group sums; adding the values to c one by one could round
    // differently.
    const float v0 = c + u0, v1 = c + u1, v2 = c + u2, v3 = c + u3;
    p[i + 1] += v0;
    p[i + 2] += v1;
    p[i + 3] += v2;
    p[i + 4] += v3;
    c = v3;
  }
  for (; i < w + 2 * r; ++i) one(i);
}

// With s below 2^32 and m at most 2^31 the product stays below 2^63. For r = 1, m = 238609294: s =
// 13 gives 1 and s = 14 gives 2.
uint64_t RoundedMean(uint64_t s, uint32_t m) { return (s * m + (1u << 30)) >> 31; }

uint32_t Column3(const uint8_t* up, const uint8_t* mid, const uint8_t* down, int32_t x,
                 int32_t w) {
  x = std::min(std::max(x, 0), w - 1);
  return static_cast<uint32_t>(up[x]) + mid[x] + down[x];
}

}  // namespace

namespace ref {

void kazBoxAccumulateU16(uint32_t* p, const uint16_t* add, const uint16_t* sub, int32_t w,
                         int32_t r) {
  Replicated(p, add, sub, w, r);
}

void kazBoxAccumulateS16(uint32_t* p, const int16_t* add, const int16_t* sub, int32_t w,
                         int32_t r) {
  Replicated(p, add, sub, w, r);
}

void kazBoxMeanRowU16(const uint32_t* p, uint16_t* out, int32_t w, int32_t r, uint32_t m) {
  // The unsigned difference stays right after entries wrap, as long as the window sum itself fits
  // 32 bits.
  for (int32_t x = 0; x < w; ++x)
    out[x] = static_cast<uint16_t>(RoundedMean(p[x + 2 * r + 1] - p[x], m));
}

void kazBoxMeanRowS16(const uint32_t* p, int16_t* out, int32_t w, int32_t r, uint32_t m) {
  for (int32_t x = 0; x < w; ++x) {
    // Widening to 64 bits after the signed reading keeps -s defined even for the lowest int32
    // value.
    const int64_t s = static_cast<int32_t>(p[x + 2 * r + 1] - p[x]);
    const int64_t q = static_cast<int64_t>(RoundedMean(static_cast<uint64_t>(s < 0 ? -s : s), m));
    out[x] = static_cast<int16_t>(s < 0 ? -q : q);
  }
}

void kazBox3x3Row(const uint8_t* up, const uint8_t* mid, const uint8_t* down, uint8_t* out,
                  int32_t w) {
  for (int32_t x = 0; x < w; ++x) {
    const uint32_t s = Column3(up, mid, down, x - 1, w) + Column3(up, mid, down, x, w) +
                       Column3(up, mid, down, x + 1, w);
    // 3640 / 32768 approximates 1/9. The largest sum, 9 * 255 = 2295, gives 8370184 >> 15 = 255.
    out[x] = static_cast<uint8_t>(std::min<uint32_t>((s * 3640u + 16384u) >> 15, 255u));
  }
}

void kazBoxCountAccumulate(uint32_t* p, const uint8_t* add, const uint8_t* sub, int32_t w,
                           int32_t r, int32_t value) {
  Running(p, w + 2 * r, [&](int32_t i) {
    const int32_t x = std::min(std::max(i - r, 0), w - 1);
    const uint32_t leave = sub ? static_cast<uint32_t>(sub[x] == value) : 0u;
    // A column that matches only in the leaving row yields 0xFFFFFFFF, which takes one off the
    // count modulo 2^32.
    return static_cast<uint32_t>(add[x] == value) - leave;
  });
}

// The cap comes before the narrowing; a count of 256 would otherwise turn into 0.
void kazBoxCountRow(const uint32_t* p, uint8_t* out, int32_t w, int32_t r) {
  for (int32_t x = 0; x < w; ++x)
    out[x] = static_cast<uint8_t>(std::min<uint32_t>(p[x + 2 * r + 1] - p[x], 255u));
}

void kazBoxDilateRow(const uint32_t* p, uint8_t* out, int32_t w, int32_t r, uint8_t value,
                     uint8_t background) {
  for (int32_t x = 0; x < w; ++x) out[x] = p[x + 2 * r + 1] - p[x] > 0 ? value : background;
}

void kazMirrorAccumulateU16(uint32_t* p, const uint16_t* add, const uint16_t* sub, int32_t w,
                            int32_t r) {
  Mirrored(p, add, sub, w, r);
}

void kazMirrorAccumulateI32(uint32_t* p, const int32_t* add, const int32_t* sub, int32_t w,
                            int32_t r) {
  Mirrored(p, add, sub, w, r);
}

void kazMirrorAccumulateF32(float* p, const float* add, const float* sub, int32_t w, int32_t r) {
  RunningFloat(p, w, r, [&](int32_t i) {
    const int32_t x = MirrorColumn(i, w, r);
    return sub ? add[x] - sub[x] : add[x];
  });
}

void kazMirrorAccumulateProduct(float* p, const uint16_t* addA, const uint16_t* addB,
                                const uint16_t* subA, const uint16_t* subB, int32_t w,
                                int32_t r) {
  RunningFloat(p, w, r, [&](int32_t i) {
    const int32_t x = MirrorColumn(i, w, r);
    // The uint32_t cast keeps the product out of signed int, which 65535 * 65535 = 4294836225
    // would overflow.
    const float a = static_cast<float>(static_cast<uint32_t>(addA[x]) * addB[x]);
    // Each product is rounded to float before the subtraction. subA alone decides, so subB must be
    // valid whenever subA is set.
    return subA ? a - static_cast<float>(static_cast<uint32_t>(subA[x]) * subB[x]) : a;
  });
}

void kazMirrorMeanRowF32(const float* p, float* out, int32_t w, int32_t r, float inv) {
  for (int32_t x = 0; x < w; ++x) out[x] = (p[x + 2 * r + 1] - p[x]) * inv;
}

void kazMirrorMeanRowI32(const uint32_t* p, int32_t* out, int32_t w, int32_t r, float inv) {
  for (int32_t x = 0; x < w; ++x) {
    // Reading the difference as signed first turns a wrapped 0xFFFFFFF7 into -9.0f rather than a
    // huge positive value.
    const float s = static_cast<float>(static_cast<int32_t>(p[x + 2 * r + 1] - p[x]));
    out[x] = kaz_fcvtzs_s32(s * inv + 0.5f);
  }
}

// The formula as written: the float value, a 64-bit unsigned conversion, a shift by 22.
void kazMirrorMeanRow16To32(const uint32_t* p, uint32_t* out, int32_t w, int32_t r, float k) {
  for (int32_t x = 0; x < w; ++x) {
    // 2097152 is half of 2^22, so the result is k * S / 2048 rounded to nearest: k * S = 3072
    // gives 8388608 >> 22 = 2.
    const float v = k * static_cast<float>(p[x + 2 * r + 1] - p[x]) * 2048.0f + 2097152.0f;
    out[x] = static_cast<uint32_t>(static_cast<uint64_t>(v) >> 22);
  }
}

void kazMirrorMeanRowProduct(const float* p, float* out, int32_t w, int32_t r, float inv) {
  // The factor 128 is applied after inv, in the same order as the vector kernel.
  for (int32_t x = 0; x < w; ++x) out[x] = inv * (p[x + 2 * r + 1] - p[x]) * 128.0f;
}

}  // namespace ref
