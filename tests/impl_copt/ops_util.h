// ops_util.h: what the tests of the float kernels outside the NHWC convolutions share: a net
// with both float backends on a chosen thread count that owns the test's tensors, filling and
// reading tensors in a layout, seeded values, and exact comparison naming the first mismatch.
#ifndef KAZ_TESTS_IMPL_COPT_OPS_UTIL_H
#define KAZ_TESTS_IMPL_COPT_OPS_UTIL_H

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/util/test_data.h"
#include "tests/znrt/znrt_test_util.h"
#include "znrt/libznrt.h"
#include "znrt/znrt_ops.h"

namespace opstest {

constexpr uint32_t kNchw = ZNRT_LAYOUT_NCHW;
constexpr uint32_t kNhwc = ZNRT_LAYOUT_NHWC;
constexpr float kSentinel = 12345.5f;  // an output value no kernel of the tests produces

// Values drawn from [lo, hi).
inline std::vector<float> Random(size_t count, uint32_t seed, float lo = -4.0f, float hi = 4.0f) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(lo, hi);
  std::vector<float> v(count);
  for (float& f : v) f = d(rng);
  return v;
}

inline std::vector<float> Iota(size_t count, float first = 1.0f) {
  std::vector<float> v(count);
  for (size_t i = 0; i < count; ++i) v[i] = first + static_cast<float>(i);
  return v;
}

// A net with "copt" and "COPT" registered; the tensors it makes go before the net does.
class Net {
 public:
  explicit Net(int threads = 1) {
    EXPECT_EQ(impl_init(net_.net(), znrttest::NoInit, znrttest::NoForward, znrttest::NoRelease,
                        "copt|COPT", threads, nullptr, 0),
              0);
  }
  znrt_net* get() { return net_.net(); }
  znrt_net* operator->() { return net_.net(); }

  _vtensor_* Tensor(int n, int c, int h, int w) {
    tensors_.emplace_back(new _vtensor_(net_.net(), n, c, h, w));
    return tensors_.back().get();
  }
  // A tensor holding values in the given layout.
  _vtensor_* Tensor(int n, int c, int h, int w, const std::vector<float>& v, uint32_t layout) {
    _vtensor_* t = Tensor(n, c, h, w);
    Fill(t, v, layout);
    return t;
  }
  // An output tensor with every value set to the sentinel, in the given layout.
  _vtensor_* Output(int n, int c, int h, int w, uint32_t layout) {
    _vtensor_* t = Tensor(n, c, h, w);
    Fill(t, std::vector<float>(static_cast<size_t>(n) * c * h * w, kSentinel), layout);
    return t;
  }

  static void Fill(_vtensor_* t, const std::vector<float>& v, uint32_t layout) {
    float* p = f32(t, layout, 1);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(v.size(), element_count(t));
    std::copy(v.begin(), v.end(), p);
  }

 private:
  znrttest::OwnedNet net_;
  std::vector<std::unique_ptr<_vtensor_>> tensors_;
};

// The tensor's values in the layout (converting it, as a consumer would).
inline std::vector<float> Values(_vtensor_* t, uint32_t layout) {
  const float* p = f32(t, layout, 0);
  if (p == nullptr) return {};
  return std::vector<float>(p, p + element_count(t));
}

// Bitwise equal floats (so -0 and 0 differ, and NaN equals only the same NaN).
inline ::testing::AssertionResult Same(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size())
    return ::testing::AssertionFailure() << "sizes " << a.size() << " and " << b.size();
  for (size_t i = 0; i < a.size(); ++i)
    if (memcmp(&a[i], &b[i], sizeof(float)) != 0)
      return ::testing::AssertionFailure()
             << "value " << i << ": " << a[i] << " vs " << b[i] << " (diff " << a[i] - b[i] << ")";
  return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult Near(const std::vector<float>& a, const std::vector<float>& b,
                                       float tolerance) {
  if (a.size() != b.size())
    return ::testing::AssertionFailure() << "sizes " << a.size() << " and " << b.size();
  for (size_t i = 0; i < a.size(); ++i)
    if (!(std::fabs(a[i] - b[i]) <= tolerance))
      return ::testing::AssertionFailure() << "value " << i << ": " << a[i] << " vs " << b[i];
  return ::testing::AssertionSuccess();
}

}  // namespace opstest

#endif
