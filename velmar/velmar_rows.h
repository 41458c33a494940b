// velmar_rows.h: the row kernels of the framework's CPU side. The plain functions are NEON
// (through base/simd.h), 16 or 8 bytes a step with a scalar tail; namespace ref holds the scalar
// references that give the same results.
#ifndef KAZ_VELMAR_ROWS_H
#define KAZ_VELMAR_ROWS_H

#include <stdint.h>

namespace velmar {

// dst[i] = clamp(src[i] - blur[i] + dst[i], 0, 255) for i < n: the detail of src over its blurred
// copy laid onto dst.
void detailTransferRow(const uint8_t* src, const uint8_t* blur, uint8_t* dst, int32_t n);

// Over i < n: every grey[i] whose mask[i] > threshold adds to *sum, and 1 to *count.
void maskedSumRow(const uint8_t* grey, const uint8_t* mask, int32_t n, uint8_t threshold,
                  uint64_t* sum, uint64_t* count);

// out[i] = lut[(y[i] >> 4) * 16384 + (u[i] >> 1) * 128 + (v[i] >> 1)] for i < n: the CPU skin
// look-up (lut of 16 x 128 x 128 bytes).
void skinLookupRow(const uint8_t* y, const uint8_t* u, const uint8_t* v, const uint8_t* lut,
                   uint8_t* out, int32_t n);

namespace ref {
void detailTransferRow(const uint8_t* src, const uint8_t* blur, uint8_t* dst, int32_t n);
void maskedSumRow(const uint8_t* grey, const uint8_t* mask, int32_t n, uint8_t threshold,
                  uint64_t* sum, uint64_t* count);
void skinLookupRow(const uint8_t* y, const uint8_t* u, const uint8_t* v, const uint8_t* lut,
                   uint8_t* out, int32_t n);
}  // namespace ref

}  // namespace velmar

#endif
