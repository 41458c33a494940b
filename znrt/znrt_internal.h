// znrt_internal.h: what several engine units share and the tests may reach: clock readings,
// the log line formatter, checked element counts.
#ifndef KAZ_ZNRT_ZNRT_INTERNAL_H
#define KAZ_ZNRT_ZNRT_INTERNAL_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include <string>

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

}  // namespace znrt_detail

#define ZNRT_NULL_ARGUMENT() znrt_detail::report_null_argument(__FILE__, __func__, __LINE__)

#endif
