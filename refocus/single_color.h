// single_color.h: the row kernels of the back-camera single-colour background (chroma pulled
// toward neutral and mixed back by the raw mask, RGBA pulled toward its grey) and their scalar
// references. The entry, KAZ_BackCamera_SingleColorBackground, is declared in
// refocus/kaz_refocus_effects.h; planar chroma rows use feather::PullRow with level 128.
#ifndef KAZ_REFOCUS_SINGLE_COLOR_H
#define KAZ_REFOCUS_SINGLE_COLOR_H

#include <stdint.h>

namespace single_color {

// Both bytes c of pair x: g = ((255 - m[x]) c + 128 m[x] + 128) / 255, then
// (g n[x] + (255 - n[x]) c) / 255 without a rounding term. swap takes the input's pair in the
// other byte order (NV12 into NV21 or back). dst may be src.
void GreyPairsRow(const uint8_t* src, const uint8_t* m, const uint8_t* n, uint8_t* dst,
                  int32_t pairs, bool swap);
// R, G, B of pixel x pulled toward (299 R + 587 G + 114 B + 500) / 1000 with weight m[x]; alpha
// copied. dst may be src.
void GreyRgbaRow(const uint8_t* src, const uint8_t* m, uint8_t* dst, int32_t pixels);

namespace ref {
void GreyPairsRow(const uint8_t* src, const uint8_t* m, const uint8_t* n, uint8_t* dst,
                  int32_t pairs, bool swap);
}  // namespace ref

}  // namespace single_color

#endif
