// copt_init.cpp: registration of the float backends. The kernels land with their own files; until
// then a registration only prepares the thread-group registry that they will run on.
#include "impl_copt/impl_copt.h"
#include "znrt/libznrt.h"
#include "znrt/znrt_worker_pool.h"

void impl_copt_init(znrt_net* net) {
  if (net == nullptr || net->backend_state == nullptr) return;
  create_thread_groups(&net->backend_state->thread_groups);
}

void impl_copt_nhwc_init(znrt_net* net) {
  if (net == nullptr || net->backend_state == nullptr) return;
  create_thread_groups(&net->backend_state->thread_groups);
}
