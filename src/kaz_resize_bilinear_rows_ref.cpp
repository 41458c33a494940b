// kaz_resize_bilinear_rows_ref.cpp: scalar reference of the exact 2x / 4x row functions, one
// output at a time.
#include "src/kaz_resize_bilinear_rows.h"

namespace {

inline uint8_t Avg(uint32_t p, uint32_t q) { return static_cast<uint8_t>((p + q + 1) >> 1); }

inline uint8_t Eighths(uint32_t p, uint32_t q, uint32_t wp) {
  return static_cast<uint8_t>((p * wp + q * (8 - wp) + 4) >> 3);
}

inline uint8_t Mean4(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  return static_cast<uint8_t>((a + b + c + d + 2) >> 2);
}

// H4 sample k (0 .. 4w-1) of row s.
inline uint8_t H4At(const uint8_t* s, int32_t w, int32_t k) {
  if (k < 2) return s[0];
  if (k >= 4 * w - 2) return s[w - 1];
  const int32_t x = (k - 2) >> 2, j = (k - 2) & 3;
  return Eighths(s[x], s[x + 1], 7 - 2 * j);
}

}  // namespace

namespace ref {

void kazExactH2Row(const uint8_t* s, uint8_t* out, int32_t w) {
  out[0] = s[0];
  for (int32_t i = 1; i < w; ++i) {
    const uint8_t m = Avg(s[i - 1], s[i]);
    out[2 * i - 1] = Avg(s[i - 1], m);
    out[2 * i] = Avg(s[i], m);
  }
  out[2 * w - 1] = s[w - 1];
}

void kazExactUp2BandRow(const uint8_t* a, const uint8_t* b, uint8_t* top, uint8_t* bottom,
                        int32_t w) {
  top[0] = a[0];
  bottom[0] = b[0];
  for (int32_t i = 0; i + 1 < w; ++i) {
    const uint8_t p = Avg(a[i], a[i + 1]), q = Avg(b[i], b[i + 1]);
    const uint8_t a0 = Avg(p, a[i]), a1 = Avg(p, a[i + 1]);
    const uint8_t b0 = Avg(q, b[i]), b1 = Avg(q, b[i + 1]);
    const uint8_t m0 = Avg(a0, b0), m1 = Avg(a1, b1);
    top[2 * i + 1] = Avg(a0, m0);
    top[2 * i + 2] = Avg(a1, m1);
    bottom[2 * i + 1] = Avg(b0, m0);
    bottom[2 * i + 2] = Avg(b1, m1);
  }
  top[2 * w - 1] = a[w - 1];
  bottom[2 * w - 1] = b[w - 1];
}

void kazExactUp2Band9331Row(const uint8_t* a, const uint8_t* b, uint8_t* top, uint8_t* bottom,
                            int32_t w) {
  top[0] = a[0];
  bottom[0] = b[0];
  for (int32_t i = 0; i + 1 < w; ++i) {
    const uint32_t a0 = a[i], a1 = a[i + 1], b0 = b[i], b1 = b[i + 1];
    top[2 * i + 1] = static_cast<uint8_t>((9 * a0 + 3 * a1 + 3 * b0 + b1 + 8) >> 4);
    top[2 * i + 2] = static_cast<uint8_t>((3 * a0 + 9 * a1 + b0 + 3 * b1 + 8) >> 4);
    bottom[2 * i + 1] = static_cast<uint8_t>((3 * a0 + a1 + 9 * b0 + 3 * b1 + 8) >> 4);
    bottom[2 * i + 2] = static_cast<uint8_t>((a0 + 3 * a1 + 3 * b0 + 9 * b1 + 8) >> 4);
  }
  top[2 * w - 1] = a[w - 1];
  bottom[2 * w - 1] = b[w - 1];
}

void kazExactH4Row(const uint8_t* s, uint8_t* out, int32_t w) {
  for (int32_t k = 0; k < 4 * w; ++k) out[k] = H4At(s, w, k);
}

void kazExactUp4BandRows(const uint8_t* a, const uint8_t* b, uint8_t* out, ptrdiff_t outStride,
                         int32_t w) {
  for (int32_t i = 0; i < 4; ++i) {
    uint8_t* row = out + i * outStride;
    for (int32_t k = 0; k < 4 * w; ++k) row[k] = Eighths(H4At(a, w, k), H4At(b, w, k), 7 - 2 * i);
  }
}

void kazExactDown2Row(const uint8_t* s0, const uint8_t* s1, uint8_t* out, int32_t n) {
  for (int32_t x = 0; x < n; ++x) out[x] = Mean4(s0[2 * x], s0[2 * x + 1], s1[2 * x], s1[2 * x + 1]);
}

void kazExactDown4Row(const uint8_t* s, ptrdiff_t stride, uint8_t* out, int32_t n) {
  const uint8_t* r0 = s;
  const uint8_t* r1 = s + stride;
  const uint8_t* r2 = s + 2 * stride;
  const uint8_t* r3 = s + 3 * stride;
  for (int32_t x = 0; x < n; ++x) {
    const int32_t c = 4 * x;
    const uint8_t q00 = Mean4(r0[c], r0[c + 1], r1[c], r1[c + 1]);
    const uint8_t q01 = Mean4(r0[c + 2], r0[c + 3], r1[c + 2], r1[c + 3]);
    const uint8_t q10 = Mean4(r2[c], r2[c + 1], r3[c], r3[c + 1]);
    const uint8_t q11 = Mean4(r2[c + 2], r2[c + 3], r3[c + 2], r3[c + 3]);
    out[x] = Mean4(q00, q01, q10, q11);
  }
}

void kazExactDown2UVRow(const uint8_t* s0, const uint8_t* s1, uint8_t* out, int32_t n) {
  for (int32_t x = 0; x < n; ++x) {
    for (int32_t c = 0; c < 2; ++c) {
      const int32_t k = 4 * x + c;
      out[2 * x + c] = Mean4(s0[k], s0[k + 2], s1[k], s1[k + 2]);
    }
  }
}

void kazExactDown4UVRow(const uint8_t* s, ptrdiff_t stride, uint8_t* out, int32_t n) {
  const uint8_t* r0 = s;
  const uint8_t* r1 = s + stride;
  const uint8_t* r2 = s + 2 * stride;
  const uint8_t* r3 = s + 3 * stride;
  for (int32_t x = 0; x < n; ++x) {
    for (int32_t c = 0; c < 2; ++c) {
      const int32_t k = 8 * x + c;
      const uint8_t q00 = Mean4(r0[k], r0[k + 2], r1[k], r1[k + 2]);
      const uint8_t q01 = Mean4(r0[k + 4], r0[k + 6], r1[k + 4], r1[k + 6]);
      const uint8_t q10 = Mean4(r2[k], r2[k + 2], r3[k], r3[k + 2]);
      const uint8_t q11 = Mean4(r2[k + 4], r2[k + 6], r3[k + 4], r3[k + 6]);
      out[2 * x + c] = Mean4(q00, q01, q10, q11);
    }
  }
}

void kazExactSplitUVRow(const uint8_t* src, uint8_t* first, uint8_t* second, int32_t w) {
  for (int32_t i = 0; i < w; ++i) {
    first[i] = src[2 * i + 1];
    second[i] = src[2 * i];
  }
}

void kazExactMergeUVRow(const uint8_t* first, const uint8_t* second, uint8_t* out, int32_t w) {
  for (int32_t i = 0; i < w; ++i) {
    out[2 * i] = second[i];
    out[2 * i + 1] = first[i];
  }
}

}  // namespace ref
