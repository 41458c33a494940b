// znrt_internal.h: what several engine units share and the tests may reach: clock readings,
// the log line formatter, checked element counts, and what the layer wrappers hand to their
// tuning pass and statistics records.
#ifndef KAZ_ZNRT_ZNRT_INTERNAL_H
#define KAZ_ZNRT_ZNRT_INTERNAL_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include <string>
#include <type_traits>

#include "znrt/znrt_ops.h"

namespace znrt_detail {

// Wall clock in whole microseconds (seconds * 1000000 + microseconds).
int64_t now_us();
// The same reading as a double, as the per-layer kernel timer takes it.
double now_us_double();

// The line znrt_log writes for a message stamped with local time tm (level 0..3).
std::string format_log_line(const struct tm& tm, int32_t level, int32_t short_form,
                            const char* file, const char* func, int32_t line, const char* message);

// Largest element count a tensor may have: the index arithmetic of tensors and kernels is 32-bit.
constexpr int64_t kMaxElements = 0x7FFFFFFF;

// n*c*h*w for dimensions that are all >= 0 and whose product does not exceed kMaxElements;
// false otherwise (a negative dimension or an overflowing product).
inline bool element_count64(int32_t n, int32_t c, int32_t h, int32_t w, size_t* count) {
  if (n < 0 || c < 0 || h < 0 || w < 0) return false;
  int64_t p = 1;
  const int32_t dims[4] = {n, c, h, w};
  for (int32_t d : dims) {
    if (d == 0) {
      *count = 0;
      return true;
    }
    if (p > kMaxElements / d) return false;
    p *= d;
  }
  *count = static_cast<size_t>(p);
  return true;
}

// Logs "return error 0x%x in moudle %d" with 0xF0000018 and module 0 for the calling site and
// returns 0xF0000018.
int32_t report_null_argument(const char* file, const char* func, int32_t line);

// A non-owning reference to a callable, so that the wrapper template can hand its kernel call to
// the non-template tuning pass without allocating.
template <class Sig>
class fn_ref;
template <class R, class... A>
class fn_ref<R(A...)> {
 public:
  template <class F, class = typename std::enable_if<
                         !std::is_same<typename std::decay<F>::type, fn_ref>::value>::type>
  fn_ref(F& f)  // NOLINT: implicit on purpose
      : obj_(&f), call_([](void* o, A... a) -> R { return (*static_cast<F*>(o))(a...); }) {}
  R operator()(A... a) const { return call_(obj_, a...); }

 private:
  void* obj_;
  R (*call_)(void*, A...);
};

// One layer call as the tuning pass sees it: the wrapper's name, unit and line for its warnings.
struct layer_site {
  const char* name;  // the layer name as the wrapper received it (may be null)
  znrt_net* net;
  int32_t kind;
  const char* file;
  const char* wrapper;
  int32_t line;
};

// The tuning pass of one wrapper call (tuning_mode 1), one overload per shape of the first two
// arguments: single (input, output), input list, input and output lists, output list. trial calls
// a kernel with substitutes for those two arguments and the wrapper's other arguments unchanged;
// normal runs the wrapper's normal path on the real tensors (single form, backend 18 only).
// Returns 0, or 0xF0000001 (also stored in the net's status) when a clone cannot be made.
int32_t tune_layer(const layer_site& site, _vtensor_* input, _vtensor_* output,
                   fn_ref<int32_t(znrt_kernel, _vtensor_*, _vtensor_*)> trial,
                   fn_ref<int32_t()> normal);
int32_t tune_layer(const layer_site& site, tensor_list* inputs, _vtensor_* output,
                   fn_ref<int32_t(znrt_kernel, tensor_list*, _vtensor_*)> trial,
                   fn_ref<int32_t()> normal);
int32_t tune_layer(const layer_site& site, tensor_list* inputs, tensor_list* outputs,
                   fn_ref<int32_t(znrt_kernel, tensor_list*, tensor_list*)> trial,
                   fn_ref<int32_t()> normal);
int32_t tune_layer(const layer_site& site, _vtensor_* input, tensor_list* outputs,
                   fn_ref<int32_t(znrt_kernel, _vtensor_*, tensor_list*)> trial,
                   fn_ref<int32_t()> normal);

// What the statistics counts of one wrapper call read; absent tensors count as 0.
struct layer_args {
  _vtensor_* input = nullptr;
  _vtensor_* output = nullptr;  // the first output of a list: its sum is the one recorded
  _vtensor_* first = nullptr;   // weights, mean, scale, or the lookup tensor of nolinear_map
  _vtensor_* second = nullptr;  // bias or variance
  const tensor_list* inputs = nullptr;
  const conv_param* conv = nullptr;  // group
  const pool_param* pool = nullptr;  // kernel_h, kernel_w
};

struct layer_counts {
  int64_t params = 0;
  int64_t macs = 0;
  bool has_macs = true;  // false for a list wrapper with no inputs: no MAC entry is made
};

// Parameter and multiply-accumulate counts of a wrapper of op kind kind. The arithmetic is
// 64-bit and wraps silently.
layer_counts count_layer(int32_t kind, const layer_args& args);
// Enters the counts under the layer name unless an entry of that name exists already.
void record_layer_counts(znrt_net* net, const std::string& layer, int32_t kind,
                         const layer_args& args);

}  // namespace znrt_detail

#define ZNRT_NULL_ARGUMENT() znrt_detail::report_null_argument(__FILE__, __func__, __LINE__)

#endif
