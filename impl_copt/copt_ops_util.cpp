// copt_ops_util.cpp: the tensor checks of copt_ops_internal.h.
#include "impl_copt/copt_ops_internal.h"
#include "znrt/znrt_internal.h"

namespace copt {

bool element_count_of(const _vtensor_* t, uint32_t* count) {
  size_t c = 0;
  if (t == nullptr || !znrt_detail::element_count64(t->n, t->c, t->h, t->w, &c)) return false;
  *count = static_cast<uint32_t>(c);
  return true;
}

bool holds(const _vtensor_* t, uint64_t count) {
  uint32_t have = 0;
  return element_count_of(t, &have) && have >= count;
}

bool same_dims(const _vtensor_* a, const _vtensor_* b) {
  return a->n == b->n && a->c == b->c && a->h == b->h && a->w == b->w;
}

bool valid_list(const tensor_list* list) {
  if (list == nullptr) return false;
  for (const _vtensor_* t : *list)
    if (t == nullptr) return false;
  return true;
}

int32_t refuse(const char* func, const char* what, const char* file, int32_t line) {
  znrt_log(ZNRT_LOG_ERROR, 0, file, func, line, "%s: %s", func, what);
  return ZNRT_E_INVALID_ARG;
}

}  // namespace copt
