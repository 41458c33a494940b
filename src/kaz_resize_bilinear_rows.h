// kaz_resize_bilinear_rows.h: row functions of the exact 2x and 4x resamplers, in vector form
// (kaz_resize_bilinear_rows_simd.cpp) and as the scalar reference (..._rows_ref.cpp, namespace
// ref). Both forms give the same bytes; the vector form hands its row tail to ref.
// avg(p, q) = (p + q + 1) >> 1 throughout.
#ifndef KAZ_SRC_RESIZE_BILINEAR_ROWS_H
#define KAZ_SRC_RESIZE_BILINEAR_ROWS_H

#include <stddef.h>
#include <stdint.h>

#define KAZ_EXACT_ROWS()                                                                          \
  /* H2: w samples into 2w: out[0] = s[0], out[2w-1] = s[w-1]; between neighbours i-1 and i, */   \
  /* with m = avg(s[i-1], s[i]): out[2i-1] = avg(s[i-1], m), out[2i] = avg(s[i], m). */            \
  void kazExactH2Row(const uint8_t* s, uint8_t* out, int32_t w);                                  \
  /* One 2x band between rows a (above) and b: 2w samples into top and bottom, by the avg */       \
  /* cascade; edge columns copied from their own row. */                                          \
  void kazExactUp2BandRow(const uint8_t* a, const uint8_t* b, uint8_t* top, uint8_t* bottom,     \
                          int32_t w);                                                             \
  /* The same band with the 9:3:3:1 weights, (sum + 8) >> 4. */                                    \
  void kazExactUp2Band9331Row(const uint8_t* a, const uint8_t* b, uint8_t* top, uint8_t* bottom, \
                              int32_t w);                                                         \
  /* H4: w samples into 4w: out[0..1] = s[0], out[4w-2..4w-1] = s[w-1], between columns x and */  \
  /* x+1: out[4x+2+j] = (s[x](7-2j) + s[x+1](1+2j) + 4) >> 3. */                                   \
  void kazExactH4Row(const uint8_t* s, uint8_t* out, int32_t w);                                  \
  /* Four rows 4w wide between rows a and b: row i = (H4(a)(7-2i) + H4(b)(1+2i) + 4) >> 3. */     \
  void kazExactUp4BandRows(const uint8_t* a, const uint8_t* b, uint8_t* out, ptrdiff_t outStride, \
                           int32_t w);                                                            \
  /* n outputs, each (s0[2x] + s0[2x+1] + s1[2x] + s1[2x+1] + 2) >> 2. */                          \
  void kazExactDown2Row(const uint8_t* s0, const uint8_t* s1, uint8_t* out, int32_t n);           \
  /* n outputs from four rows (stride apart): 2x2 means, then the mean of the four means. */      \
  void kazExactDown4Row(const uint8_t* s, ptrdiff_t stride, uint8_t* out, int32_t n);             \
  /* Interleaved two-channel rows: n output pairs, each channel as kazExactDown2Row. */           \
  void kazExactDown2UVRow(const uint8_t* s0, const uint8_t* s1, uint8_t* out, int32_t n);         \
  void kazExactDown4UVRow(const uint8_t* s, ptrdiff_t stride, uint8_t* out, int32_t n);           \
  /* first[i] = src[2i+1], second[i] = src[2i]; and back: out[2i] = second[i], */                 \
  /* out[2i+1] = first[i]. */                                                                     \
  void kazExactSplitUVRow(const uint8_t* src, uint8_t* first, uint8_t* second, int32_t w);       \
  void kazExactMergeUVRow(const uint8_t* first, const uint8_t* second, uint8_t* out, int32_t w);

KAZ_EXACT_ROWS()

namespace ref {
KAZ_EXACT_ROWS()
}  // namespace ref

#undef KAZ_EXACT_ROWS

#endif
