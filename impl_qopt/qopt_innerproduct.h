// qopt_innerproduct.h: the output stage of the 8-bit inner product, apart from the kernel so
// that its derivation and its scalar model can be checked on their own.
#ifndef KAZ_IMPL_QOPT_QOPT_INNERPRODUCT_H
#define KAZ_IMPL_QOPT_QOPT_INNERPRODUCT_H

#include <stdint.h>

// gemmlowp's OutputStageQuantizeDownInt32ToUint8Scale record: an accumulator a becomes
// ((a + result_offset) * result_mult_int) rounded down by result_shift bits, then saturated.
struct qopt_ip_stage {
  int32_t result_offset, result_mult_int, result_shift;
  // Bounds for the accumulator before the stage so that (a + offset) * mult stays in int32 (the
  // stage multiplies in 32 bits); a clamped accumulator still saturates to the same byte.
  int32_t clamp_min, clamp_max;
};

// The stage for s = si * sw / so and the output zero point zo (its low byte).
qopt_ip_stage qopt_ip_stage_of(float si, float sw, float so, int32_t zo);

// The byte the gemmlowp pipeline (clamp, quantize down, saturating cast) gives for an int32
// accumulator: the scalar model the tests hold the kernel to.
uint8_t qopt_ip_stage_apply(const qopt_ip_stage& st, int32_t acc);

#endif
