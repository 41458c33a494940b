// descriptors_ref.cpp: scalar twins of the descriptor kernels, one pixel or one product at a time.
#include <stdlib.h>

#include "faceoutline/descriptors.h"

namespace ref {

void kazfoGradientRow(const uint8_t* up, const uint8_t* mid, const uint8_t* down, int16_t* mag,
                      int16_t* ori, int32_t x0, int32_t x1) {
  const KazfoGradientTables& t = kazfoGradientTables();
  for (int32_t x = x0; x < x1; ++x) {
    const int32_t dx = mid[x + 1] - mid[x - 1], dy = down[x] - up[x];
    const int32_t ady = abs(dy);
    mag[x] = int16_t(t.magnitude[abs(dx) + 256 * ady]);
    const int32_t a = t.orientation[(dx + 255) + 511 * ady];
    // The table holds atan2(|dy|, dx); below the axis the direction is 360 - a (a = 0 stays 0).
    ori[x] = int16_t((dy >= 0 || a == 0) ? a : 360 - a);
  }
}

int32_t kazfoDotS16(const int16_t* a, const int16_t* b, int32_t n) {
  uint32_t sum = 0;  // two's complement wrap, as the 32-bit lanes do
  for (int32_t i = 0; i < n; ++i) sum += uint32_t(int32_t(a[i]) * int32_t(b[i]));
  return int32_t(sum);
}

int64_t kazfoDotS16Wide(const int16_t* a, const int16_t* b, int32_t n) {
  int64_t sum = 0;
  for (int32_t i = 0; i < n; ++i) sum += int32_t(a[i]) * int32_t(b[i]);
  return sum;
}

}  // namespace ref
