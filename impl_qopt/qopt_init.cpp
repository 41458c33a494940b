// qopt_init.cpp: registration and teardown of the 8-bit backend. The kernels and the gemmlowp
// contexts of the inner product land with their own files; until then a registration only
// enters the backend's empty worker pool.
#include <new>

#include "impl_qopt/impl_qopt.h"
#include "znrt/libznrt.h"
#include "znrt/znrt_worker_pool.h"

void impl_qopt_nhwc_init(znrt_net* net) {
  if (net == nullptr || net->backend_state == nullptr) return;
  ZNRT::WorkerPool*& pool = net->backend_state->qopt_pools[0];
  if (pool == nullptr) pool = new (std::nothrow) ZNRT::WorkerPool();
}

void impl_qopt_nhwc_uninit(znrt_net* net) {
  if (net == nullptr || net->backend_state == nullptr) return;
  backend_state* b = net->backend_state;
  for (auto& entry : b->qopt_pools) destroy_worker_pool(entry.second);
  b->qopt_pools.clear();
  // No matrix context is created before the inner product lands; the map stays empty.
  b->gemm_contexts.clear();
}
