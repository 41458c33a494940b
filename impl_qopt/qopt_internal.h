// qopt_internal.h: what two files of the 8-bit backend share besides the kernel contract and
// the row loops: the coefficients of the two products and the float softmax's pixel loop.
#ifndef KAZ_IMPL_QOPT_QOPT_INTERNAL_H
#define KAZ_IMPL_QOPT_QOPT_INTERNAL_H

#include <stdint.h>

class _vtensor_;

// Coefficients of out = clamp((K - a * Kb + (a * M - Ka) * b) >> Q), the rounded form of
// (sa * sb / so) * (a - za) * (b - zb) + zo.
struct qopt_product {
  int32_t M, Ka, Kb, K, Q;
};
enum qopt_product_rule {
  QOPT_PRODUCT_EMUL,     // pre-shift from 30; Q = 0 when D < 2
  QOPT_PRODUCT_EMUL_31,  // counting from 31 (logs an underflow of the count)
  QOPT_PRODUCT_MUL,      // counting from 31; D < 2 is logged and gives Q = 1, r = 2 / D
};
qopt_product qopt_product_coefficients(const _vtensor_* a, const _vtensor_* b, const _vtensor_* out,
                                       qopt_product_rule rule, const char* func);

#endif
