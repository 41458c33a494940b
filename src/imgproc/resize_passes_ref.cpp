// resize_passes_ref.cpp: scalar reference of the x-table resize passes, one value at a time, in
// unsigned 32-bit arithmetic as the kernels define it (signed for format 22).
#include <algorithm>

#include "src/imgproc/resize_passes.h"

namespace ref {

namespace {

// Three 16-bit values per column from bpp-byte pixels, channel c read at byte pick[c].
void HResize3(const uint8_t* src, uint16_t* out, int32_t n, const uint16_t* x0, const uint16_t* x1,
              const uint16_t* w, int bpp, const int (&pick)[3]) {
  // The table entries are absolute source columns, so a caller finishing a row partway advances
  // out, x0, x1 and w together but leaves src at the row start. An n of zero writes nothing.
  for (int32_t x = 0; x < n; ++x) {
    // The weights sum to 256, so the result is the sample scaled by 256 and peaks at 255 * 256 =
    // 65280, which fits 16 bits. With samples 10 and 20 and w = 64: 192 * 10 + 64 * 20 = 3200,
    // that is 12.5 * 256.
    const uint32_t wr = w[x], wl = 256 - wr;
    const uint8_t* l = src + bpp * x0[x];
    const uint8_t* r = src + bpp * x1[x];
    for (int c = 0; c < 3; ++c) out[3 * x + c] = static_cast<uint16_t>(wl * l[pick[c]] + wr * r[pick[c]]);
  }
}

}  // namespace

void kazHResizeBGR(const uint8_t* src, uint16_t* out, int32_t n, const uint16_t* x0,
                   const uint16_t* x1, const uint16_t* w) {
  HResize3(src, out, n, x0, x1, w, 3, {0, 1, 2});
}

void kazHResizeRGBAToBGR(const uint8_t* src, uint16_t* out, int32_t n, const uint16_t* x0,
                         const uint16_t* x1, const uint16_t* w) {
  HResize3(src, out, n, x0, x1, w, 4, {2, 1, 0});  // B, G, R out of R, G, B, A
}

void kazHResize32(const uint8_t* src, uint32_t* out, int32_t n, const uint16_t* x0,
                  const uint16_t* x1, const uint16_t* w, int32_t shift) {
  // With shift 12 a value reaches 255 * 4096 = 1044480, hence the 32-bit output.
  const uint32_t one = 1u << shift;
  for (int32_t x = 0; x < n; ++x) out[x] = (one - w[x]) * src[x0[x]] + w[x] * src[x1[x]];
}

void kazHResizeClamped(const uint8_t* src, int32_t srcW, uint16_t* out, int32_t n,
                       const uint16_t* x0, const uint16_t* x1, const uint16_t* w, int32_t shift) {
  const uint32_t one = 1u << shift;
  const int32_t last = srcW - 1;
  for (int32_t x = 0; x < n; ++x) {
    // Only the upper end needs clamping because the entries are unsigned; srcW must be at least 1,
    // or last would be negative.
    const int32_t c0 = std::min<int32_t>(x0[x], last);
    const int32_t c1 = std::min<int32_t>(x1[x], last);
    out[x] = static_cast<uint16_t>((one - w[x]) * src[c0] + w[x] * src[c1]);
  }
}

void kazVResizeRound(const uint16_t* a, const uint16_t* b, uint8_t* out, int32_t n, int32_t wy) {
  const uint32_t wb = static_cast<uint32_t>(wy), wa = 256 - wb;
  for (int32_t x = 0; x < n; ++x) {
    // The clamp matters here: a = b = 65535 gives 16809728 >> 16 = 256. For a = b = 384 (1.5 *
    // 256) this rounds to 2, where kazVResizeTrunc gives 1.
    out[x] = static_cast<uint8_t>(std::min<uint32_t>(255, (a[x] * wa + b[x] * wb + 32768) >> 16));
  }
}

void kazVResizeTrunc(const uint16_t* a, const uint16_t* b, uint8_t* out, int32_t n, int32_t wy) {
  const uint32_t wb = static_cast<uint32_t>(wy), wa = 256 - wb;
  for (int32_t x = 0; x < n; ++x) {
    out[x] = static_cast<uint8_t>(std::min<uint32_t>(255, (a[x] * wa + b[x] * wb) >> 16));
  }
}

void kazVResize12(const uint32_t* a, const uint32_t* b, uint8_t* out, int32_t n, int32_t wy) {
  const uint32_t wb = static_cast<uint32_t>(wy), wa = 4096 - wb;
  for (int32_t x = 0; x < n; ++x) {
    // The shift of 24 removes 12 weight bits from each pass. Rows made with shift 12 peak at 255 *
    // 4096 * 4096 = 4278190080, just inside 32 unsigned bits.
    out[x] = static_cast<uint8_t>(std::min<uint32_t>(255, (a[x] * wa + b[x] * wb) >> 24));
  }
}

void kazVBlend8(const uint8_t* a, const uint8_t* b, uint8_t* out, int32_t n, int32_t w) {
  const uint32_t wb = static_cast<uint32_t>(w), wa = 256 - wb;
  // At w = 0 or 256 one weight vanishes and the other row comes back unchanged, since the added
  // 128 is shifted out.
  for (int32_t x = 0; x < n; ++x) out[x] = static_cast<uint8_t>((a[x] * wa + b[x] * wb + 128) >> 8);
}

void kazHResizeU16(const uint16_t* src, uint32_t* out, int32_t n, const uint16_t* x0,
                   const uint16_t* x1, const uint16_t* w) {
  for (int32_t x = 0; x < n; ++x) {
    out[x] = (256u - w[x]) * src[x0[x]] + static_cast<uint32_t>(w[x]) * src[x1[x]];
  }
}

void kazHResizeS16(const int16_t* src, int32_t* out, int32_t n, const uint16_t* x0,
                   const uint16_t* x1, const uint16_t* w) {
  for (int32_t x = 0; x < n; ++x) {
    out[x] = (256 - w[x]) * src[x0[x]] + w[x] * src[x1[x]];
  }
}

void kazVResizeU16(const uint32_t* a, const uint32_t* b, uint16_t* out, int32_t n, int32_t wy) {
  const uint32_t wb = static_cast<uint32_t>(wy), wa = 256 - wb;
  // Full-scale input gives 65535 * 256 * 256 = 4294901760, which still fits unsigned 32 bits but
  // not signed.
  for (int32_t x = 0; x < n; ++x) out[x] = static_cast<uint16_t>((a[x] * wa + b[x] * wb) >> 16);
}

void kazVResizeS16(const int32_t* a, const int32_t* b, int16_t* out, int32_t n, int32_t wy) {
  // |a|, |b| <= 32768 * 256, so the blend stays within int32; >> is the floor.
  const int32_t wa = 256 - wy;
  // For example a = b = -128 gives -32768 >> 16 = -1, where a division would give 0.
  for (int32_t x = 0; x < n; ++x) out[x] = static_cast<int16_t>((a[x] * wa + b[x] * wy) >> 16);
}

}  // namespace ref
