// libznrt.h: the engine's context of one network (znrt_net) and its lifecycle, network input and
// output, the selection table, the cost and profile reports, and the net-level memory pair
// mem_alloc / mem_free.
// Read first: libznrt_tensor.h (the tensor record), then znrt_ops.h (the layer wrappers).
#ifndef KAZ_ZNRT_LIBZNRT_H
#define KAZ_ZNRT_LIBZNRT_H

#include <stdint.h>
#include <stdio.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "znrt/libznrt_common.h"
#include "znrt/libznrt_tensor.h"
#include "znrt/znrt_mem_pool.h"

namespace gemmlowp {
class GemmContext;
}
namespace ZNRT {
class WorkerPool;
struct thread_groups;
}  // namespace ZNRT

// A kernel entry of any op kind; znrt_ops.h casts it back to the kind's own signature.
typedef void (*znrt_kernel)();

struct layer_cost {
  std::map<int32_t, float> times;  // backend id -> milliseconds of the latest run
  std::map<int32_t, double> sums;  // backend id -> output sum of the latest run
};

struct input_shape {
  int32_t n, c, h, w;
};

// The backends' threads of one net.
struct backend_state {
  std::map<int32_t, gemmlowp::GemmContext*> gemm_contexts;  // 8-bit matrix contexts, groups 0..3
  ZNRT::thread_groups* thread_groups =
      nullptr;  // float backends' registry, null until they register
  std::map<int32_t, ZNRT::WorkerPool*> qopt_pools;  // the 8-bit backend's pool, group 0
};

typedef int32_t (*znrt_init_callback)(znrt_net* net);
typedef int32_t (*znrt_forward_callback)(znrt_net* net, int32_t reserved);
typedef void (*znrt_release_callback)();

constexpr int kZnrtOpKinds = 32;

struct znrt_net {
  std::map<std::string, layer_cost> cost_map;
  std::map<std::string, int32_t> selection_map;   // layer name -> backend id
  std::map<std::string, int32_t> selection_map2;  // filled by load_selection2 only
  int32_t ops_spec = 0;                           // backend of a layer the selection does not name
  std::map<std::string, int64_t> param_counts;
  std::map<std::string, int64_t> mac_counts;
  std::map<int32_t, znrt_kernel> kernel_tables[kZnrtOpKinds];  // per op kind: backend id -> kernel
  std::vector<_vtensor_*> weights;  // owned, each allocated singly by the init callback
  std::vector<_vtensor_> blobs;
  std::vector<input_shape> input_shapes;
  std::vector<_vtensor_> inputs;
  std::vector<_vtensor_> outputs;
  struct backend_state* backend_state = nullptr;  // owned
  int32_t nthread = 0;
  znrt_memp* pool = nullptr;  // owned; null unless impl_init was given a block
  int32_t tuning_mode = 0;
  uint8_t prepare_mode = 0;  // set for the prepare pass: kernels count themselves and return 0
  uint8_t stats_mode = 0;
  znrt_init_callback init_callback = nullptr;
  znrt_release_callback release_callback = nullptr;
  znrt_forward_callback forward_callback = nullptr;
  const char* net_name = "";
  uint8_t gpu_mode = 0;
  _vtensor_* spare_tensor = nullptr;  // owned
  int32_t layer_count = 0;            // every kernel call adds 1
  int32_t status = 0;  // first negative engine status stops every later layer of every run
  // GEMM group per layer name, read by the 8-bit inner product (a missing name means group 0).
  std::map<std::string, int32_t> layer_groups;

  znrt_net();
  ~znrt_net();
  znrt_net(const znrt_net&) = delete;
  znrt_net& operator=(const znrt_net&) = delete;
};

// Lifecycle, in the order an owner calls it.
int32_t znrt_init(int32_t nthread, int32_t enable_hvx, int32_t enable_gpu);  // logs, returns 0
void create_net(znrt_net* storage);  // constructs an empty net in the owner's storage
// Stores the callbacks and thread count (at least 1), builds a pool over block when one is given,
// and registers the backends the filter names ("copt" 27, "COPT" 28, "QOPT" 30) with the default
// backend of the first filter token found in "QOPT|copt|COPT". 0, 0xF0000003 or 0xF0000018.
int32_t impl_init(znrt_net* net, znrt_init_callback init, znrt_forward_callback forward,
                  znrt_release_callback release, const std::string& filter, int32_t nthread,
                  void* block, int32_t block_size);
int32_t run_init_callback(znrt_net* net);  // the callback's result; 0xF0000018 without one
int32_t run_net(znrt_net* net);            // always 1: read get_status to see a failed run
int32_t prepare_run(znrt_net* net);        // always 1
void run_release_callback(znrt_net* net);
void impl_uninit(znrt_net* net);  // backends, tensors and pool; then only destroy_net
void destroy_net(znrt_net* net);  // destroys in place; the owner frees the storage
int32_t get_status(const znrt_net* net);
void on_init_done(znrt_net* net);
void on_forward_begin(znrt_net* net);
void on_forward_end(znrt_net* net);
const char* gpu_name();
std::string znrt_version();
int32_t host_to_cl_u8();
int32_t host_to_cl_f32();

// Net memory: the pool when the net has one, else the checked heap wrappers. Memory taken with
// one must go back with the other, on the same net. A negative size gives null.
void* mem_alloc(znrt_net* net, int32_t size);
void mem_free(znrt_net* net, void* ptr);

// Network input and output.
void img2tensor(_vtensor_* t, const uint8_t* image, int32_t w, int32_t h, int32_t stride,
                int32_t c);
void img2tensor_nhwc(_vtensor_* t, const uint8_t* image, int32_t w, int32_t h, int32_t stride,
                     int32_t c);
_vtensor_* img2tensor_new(znrt_net* net, const uint8_t* image, int32_t w, int32_t h, int32_t stride,
                          int32_t c);
_vtensor_* img2tensor_nhwc_new(znrt_net* net, const uint8_t* image, int32_t w, int32_t h,
                               int32_t stride, int32_t c);
void set_input_shape(znrt_net* net, int32_t index, const int32_t shape[4]);
int32_t loadinputdata(znrt_net* net, int32_t index, const uint8_t* data, const int32_t shape[4],
                      int32_t stride);
int32_t loadinputdata(znrt_net* net, int32_t index, const float* data, const int32_t shape[4]);
// Element-type codes: 0 hvx_u8, 1 u8, 2 f32, 3 f32 in layout 1, 4 i32, 5 f16.
int32_t getoutputdata(znrt_net* net, int32_t index, int32_t shape_out[4], void** data,
                      int32_t layout, int32_t dtype_code);

// Selection text: one "layer:backend" line per layer.
void load_selection(znrt_net* net, const std::string& text);
void load_selection2(znrt_net* net, const std::string& text);
int load_selection_file(znrt_net* net, FILE* stream);

// Cost and profile reports over cost_map, param_counts and mac_counts. Every line goes to
// znrt_log at DEBUG, so nothing shows until set_log_config lowers the threshold to 0; the
// reports only read the net.
const char* backend_name(int32_t id);  // "null" (id 0) for an id without a name
// One "layer:backend" line per layer, the backend being the fastest time below 1000 ms (0 when
// there is none): a selection text for load_selection.
void export_selection(znrt_net* net);
void print_min_cost(znrt_net* net);  // "MinCost: %f", the sum of the fastest times
// With tuning_mode set: output sums (stats_mode without gpu_mode), times, then parameter and MAC
// counts; the last two tables print twice every stored count.
void print_profile(znrt_net* net);
void print_profile_X(znrt_net* net, const std::set<int32_t>& backends, int32_t mode);  // 0 sums
void print_profile_Y(znrt_net* net, int32_t mode);  // 0 parameter counts, else MAC counts

namespace ZNRT {
// Appends the non-empty pieces of s between occurrences of delimiter.
void split(const std::string& s, std::vector<std::string>& out, const std::string& delimiter);
// Removes the six ASCII white-space characters at both ends, in place.
std::string& trim(std::string& s);
}  // namespace ZNRT

#endif
