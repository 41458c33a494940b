// fuzz_simde_shll.h: forced into every C++ unit of the clang fuzz build on x86. SIMDe 0.7.4 under
// clang refuses vshll_n_* with a shift equal to the element width (valid NEON: SHLL), through an
// error attribute that no flag turns off; these forms widen and then shift, which is the same
// operation over the whole range 0..width.
#ifndef KAZ_TESTS_LUMAVEIL_FUZZ_SIMDE_SHLL_H
#define KAZ_TESTS_LUMAVEIL_FUZZ_SIMDE_SHLL_H

#if defined(__cplusplus) && !defined(__aarch64__)
#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/arm/neon.h>
#undef vshll_n_u8
#undef vshll_n_s8
#undef vshll_n_u16
#undef vshll_n_s16
#define vshll_n_u8(a, n) simde_vshlq_n_u16(simde_vmovl_u8(a), (n))
#define vshll_n_s8(a, n) simde_vshlq_n_s16(simde_vmovl_s8(a), (n))
#define vshll_n_u16(a, n) simde_vshlq_n_u32(simde_vmovl_u16(a), (n))
#define vshll_n_s16(a, n) simde_vshlq_n_s32(simde_vmovl_s16(a), (n))
#endif

#endif
