// qopt_test_util.h: what the 8-bit kernel tests share: a net with the 8-bit backend registered
// on a chosen thread count, quantised tensors made from bytes, their bytes read back, and a
// seeded generator.
#ifndef KAZ_TESTS_IMPL_QOPT_QOPT_TEST_UTIL_H
#define KAZ_TESTS_IMPL_QOPT_QOPT_TEST_UTIL_H

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "impl_qopt/qopt_kernels.h"
#include "tests/util/test_data.h"
#include "tests/znrt/znrt_test_util.h"

namespace qopttest {

// A net registered with "QOPT" on nthread threads, owning the tensors the test makes.
class QNet {
 public:
  explicit QNet(int32_t nthread = 1) {
    impl_init(net_.net(), znrttest::NoInit, znrttest::NoForward, znrttest::NoRelease, "QOPT",
              nthread, nullptr, 0);
  }
  znrt_net* net() { return net_.net(); }
  znrt_net* operator->() { return net_.net(); }

  // An 8-bit tensor holding bytes in layout L (2 NHWC unless given), quantised (scale, zp).
  _vtensor_* U8(int n, int c, int h, int w, const std::vector<uint8_t>& bytes, float scale = 1.0f,
                int32_t zp = 0, uint32_t L = ZNRT_LAYOUT_NHWC) {
    _vtensor_* t = Empty(n, c, h, w);
    uint8_t* p = u8(t, L, 1);
    for (size_t i = 0; i < bytes.size(); ++i) p[i] = bytes[i];
    set_quant(t, zp, 0.0f, 0.0f, scale);
    return t;
  }
  _vtensor_* F32(int n, int c, int h, int w, const std::vector<float>& values,
                 uint32_t L = ZNRT_LAYOUT_NHWC) {
    _vtensor_* t = Empty(n, c, h, w);
    float* p = f32(t, L, 1);
    for (size_t i = 0; i < values.size(); ++i) p[i] = values[i];
    return t;
  }
  // An output tensor with its pending quantisation set, as the forward function does.
  _vtensor_* Out(int n, int c, int h, int w, float scale = 1.0f, int32_t zp = 0) {
    _vtensor_* t = Empty(n, c, h, w);
    set_out_quant(t, zp, 0.0f, 0.0f, scale);
    return t;
  }
  _vtensor_* Empty(int n, int c, int h, int w) {
    tensors_.emplace_back(new _vtensor_(net(), n, c, h, w));
    return tensors_.back().get();
  }

 private:
  znrttest::OwnedNet net_;
  std::vector<std::unique_ptr<_vtensor_>> tensors_;
};

inline std::vector<uint8_t> Bytes(_vtensor_* t, uint32_t L = ZNRT_LAYOUT_NHWC) {
  const uint8_t* p = u8(t, L, 0);
  return p ? std::vector<uint8_t>(p, p + element_count(t)) : std::vector<uint8_t>();
}
inline std::vector<float> Floats(_vtensor_* t, uint32_t L = ZNRT_LAYOUT_NHWC) {
  const float* p = f32(t, L, 0);
  return p ? std::vector<float>(p, p + element_count(t)) : std::vector<float>();
}

// The seeded generator of a test (the seed is printed by the harness on failure).
inline std::mt19937& Rng() {
  static std::mt19937 rng(kaztest::Seed());
  return rng;
}
inline std::vector<uint8_t> RandomU8(size_t n) {
  std::vector<uint8_t> v(n);
  std::uniform_int_distribution<int> d(0, 255);
  for (auto& b : v) b = static_cast<uint8_t>(d(Rng()));
  return v;
}

// Round half away from zero, then clamp: the ideal byte of a real value.
inline int IdealByte(double v) {
  const double r = v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
  return r < 0 ? 0 : (r > 255 ? 255 : static_cast<int>(r));
}

// True when not every byte is 0 or 255: a check that a case tests arithmetic, not saturation.
inline bool NotAllSaturated(const std::vector<uint8_t>& v) {
  for (uint8_t b : v)
    if (b != 0 && b != 255) return true;
  return false;
}

}  // namespace qopttest

#endif
