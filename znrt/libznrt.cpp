// libznrt.cpp: the network context: creation, impl_init (filter tokens, backend registration,
// default backend), the callbacks, teardown, and the net-level memory pair.
#include "znrt/libznrt.h"

#include <new>

#include "impl_copt/impl_copt.h"
#include "impl_qopt/impl_qopt.h"
#include "znrt/znrt_internal.h"
#include "znrt/znrt_worker_pool.h"

namespace {

const char kSupport[] = "QOPT|copt|COPT";

}  // namespace

znrt_net::znrt_net() {
  backend_state = new (std::nothrow) struct backend_state();
  spare_tensor = new (std::nothrow) _vtensor_();
}

znrt_net::~znrt_net() {
  delete spare_tensor;
  delete backend_state;
}

int32_t znrt_init(int32_t nthread, int32_t enable_hvx, int32_t enable_gpu) {
  ZNRT_LOGI("Enter nthread = %d, enable_hvx = %d, enable_gpu = %d", nthread, enable_hvx,
            enable_gpu);
  ZNRT_LOGI("Leave");
  return 0;
}

void create_net(znrt_net* storage) {
  if (storage != nullptr) new (storage) znrt_net();
}

int32_t impl_init(znrt_net* net, znrt_init_callback init, znrt_forward_callback forward,
                  znrt_release_callback release, const std::string& filter, int32_t nthread,
                  void* block, int32_t block_size) {
  if (net == nullptr || init == nullptr || forward == nullptr || release == nullptr)
    return ZNRT_NULL_ARGUMENT();
  ZNRT_LOGI("Enter filter = %s, nthread = %d", filter.c_str(), nthread);

  std::vector<std::string> tokens;
  ZNRT::split(filter, tokens, "|");
  const std::string support(kSupport);
  const std::string* matched = nullptr;
  for (const std::string& t : tokens)
    if (support.find(t) != std::string::npos) {
      matched = &t;
      break;
    }
  if (matched == nullptr) {
    ZNRT_LOGE("filter %s not support, Errorcode = 0x%x support: %s", filter.c_str(),
              static_cast<unsigned>(ZNRT_E_INVALID_ARG), kSupport);
    return ZNRT_E_INVALID_ARG;
  }

  net->tuning_mode = 0;
  net->prepare_mode = 0;
  net->stats_mode = 0;
  net->init_callback = init;
  net->forward_callback = forward;
  net->release_callback = release;
  net->nthread = nthread > 1 ? nthread : 1;
  if (block != nullptr) {
    delete net->pool;
    net->pool = new (std::nothrow) znrt_memp(block, block_size);
  }

  // Each backend is chosen by its name anywhere in the filter text; the default is the backend
  // whose name is exactly the matched token.
  struct Backend {
    const char* name;
    int32_t id;
    void (*init)(znrt_net*);
  };
  const Backend backends[] = {
      {"copt", 27, &impl_copt_init},
      {"COPT", 28, &impl_copt_nhwc_init},
      {"QOPT", 30, &impl_qopt_nhwc_init},
  };
  bool default_set = false;
  for (const Backend& b : backends) {
    if (filter.find(b.name) == std::string::npos) continue;
    if (*matched == b.name) {
      net->ops_spec = b.id;
      default_set = true;
    }
    b.init(net);
    if (net->status < 0) return net->status;
    ZNRT_LOGI("set %s success", b.name);
  }

  int32_t result = 0;
  if (!default_set) {
    ZNRT_LOGE("default ops_spc not init Errorcode = 0x%x",
              static_cast<unsigned>(ZNRT_E_INVALID_ARG));
    result = ZNRT_E_INVALID_ARG;
  }
  if (net->status < 0)
    ZNRT_LOGI("Leave Status = 0x%x failed ops_spec %d", static_cast<unsigned>(net->status),
              net->ops_spec);
  else
    ZNRT_LOGI("Leave Status = 0x%x Success ops_spec %d, workpad = %p",
              static_cast<unsigned>(result), net->ops_spec, static_cast<void*>(net));
  return result;
}

int32_t run_init_callback(znrt_net* net) {
  // Without a successful impl_init there is no callback to call.
  if (net == nullptr || net->init_callback == nullptr) return ZNRT_NULL_ARGUMENT();
  return net->init_callback(net);
}

int32_t run_net(znrt_net* net) {
  if (net != nullptr && net->forward_callback != nullptr) net->forward_callback(net, 0);
  return 1;
}

int32_t prepare_run(znrt_net* net) {
  if (net != nullptr && !net->gpu_mode && net->forward_callback != nullptr)
    net->forward_callback(net, 0);
  return 1;
}

void run_release_callback(znrt_net* net) {
  if (net != nullptr && net->release_callback != nullptr) net->release_callback();
}

void impl_uninit(znrt_net* net) {
  ZNRT_LOGI("Enter %p", static_cast<void*>(net));
  if (net == nullptr) return;
  free_thread_groups(net);  // its scratch goes back through mem_free: the pool must still exist
  impl_qopt_nhwc_uninit(net);
  ZNRT_LOGD("impl_uninit tensor = %p, net_name = %s begin", static_cast<void*>(net), net->net_name);
  for (_vtensor_* t : net->weights)
    if (t != nullptr && t != net->spare_tensor) delete t;
  net->weights.clear();
  net->blobs.clear();
  net->inputs.clear();
  net->outputs.clear();
  ZNRT_LOGD("impl_uninit tensor = %p, net_name = %s end", static_cast<void*>(net), net->net_name);
  delete net->pool;
  net->pool = nullptr;
  ZNRT_LOGI("Leave");
}

void destroy_net(znrt_net* net) {
  if (net != nullptr) net->~znrt_net();
}

int32_t get_status(const znrt_net* net) { return net ? net->status : ZNRT_E_NULL_ARG; }

void on_init_done(znrt_net* net) {}
void on_forward_begin(znrt_net* net) {}
void on_forward_end(znrt_net* net) {}

const char* gpu_name() { return "Unkown"; }

std::string znrt_version() { return "libznrt_0.9.12.2_Adapter_Adreno650_Nov 26 2019_16:48:37"; }

int32_t host_to_cl_u8() {
  ZNRT_LOGW("These is only on GPU Version %s", "host_to_cl_u8");
  return 0;
}

int32_t host_to_cl_f32() {
  ZNRT_LOGW("These is only on GPU Version %s", "host_to_cl_f32");
  return 0;
}

void* mem_alloc(znrt_net* net, int32_t size) {
  if (size < 0) return nullptr;
  if (net != nullptr && net->pool != nullptr) return just_alloc(net->pool, size);
  return ZNRT_MALLOC(static_cast<size_t>(size));
}

void mem_free(znrt_net* net, void* ptr) {
  if (ptr == nullptr) return;
  if (net != nullptr && net->pool != nullptr) {
    just_free(net->pool, ptr);
    return;
  }
  ZNRT_FREE(&ptr);  // a local copy: the caller's variable keeps its value
}
