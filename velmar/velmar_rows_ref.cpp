// velmar_rows_ref.cpp: scalar references of the row kernels (velmar_rows.h).
#include "velmar/velmar_rows.h"

namespace velmar {
namespace ref {

void detailTransferRow(const uint8_t* src, const uint8_t* blur, uint8_t* dst, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    const int32_t v = int32_t(src[i]) - int32_t(blur[i]) + int32_t(dst[i]);
    dst[i] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
  }
}

void maskedSumRow(const uint8_t* grey, const uint8_t* mask, int32_t n, uint8_t threshold,
                  uint64_t* sum, uint64_t* count) {
  for (int32_t i = 0; i < n; ++i) {
    if (mask[i] > threshold) {
      *sum += grey[i];
      *count += 1;
    }
  }
}

void skinLookupRow(const uint8_t* y, const uint8_t* u, const uint8_t* v, const uint8_t* lut,
                   uint8_t* out, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    out[i] = lut[(y[i] >> 4) * 16384 + (u[i] >> 1) * 128 + (v[i] >> 1)];
  }
}

}  // namespace ref
}  // namespace velmar
