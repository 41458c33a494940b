// znrt_helpers.h: in-place layout conversion of one tensor buffer (format_trans), the scoped
// timer timeProfier and the Q31 multiplier of the 8-bit kernels.
#ifndef KAZ_ZNRT_ZNRT_HELPERS_H
#define KAZ_ZNRT_ZNRT_HELPERS_H

#include <stdint.h>

#include <string>

struct znrt_net;

// Reorders the n*c*h*w elements of data from layout code `from` to `to` (codes of
// libznrt_tensor.h); between the index forms 4 and 3 it also rewrites the stored positions, with
// p1 the channel count and p3 the width of the indexed tensor (p2 unused). Supported pairs:
// 1<->2, 4<->3, 1<->5, 1<->6, 5->2, 6->5, 2->5, 6->2, 2->6.
// Returns 0, or a negative status with the buffer unchanged; a failure also goes into the net's
// status (0xF0000001 no work buffer, 0xF0000004 unsupported pair, 0xF0000003 bad dimensions or
// index parameters), so the net stops at its next layer.
int32_t format_trans(znrt_net* net, uint32_t from, uint32_t to, uint8_t* data, int32_t n, int32_t c,
                     int32_t h, int32_t w, int32_t p1, int32_t p2, int32_t p3);
int32_t format_trans(znrt_net* net, uint32_t from, uint32_t to, float* data, int32_t n, int32_t c,
                     int32_t h, int32_t w, int32_t p1, int32_t p2, int32_t p3);
int32_t format_trans(znrt_net* net, uint32_t from, uint32_t to, uint16_t* data, int32_t n,
                     int32_t c, int32_t h, int32_t w, int32_t p1, int32_t p2, int32_t p3);
int32_t format_trans(znrt_net* net, uint32_t from, uint32_t to, int32_t* data, int32_t n, int32_t c,
                     int32_t h, int32_t w, int32_t p1, int32_t p2, int32_t p3);

// Turns a real multiplier r in (0, 1) into q in [2^30, 2^31 - 1] and a right shift s >= 0 with
// r close to q * 2^-31 * 2^-s, and returns 0; s <= 31, and r below 2^-32 (which maps every int32
// accumulator to 0) gives q = 0, s = 0. Outside (0, 1) it logs what is wrong and returns
// 0xF0000003 so the kernel stops: r <= 0 (or NaN) gives q = 0, s = 0 instead of doubling for
// ever; r >= 1 leaves the pair the steps produce (r = 1: q = 2^30, s = -1), which no shift can use.
int32_t gemm_quantize_multiplier_smaller_than_one(int32_t* quantized_multiplier,
                                                  int32_t* right_shift, float real_multiplier);

// Logs DEBUG "<label> cost: <seconds> s" when it goes out of scope.
struct timeProfier {
  int64_t start_us;
  int64_t end_us;
  std::string label;
  explicit timeProfier(const char* label);
  ~timeProfier();
  timeProfier(const timeProfier&) = delete;
  timeProfier& operator=(const timeProfier&) = delete;
};

#endif
