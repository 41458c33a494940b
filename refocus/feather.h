// feather.h: the row kernels of the back-camera feather effect (mask rescales and the pull of
// luma toward a level and of chroma toward neutral) and their scalar references. The entry,
// KAZ_BackCamera_GetFeatherEffect, is declared in refocus/kaz_refocus_effects.h.
#ifndef KAZ_REFOCUS_FEATHER_H
#define KAZ_REFOCUS_FEATHER_H

#include <stdint.h>

namespace feather {

// b = min(floor(a x 255 / 164), 255). Columns below ((w - 1) & ~7) take the eight-lane form
// trunc(a x 1.554878f) saturated, which gives 254 for a = 164; the last one to eight columns the
// integer form (both kept: the feather's bytes follow the column rule).
void RescaleMaskRow(const uint8_t* a, uint8_t* b, int32_t w);
// s = min((s x 255) >> 7, 255) in place.
void StretchMaskRow(uint8_t* s, int32_t w);
// dst = ((255 - m) src + m level + 128) / 255 over n bytes; dst may be src.
void PullRow(const uint8_t* src, const uint8_t* m, uint8_t* dst, int32_t n, uint8_t level);
// Interleaved chroma: both bytes of pair x pulled toward 128 with weight m[2x]; swap exchanges
// the two bytes of every pair (NV12 into NV21 or back). dst may be src.
void PullPairsRow(const uint8_t* src, const uint8_t* m, uint8_t* dst, int32_t pairs, bool swap);
// Planar chroma: sample x pulled toward 128 with weight m[2x]. dst may be src.
void PullPlanarRow(const uint8_t* src, const uint8_t* m, uint8_t* dst, int32_t n);

namespace ref {
// One byte at a time in the kernels' arithmetic, with the column rule of RescaleMaskRow.
void RescaleMaskRow(const uint8_t* a, uint8_t* b, int32_t w);
void StretchMaskRow(uint8_t* s, int32_t w);
void PullRow(const uint8_t* src, const uint8_t* m, uint8_t* dst, int32_t n, uint8_t level);
void PullPairsRow(const uint8_t* src, const uint8_t* m, uint8_t* dst, int32_t pairs, bool swap);
void PullPlanarRow(const uint8_t* src, const uint8_t* m, uint8_t* dst, int32_t n);
}  // namespace ref

}  // namespace feather

#endif
