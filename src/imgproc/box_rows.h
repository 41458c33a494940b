// box_rows.h: row kernels shared by the second box blur, the window counts and the mirrored-edge
// means: running-sum updates of a prefix row P and the per-row outputs taken from it. The plain
// functions are NEON (through base/simd.h); namespace ref holds scalar references that give the
// same values, tail columns included.
//
// A prefix row holds W + 2r + 1 entries over the padded row of W + 2r values: entry j is the
// running sum of the first j padded values, summed over the window's rows. Entry 0 stays 0; the
// window sum of output column x is P[x + 2r + 1] - P[x]. Integer entries wrap modulo 2^32.
#ifndef KAZ_IMGPROC_BOX_ROWS_H
#define KAZ_IMGPROC_BOX_ROWS_H

#include <stdint.h>

// Entries a prefix row is allocated with: rowLength + 2r + 101; -1 when the block would not fit
// an int32 byte count.
int64_t kazBoxPrefixEntries(int64_t rowLength, int32_t radius);

// --- 16-bit box blur: edge-replicated rows (r copies of the first and of the last sample).
// p[j] += running sum of (add - sub); sub may be null (plain add).
void kazBoxAccumulateU16(uint32_t* p, const uint16_t* add, const uint16_t* sub, int32_t w,
                         int32_t r);
void kazBoxAccumulateS16(uint32_t* p, const int16_t* add, const int16_t* sub, int32_t w,
                         int32_t r);
// out[x] = (S * m + 2^30) >> 31, S = p[x + 2r + 1] - p[x]; the signed form rounds |S| and puts
// the sign back. m = floor(2^31 / (2r+1)^2) as uint32 (2^31 for r = 0).
void kazBoxMeanRowU16(const uint32_t* p, uint16_t* out, int32_t w, int32_t r, uint32_t m);
void kazBoxMeanRowS16(const uint32_t* p, int16_t* out, int32_t w, int32_t r, uint32_t m);

// --- 3 x 3 mean of 8-bit rows (up, mid, down), edge samples repeated.
void kazBox3x3Row(const uint8_t* up, const uint8_t* mid, const uint8_t* down, uint8_t* out,
                  int32_t w);

// --- Window counts: edge-replicated rows, increments [row[i] == value]; value outside 0..255
// never matches. sub may be null.
void kazBoxCountAccumulate(uint32_t* p, const uint8_t* add, const uint8_t* sub, int32_t w,
                           int32_t r, int32_t value);
// The same result; 8-column groups where neither row holds the value only add the carried count.
void kazBoxCountAccumulateSparse(uint32_t* p, const uint8_t* add, const uint8_t* sub, int32_t w,
                                 int32_t r, int32_t value);
// out[x] = min(N, 255), or (N > 0 ? value : background) for the dilation.
void kazBoxCountRow(const uint32_t* p, uint8_t* out, int32_t w, int32_t r);
void kazBoxDilateRow(const uint32_t* p, uint8_t* out, int32_t w, int32_t r, uint8_t value,
                     uint8_t background);

// --- Mirrored-edge means: left border mirrors without repeating column 0, right border repeats
// column W - 1. sub may be null. The float forms carry the running sum in single precision: the
// r left values one at a time, then the W row values in groups of four (in-group prefix
// d0, d0+d1, (d1+d2)+d0, (d2+d3)+(d0+d1), each added to the carry), the rest one at a time,
// then the r right values one at a time.
void kazMirrorAccumulateU16(uint32_t* p, const uint16_t* add, const uint16_t* sub, int32_t w,
                            int32_t r);
void kazMirrorAccumulateI32(uint32_t* p, const int32_t* add, const int32_t* sub, int32_t w,
                            int32_t r);
void kazMirrorAccumulateF32(float* p, const float* add, const float* sub, int32_t w, int32_t r);
// Products a[x] * b[x] as uint32 converted to float; subA/subB may be null.
void kazMirrorAccumulateProduct(float* p, const uint16_t* addA, const uint16_t* addB,
                                const uint16_t* subA, const uint16_t* subB, int32_t w,
                                int32_t r);
// Outputs from S = p[x + 2r + 1] - p[x] with n = (2r+1)^2:
void kazMirrorMeanRowF32(const float* p, float* out, int32_t w, int32_t r, float inv);
void kazMirrorMeanRowI32(const uint32_t* p, int32_t* out, int32_t w, int32_t r, float inv);
void kazMirrorMeanRow16To32(const uint32_t* p, uint32_t* out, int32_t w, int32_t r, float k);
void kazMirrorMeanRowProduct(const float* p, float* out, int32_t w, int32_t r, float inv);

namespace ref {
void kazBoxAccumulateU16(uint32_t* p, const uint16_t* add, const uint16_t* sub, int32_t w,
                         int32_t r);
void kazBoxAccumulateS16(uint32_t* p, const int16_t* add, const int16_t* sub, int32_t w,
                         int32_t r);
void kazBoxMeanRowU16(const uint32_t* p, uint16_t* out, int32_t w, int32_t r, uint32_t m);
void kazBoxMeanRowS16(const uint32_t* p, int16_t* out, int32_t w, int32_t r, uint32_t m);
void kazBox3x3Row(const uint8_t* up, const uint8_t* mid, const uint8_t* down, uint8_t* out,
                  int32_t w);
void kazBoxCountAccumulate(uint32_t* p, const uint8_t* add, const uint8_t* sub, int32_t w,
                           int32_t r, int32_t value);
void kazBoxCountRow(const uint32_t* p, uint8_t* out, int32_t w, int32_t r);
void kazBoxDilateRow(const uint32_t* p, uint8_t* out, int32_t w, int32_t r, uint8_t value,
                     uint8_t background);
void kazMirrorAccumulateU16(uint32_t* p, const uint16_t* add, const uint16_t* sub, int32_t w,
                            int32_t r);
void kazMirrorAccumulateI32(uint32_t* p, const int32_t* add, const int32_t* sub, int32_t w,
                            int32_t r);
void kazMirrorAccumulateF32(float* p, const float* add, const float* sub, int32_t w, int32_t r);
void kazMirrorAccumulateProduct(float* p, const uint16_t* addA, const uint16_t* addB,
                                const uint16_t* subA, const uint16_t* subB, int32_t w,
                                int32_t r);
void kazMirrorMeanRowF32(const float* p, float* out, int32_t w, int32_t r, float inv);
void kazMirrorMeanRowI32(const uint32_t* p, int32_t* out, int32_t w, int32_t r, float inv);
void kazMirrorMeanRow16To32(const uint32_t* p, uint32_t* out, int32_t w, int32_t r, float k);
void kazMirrorMeanRowProduct(const float* p, float* out, int32_t w, int32_t r, float inv);
}  // namespace ref

#endif
