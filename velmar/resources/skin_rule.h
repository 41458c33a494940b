// skin_rule.h: the placeholder rule behind both skin look-up tables (the CPU table over Y, U, V
// and the 33^3 RGB table of the GPU): an elliptic cone around the chroma of typical skin (U 110,
// V 152 on the 0..255 scale), zero from 40 steps of U or 32 of V away, damped for very dark and
// very bright luma. Integer arithmetic only, so every target builds the same bytes.
#ifndef KAZ_VELMAR_RESOURCES_SKIN_RULE_H
#define KAZ_VELMAR_RESOURCES_SKIN_RULE_H

#include <stdint.h>

namespace velmar {

// Skin likelihood 0..255 of a colour given as Y, U, V (0..255, chroma offset 128).
uint8_t skinLikelihoodYUV(int32_t y, int32_t u, int32_t v);

}  // namespace velmar

#endif
