// znrt_helpers.cpp: format_trans (one algorithm, four element types), timeProfier and the Q31
// multiplier of the 8-bit kernels.
#include "znrt/znrt_helpers.h"

#include <math.h>
#include <string.h>

#include "znrt/libznrt.h"
#include "znrt/znrt_internal.h"

namespace {

// Supported pairs, in the order they are checked.
const uint32_t kPairs[13][2] = {{1, 2}, {2, 1}, {4, 3}, {3, 4}, {1, 5}, {5, 1}, {1, 6},
                                {6, 1}, {5, 2}, {6, 5}, {2, 5}, {6, 2}, {2, 6}};

bool pair_supported(uint32_t from, uint32_t to) {
  for (const auto& p : kPairs)
    if (p[0] == from && p[1] == to) return true;
  return false;
}

struct Strides {
  size_t n, c, h, w;
};

// Element strides of each dimension in a layout code (every code is a permutation of n, c, h, w).
Strides strides_of(uint32_t code, size_t N, size_t C, size_t H, size_t W) {
  switch (code) {
    case ZNRT_LAYOUT_NHWC:
    case ZNRT_LAYOUT_INDEX_NHWC:
      return {H * W * C, 1, W * C, C};
    case ZNRT_LAYOUT_HWCN:
      return {1, N, W * C * N, C * N};
    case ZNRT_LAYOUT_CHWN:
      return {1, H * W * N, W * N, N};
    default:  // 1 and 3
      return {C * H * W, H * W, W, 1};
  }
}

// Index values as 32-bit integers: 8- and 16-bit elements as unsigned values (the 16-bit form
// works on half bit patterns), floats truncated toward zero with saturation and NaN as 0.
template <class T>
int32_t index_value(T v) {
  return static_cast<int32_t>(v);
}
template <>
int32_t index_value<float>(float v) {
  if (v != v) return 0;
  if (v >= 2147483648.0f) return 0x7FFFFFFF;
  if (v < -2147483648.0f) return static_cast<int32_t>(0x80000000u);
  return static_cast<int32_t>(v);
}

template <class T>
T from_index(int32_t v) {
  return static_cast<T>(static_cast<uint32_t>(v));  // truncated to the element's width
}
template <>
float from_index<float>(int32_t v) {
  return static_cast<float>(v);
}
template <>
int32_t from_index<int32_t>(int32_t v) {
  return v;
}

inline int32_t wrap_mul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline int32_t wrap_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t wrap_sub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
// Truncating division of 32-bit values that wraps like the rest (INT_MIN / -1 gives INT_MIN).
inline int32_t wrap_div(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(a) / b));
}

// Lines are logged under the public entry's name.
#define ZNRT_TRANS_LOG(...) \
  znrt_log(ZNRT_LOG_ERROR, 0, __FILE__, "format_trans", __LINE__, __VA_ARGS__)

void fail(znrt_net* net, int32_t status) {
  if (net) net->status = status;
}

template <class T>
int32_t trans(znrt_net* net, uint32_t from, uint32_t to, T* data, int32_t n, int32_t c, int32_t h,
              int32_t w, int32_t p1, int32_t p3) {
  if (from == to) return 0;
  size_t count = 0;
  if (data == nullptr || !znrt_detail::element_count64(n, c, h, w, &count)) {
    ZNRT_TRANS_LOG("format_trans dims (%d, %d, %d, %d) invalid", n, c, h, w);
    fail(net, ZNRT_E_INVALID_ARG);
    return ZNRT_E_INVALID_ARG;
  }
  T* workpad = static_cast<T*>(ZNRT_MALLOC(count * sizeof(T)));
  if (workpad == nullptr) {
    fail(net, ZNRT_E_OUT_OF_MEMORY);
    ZNRT_TRANS_LOG("workpad %p, %d, %d Malloc failed", static_cast<void*>(net),
                   static_cast<int>(count), static_cast<int>(sizeof(T)));
    return ZNRT_E_OUT_OF_MEMORY;
  }
  if (!pair_supported(from, to)) {
    ZNRT_TRANS_LOG("[LIBZNRT ERR] format_trans error: (%d->%d)", from, to);
    ZNRT_FREE(&workpad);
    // The buffer keeps its order; stop the net rather than let later layers misread it.
    fail(net, ZNRT_E_ARG_NOT_IMPLEMENTED);
    return ZNRT_E_ARG_NOT_IMPLEMENTED;
  }
  const bool vector_pair = (from == 1 && to == 2) || (from == 2 && to == 1);
  if (vector_pair && h == 1 && w == 1) {  // the two orders coincide
    ZNRT_FREE(&workpad);
    return 0;
  }
  if (from == ZNRT_LAYOUT_INDEX_NHWC && to == ZNRT_LAYOUT_INDEX_NCHW) {
    // x = (h'*p3 + w')*p1 + c becomes h'*p3 + w'.
    const int32_t row = wrap_mul(p3, p1);
    if (p1 == 0 || row == 0) {
      ZNRT_TRANS_LOG("format_trans index params (%d, %d) invalid", p1, p3);
      ZNRT_FREE(&workpad);
      fail(net, ZNRT_E_INVALID_ARG);
      return ZNRT_E_INVALID_ARG;
    }
    for (size_t i = 0; i < count; ++i) {
      int32_t x = index_value(data[i]);
      int32_t q = wrap_div(x, row);
      int32_t r = wrap_div(wrap_sub(x, wrap_mul(q, row)), p1);
      data[i] = from_index<T>(wrap_add(r, wrap_mul(q, p3)));
    }
  } else if (from == ZNRT_LAYOUT_INDEX_NCHW && to == ZNRT_LAYOUT_INDEX_NHWC) {
    // Plane k of H*W values: x becomes x*p1 + k, for the first p1 planes (one batch when p1 = C),
    // never past the planes the buffer holds.
    const size_t plane = static_cast<size_t>(h) * static_cast<size_t>(w);
    const size_t planes = static_cast<size_t>(n) * static_cast<size_t>(c);
    const size_t stepped = p1 > 0 ? (static_cast<size_t>(p1) < planes ? p1 : planes) : 0;
    for (size_t k = 0; k < stepped; ++k) {
      T* p = data + k * plane;
      for (size_t i = 0; i < plane; ++i)
        p[i] = from_index<T>(wrap_add(wrap_mul(index_value(p[i]), p1), static_cast<int32_t>(k)));
    }
  }
  size_t N = n, C = c, H = h, W = w;
  const Strides s = strides_of(from, N, C, H, W);
  const Strides d = strides_of(to, N, C, H, W);
  // Rows and columns that stay one run in both orders (NCHW <-> NHWC) are walked as one long
  // run; the element order of the walk is the same.
  size_t sw = s.w, dw = d.w, sh = s.h, dh = d.h;
  if (s.h == W * s.w && d.h == W * d.w) {
    W *= H;
    H = 1;
    sh = dh = 0;
  }
  for (size_t in = 0; in < N; ++in)
    for (size_t ic = 0; ic < C; ++ic)
      for (size_t ih = 0; ih < H; ++ih) {
        const T* src = data + in * s.n + ic * s.c + ih * sh;
        T* dst = workpad + in * d.n + ic * d.c + ih * dh;
        if (sw == 1)  // reading a contiguous run: the common NCHW -> NHWC case
          for (size_t iw = 0; iw < W; ++iw) dst[iw * dw] = src[iw];
        else if (dw == 1)
          for (size_t iw = 0; iw < W; ++iw) dst[iw] = src[iw * sw];
        else
          for (size_t iw = 0; iw < W; ++iw) dst[iw * dw] = src[iw * sw];
      }
  memcpy(data, workpad, count * sizeof(T));
  ZNRT_FREE(&workpad);
  return 0;
}

}  // namespace

int32_t format_trans(znrt_net* net, uint32_t from, uint32_t to, uint8_t* data, int32_t n, int32_t c,
                     int32_t h, int32_t w, int32_t p1, int32_t p2, int32_t p3) {
  return trans(net, from, to, data, n, c, h, w, p1, p3);
}

int32_t format_trans(znrt_net* net, uint32_t from, uint32_t to, float* data, int32_t n, int32_t c,
                     int32_t h, int32_t w, int32_t p1, int32_t p2, int32_t p3) {
  return trans(net, from, to, data, n, c, h, w, p1, p3);
}

int32_t format_trans(znrt_net* net, uint32_t from, uint32_t to, uint16_t* data, int32_t n,
                     int32_t c, int32_t h, int32_t w, int32_t p1, int32_t p2, int32_t p3) {
  return trans(net, from, to, data, n, c, h, w, p1, p3);
}

int32_t format_trans(znrt_net* net, uint32_t from, uint32_t to, int32_t* data, int32_t n, int32_t c,
                     int32_t h, int32_t w, int32_t p1, int32_t p2, int32_t p3) {
  return trans(net, from, to, data, n, c, h, w, p1, p3);
}

timeProfier::timeProfier(const char* l) : label(l ? l : "") {
  start_us = end_us = znrt_detail::now_us();
}

timeProfier::~timeProfier() {
  end_us = znrt_detail::now_us();
  // The elapsed microseconds go through single precision on their way to seconds.
  double seconds = static_cast<double>(static_cast<float>(end_us - start_us)) / 1000000.0;
  ZNRT_LOGD("%s cost: %f s", label.c_str(), seconds);
}

#define ZNRT_QMUL_LOG(...)                                                                     \
  znrt_log(ZNRT_LOG_ERROR, 0, __FILE__, "gemm_quantize_multiplier_smaller_than_one", __LINE__, \
           __VA_ARGS__)

int32_t gemm_quantize_multiplier_smaller_than_one(int32_t* quantized_multiplier,
                                                  int32_t* right_shift, float real_multiplier) {
  float r = real_multiplier;
  if (!(r > 0.0f)) {
    // Doubling never reaches 0.5 from here: report instead of looping.
    ZNRT_QMUL_LOG("real_multiplier = %f, <= 0", static_cast<double>(r));
    *quantized_multiplier = 0;
    *right_shift = 0;
    return ZNRT_E_INVALID_ARG;
  }
  const bool too_large = !(r < 1.0f);
  if (too_large) ZNRT_QMUL_LOG("real_multiplier = %f, >= 1", static_cast<double>(r));
  int32_t s = 0;
  while (r < 0.5f) {
    r = r + r;
    ++s;
  }
  if (s > 31) {
    // r < 2^-32: every int32 accumulator scales to below one half, so the exact result is 0;
    // q = 0 says so without a shift beyond the word.
    *quantized_multiplier = 0;
    *right_shift = 0;
    return 0;
  }
  // Nearest integer, halves away from zero; an infinite r saturates instead of overflowing.
  double scaled = static_cast<double>(r) * 2147483648.0;
  if (scaled > 4611686018427387904.0) scaled = 4611686018427387904.0;
  int64_t q = llround(scaled);
  if (q > (int64_t{1} << 31))
    ZNRT_QMUL_LOG("q = %lld, > %lld", static_cast<long long>(q), 2147483648LL);
  if (q == (int64_t{1} << 31)) {
    q = int64_t{1} << 30;
    --s;
  }
  if (s < 0) ZNRT_QMUL_LOG("s = %d, < 0", s);
  if (q >= (int64_t{1} << 31))
    ZNRT_QMUL_LOG("q = %lld, > max %lld", static_cast<long long>(q), 2147483647LL);
  *quantized_multiplier = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(q)));
  *right_shift = s;
  return too_large ? ZNRT_E_INVALID_ARG : 0;
}
