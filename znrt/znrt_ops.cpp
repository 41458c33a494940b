// znrt_ops.cpp: the layer call wrappers: one dispatch template (status gate, backend choice,
// kernel call, status, cost records, time totals, the hand-over to the tuning pass and the
// statistics counts) and the 32 entries that feed it.
#include "znrt/znrt_ops.h"

#include <string.h>

#include <atomic>

#include "znrt/znrt_internal.h"

const char* const op_kind_names[33] = {
    "conv",    "conv_mul", "relu",           "prelu",       "softmax", "poolmax",  "conv",
    "deconv",  "col2im",   "batchnorm",      "scale",       "esum",    "interp",   "concat",
    "power",   "padding",  "upsampling",     "poolavg",     "reorg",   "nolinear", "emul",
    "reshape", "mul",      "proposal",       "maskpost",    "reluma",  "data",     "depth2space",
    "tfsplit", "pad",      "shufflechannel", "space2depth", "swish",
};

namespace {

constexpr int32_t kProfileCount = 33;

// Shared by every net of the process; networks on two threads may add at once.
std::atomic<float> g_op_kind_times[kProfileCount];

void add_time(int32_t profile, float us) {
  std::atomic<float>& slot = g_op_kind_times[profile];
  float cur = slot.load(std::memory_order_relaxed);
  while (!slot.compare_exchange_weak(cur, cur + us, std::memory_order_relaxed)) {
  }
}

// Adds the whole call's span to its kind's total on every way out of the wrapper.
struct CallTimer {
  int32_t profile;
  int64_t t0;
  ~CallTimer() { add_time(profile, static_cast<float>(znrt_detail::now_us() - t0)); }
};

// Profile index, the source line the wrapper's warnings carry, and the wrapper's name.
template <int Kind>
struct op_info;
#define ZNRT_OP_INFO(kind, profile, line, wrapper_name)  \
  template <>                                            \
  struct op_info<kind> {                                 \
    static constexpr int32_t profile_index = profile;    \
    static constexpr int32_t source_line = line;         \
    static constexpr const char* wrapper = wrapper_name; \
  };
ZNRT_OP_INFO(ZNRT_OP_DATA, 26, 510, "ops_data")
ZNRT_OP_INFO(ZNRT_OP_CONV, 0, 533, "ops_conv")
ZNRT_OP_INFO(ZNRT_OP_BATCHNORM, 9, 586, "ops_batchnorm")
ZNRT_OP_INFO(ZNRT_OP_SCALE, 10, 607, "ops_scale")
ZNRT_OP_INFO(ZNRT_OP_RELU, 2, 627, "ops_relu")
ZNRT_OP_INFO(ZNRT_OP_MAXPOOLING, 5, 668, "ops_maxpooling")
ZNRT_OP_INFO(ZNRT_OP_ESUM, 11, 688, "ops_esum")
ZNRT_OP_INFO(ZNRT_OP_INTERP, 12, 736, "ops_interp")
ZNRT_OP_INFO(ZNRT_OP_SOFTMAX, 4, 756, "ops_softmax")
ZNRT_OP_INFO(ZNRT_OP_CONCAT, 13, 776, "ops_concat")
ZNRT_OP_INFO(ZNRT_OP_PRELU, 3, 796, "ops_prelu")
ZNRT_OP_INFO(ZNRT_OP_POWER, 14, 816, "ops_power")
ZNRT_OP_INFO(ZNRT_OP_PADDING, 15, 836, "ops_padding")
ZNRT_OP_INFO(ZNRT_OP_DECONV, 7, 564, "ops_deconv")
ZNRT_OP_INFO(ZNRT_OP_UPSAMPLING, 16, 856, "ops_upsampling")
ZNRT_OP_INFO(ZNRT_OP_AVGPOOLING, 17, 877, "ops_avgpooling")
ZNRT_OP_INFO(ZNRT_OP_LEAKY_RELU, 3, 897, "ops_leaky_relu")
ZNRT_OP_INFO(ZNRT_OP_REORG, 18, 917, "ops_reorg")
ZNRT_OP_INFO(ZNRT_OP_INNERPRODUCT, 12, 938, "ops_innerproduct")
ZNRT_OP_INFO(ZNRT_OP_NOLINEAR_MAP, 19, 964, "ops_nolinear_map")
ZNRT_OP_INFO(ZNRT_OP_EMUL, 20, 712, "ops_emul")
ZNRT_OP_INFO(ZNRT_OP_RESHAPE, 21, 986, "ops_reshape")
ZNRT_OP_INFO(ZNRT_OP_MUL, 22, 1006, "ops_mul")
ZNRT_OP_INFO(ZNRT_OP_RCNN_PROPOSAL, 23, 1029, "ops_rcnn_proposal")
ZNRT_OP_INFO(ZNRT_OP_MASK_POSTPROCESSOR, 24, 1049, "ops_mask_postprocessor")
ZNRT_OP_INFO(ZNRT_OP_RELUMA, 25, 647, "ops_reluma")
ZNRT_OP_INFO(ZNRT_OP_DEPTH2SPACE, 27, 1069, "ops_depth2space")
ZNRT_OP_INFO(ZNRT_OP_TENSORFLOW_SPLIT, 28, 1109, "ops_tensorflow_split")
ZNRT_OP_INFO(ZNRT_OP_PAD, 29, 1129, "ops_pad")
ZNRT_OP_INFO(ZNRT_OP_SHUFFLECHANNEL, 30, 1149, "ops_shufflechannel")
ZNRT_OP_INFO(ZNRT_OP_SPACE2DEPTH, 31, 1089, "ops_space2depth")
ZNRT_OP_INFO(ZNRT_OP_SWISH, 32, 1168, "ops_swish")
#undef ZNRT_OP_INFO

_vtensor_* first_of(tensor_list* list) {
  return list != nullptr && !list->empty() ? (*list)[0] : nullptr;
}

// Steps of the normal path from the backend choice on: kernel call, status, time and output sum.
// Returns the kernel's negative result, the status a failed output sum left, or 0.
template <int Kind, class... Args>
int32_t normal_path(const char* name, znrt_net* net, const std::string& layer,
                    _vtensor_* sum_target, Args... args) {
  const double t1 = znrt_detail::now_us_double();
  auto selected = net->selection_map.find(layer);
  const int32_t backend = selected != net->selection_map.end() ? selected->second : net->ops_spec;
  const auto& table = net->kernel_tables[Kind];
  auto entry = table.find(backend);
  if (entry == table.end() || entry->second == nullptr) {
    // No kernel for this backend and kind: the output would stay unwritten, so the net stops.
    znrt_log(ZNRT_LOG_ERROR, 0, __FILE__, op_info<Kind>::wrapper, op_info<Kind>::source_line,
             "%s cannot init", layer.c_str());
    net->status = ZNRT_E_OPS_NOT_INIT;
    return net->status;
  }
  auto kernel = reinterpret_cast<typename znrt_op_kernel<Kind>::fn>(entry->second);
  const int32_t result = kernel(name, net, args...);
  net->status = result;
  if (result < 0) return result;
  const double t2 = znrt_detail::now_us_double();
  layer_cost& cost = net->cost_map[layer];
  cost.times[backend] = static_cast<float>((t2 - t1) * 0.001);
  if (net->stats_mode && !net->gpu_mode && sum_target != nullptr)
    cost.sums[backend] = output_sum(sum_target);
  if (net->status < 0) return net->status;  // the sum's layout conversion can fail
  return 0;
}

// The wrapper template. a0 and a1 are the arguments the tuning pass replaces by clones (input and
// output, or their lists); io holds what the statistics records read.
template <int Kind, class A0, class A1, class... Rest>
int32_t dispatch(const char* name, znrt_net* net, const znrt_detail::layer_args& io, A0 a0, A1 a1,
                 Rest... rest) {
  if (net == nullptr) return ZNRT_E_NULL_ARG;
  if (net->status < 0) return net->status;  // a failed net stays stopped
  CallTimer timer{op_info<Kind>::profile_index, znrt_detail::now_us()};
  const std::string layer(name ? name : "");
  auto normal = [&]() { return normal_path<Kind>(name, net, layer, io.output, a0, a1, rest...); };
  if (net->tuning_mode == 1) {
    auto trial = [&](znrt_kernel k, A0 x0, A1 x1) {
      return reinterpret_cast<typename znrt_op_kernel<Kind>::fn>(k)(name, net, x0, x1, rest...);
    };
    const znrt_detail::layer_site site{
        name, net, Kind, __FILE__, op_info<Kind>::wrapper, op_info<Kind>::source_line};
    const int32_t st = znrt_detail::tune_layer(site, a0, a1, trial, normal);
    if (st < 0) return st;
  } else {
    const int32_t st = normal();
    if (st < 0) return st;
  }
  if (net->stats_mode && net->prepare_mode) znrt_detail::record_layer_counts(net, layer, Kind, io);
  return 0;
}

// The statistics view of a wrapper's arguments.
znrt_detail::layer_args io(_vtensor_* input, _vtensor_* output, _vtensor_* first = nullptr,
                           _vtensor_* second = nullptr) {
  znrt_detail::layer_args a;
  a.input = input, a.output = output, a.first = first, a.second = second;
  return a;
}
znrt_detail::layer_args io_conv(_vtensor_* input, _vtensor_* output, _vtensor_* weights,
                                _vtensor_* bias, const conv_param* param) {
  znrt_detail::layer_args a = io(input, output, weights, bias);
  a.conv = param;
  return a;
}
znrt_detail::layer_args io_pool(_vtensor_* input, _vtensor_* output, const pool_param* param) {
  znrt_detail::layer_args a = io(input, output);
  a.pool = param;
  return a;
}
znrt_detail::layer_args io_list(const tensor_list* inputs, _vtensor_* output) {
  znrt_detail::layer_args a = io(nullptr, output);
  a.inputs = inputs;
  return a;
}

}  // namespace

int32_t ops_data(const char* name, znrt_net* net, _vtensor_* input, _vtensor_* output,
                 _vtensor_* mean, float scale) {
  return dispatch<ZNRT_OP_DATA>(name, net, io(input, output, mean), input, output, mean, scale);
}

int32_t ops_conv(const char* name, znrt_net* net, _vtensor_* input, _vtensor_* output,
                 _vtensor_* weights, _vtensor_* bias, const conv_param* param) {
  return dispatch<ZNRT_OP_CONV>(name, net, io_conv(input, output, weights, bias, param), input,
                                output, weights, bias, param);
}

int32_t ops_batchnorm(const char* name, znrt_net* net, _vtensor_* input, _vtensor_* output,
                      _vtensor_* mean, _vtensor_* variance) {
  return dispatch<ZNRT_OP_BATCHNORM>(name, net, io(input, output, mean, variance), input, output,
                                     mean, variance);
}

int32_t ops_scale(const char* name, znrt_net* net, _vtensor_* input, _vtensor_* output,
                  _vtensor_* scale, _vtensor_* bias) {
  return dispatch<ZNRT_OP_SCALE>(name, net, io(input, output, scale, bias), input, output, scale,
                                 bias);
}

int32_t ops_relu(const char* name, znrt_net* net, _vtensor_* input, _vtensor_* output) {
  return dispatch<ZNRT_OP_RELU>(name, net, io(input, output), input, output);
}

int32_t ops_maxpooling(const char* name, znrt_net* net, _vtensor_* input, _vtensor_* output,
                       _vtensor_* index, const pool_param* param) {
  return dispatch<ZNRT_OP_MAXPOOLING>(name, net, io_pool(input, output, param), input, output,
                                      index, param);
}

int32_t ops_esum(const char* name, znrt_net* net, tensor_list* inputs, _vtensor_* output) {
  return dispatch<ZNRT_OP_ESUM>(name, net, io_list(inputs, output), inputs, output);
}

int32_t ops_interp(const char* name, znrt_net* net, _vtensor_* input, _vtensor_* output,
                   const interp_param* param) {
  return dispatch<ZNRT_OP_INTERP>(name, net, io(input, output), input, output, param);
}

int32_t ops_softmax(const char* name, znrt_net* net, _vtensor_* input, _vtensor_* output) {
  return dispatch<ZNRT_OP_SOFTMAX>(name, net, io(input, output), input, output);
}

int32_t ops_concat(const char* name, znrt_net* net, tensor_list* inputs, _vtensor_* output) {
  return dispatch<ZNRT_OP_CONCAT>(name, net, io_list(inputs, output), inputs, output);
}

int32_t ops_prelu(const char* name, znrt_net* net, _vtensor_* input, _vtensor_* output,
                  _vtensor_* slope) {
  return dispatch<ZNRT_OP_PRELU>(name, net, io(input, output), input, output, slope);
}

int32_t ops_power(const char* name, znrt_net* net, _vtensor_* input, _vtensor_* output,
                  const power_param* param) {
  return dispatch<ZNRT_OP_POWER>(name, net, io(input, output), input, output, param);
}

int32_t ops_padding(const char* name, znrt_net* net, _vtensor_* input, _vtensor_* output) {
  return dispatch<ZNRT_OP_PADDING>(name, net, io(input, output), input, output);
}

int32_t ops_deconv(const char* name, znrt_net* net, _vtensor_* input, _vtensor_* output,
                   _vtensor_* weights, _vtensor_* bias, const conv_param* param) {
  return dispatch<ZNRT_OP_DECONV>(name, net, io_conv(input, output, weights, bias, param), input,
                                  output, weights, bias, param);
}

int32_t ops_upsampling(const char* name, znrt_net* net, _vtensor_* input, _vtensor_* output,
                       _vtensor_* index) {
  return dispatch<ZNRT_OP_UPSAMPLING>(name, net, io(input, output), input, output, index);
}

int32_t ops_avgpooling(const char* name, znrt_net* net, _vtensor_* input, _vtensor_* output,
                       const pool_param* param) {
  return dispatch<ZNRT_OP_AVGPOOLING>(name, net, io_pool(input, output, param), input, output,
                                      param);
}

int32_t ops_leaky_relu(const char* name, znrt_net* net, _vtensor_* input, _vtensor_* output,
                       float slope) {
  return dispatch<ZNRT_OP_LEAKY_RELU>(name, net, io(input, output), input, output, slope);
}

int32_t ops_reorg(const char* name, znrt_net* net, _vtensor_* input, _vtensor_* output, int32_t a,
                  int32_t b) {
  return dispatch<ZNRT_OP_REORG>(name, net, io(input, output), input, output, a, b);
}

int32_t ops_innerproduct(const char* name, znrt_net* net, _vtensor_* input, _vtensor_* output,
                         _vtensor_* weights, _vtensor_* bias) {
  return dispatch<ZNRT_OP_INNERPRODUCT>(name, net, io(input, output, weights, bias), input, output,
                                        weights, bias);
}

int32_t ops_nolinear_map(const char* name, znrt_net* net, _vtensor_* input, _vtensor_* output,
                         const char* type, _vtensor_* table) {
  // A GPU build hands "swish" to its own kind; the result is 0 whatever ops_swish returns.
  if (net != nullptr && net->gpu_mode && type != nullptr && strcmp(type, "swish") == 0) {
    ops_swish(name, net, input, output);
    return 0;
  }
  return dispatch<ZNRT_OP_NOLINEAR_MAP>(name, net, io(input, output, table), input, output, type,
                                        table);
}

int32_t ops_emul(const char* name, znrt_net* net, tensor_list* inputs, _vtensor_* output) {
  return dispatch<ZNRT_OP_EMUL>(name, net, io_list(inputs, output), inputs, output);
}

int32_t ops_reshape(const char* name, znrt_net* net, _vtensor_* input, _vtensor_* output) {
  return dispatch<ZNRT_OP_RESHAPE>(name, net, io(input, output), input, output);
}

int32_t ops_mul(const char* name, znrt_net* net, tensor_list* inputs, _vtensor_* output) {
  return dispatch<ZNRT_OP_MUL>(name, net, io_list(inputs, output), inputs, output);
}

int32_t ops_rcnn_proposal(const char* name, znrt_net* net, tensor_list* inputs,
                          tensor_list* outputs, const void* param) {
  return dispatch<ZNRT_OP_RCNN_PROPOSAL>(name, net, io_list(inputs, first_of(outputs)), inputs,
                                         outputs, param);
}

int32_t ops_mask_postprocessor(const char* name, znrt_net* net, tensor_list* inputs,
                               tensor_list* outputs, const void* param) {
  return dispatch<ZNRT_OP_MASK_POSTPROCESSOR>(name, net, io_list(inputs, first_of(outputs)), inputs,
                                              outputs, param);
}

int32_t ops_reluma(const char* name, znrt_net* net, _vtensor_* input, _vtensor_* output,
                   float bound) {
  return dispatch<ZNRT_OP_RELUMA>(name, net, io(input, output), input, output, bound);
}

int32_t ops_depth2space(const char* name, znrt_net* net, _vtensor_* input, _vtensor_* output,
                        const block_param* param) {
  return dispatch<ZNRT_OP_DEPTH2SPACE>(name, net, io(input, output), input, output, param);
}

int32_t ops_tensorflow_split(const char* name, znrt_net* net, _vtensor_* input,
                             tensor_list* outputs, int32_t axis) {
  return dispatch<ZNRT_OP_TENSORFLOW_SPLIT>(name, net, io(input, first_of(outputs)), input, outputs,
                                            axis);
}

int32_t ops_pad(const char* name, znrt_net* net, _vtensor_* input, _vtensor_* output,
                const pad_param* param) {
  return dispatch<ZNRT_OP_PAD>(name, net, io(input, output), input, output, param);
}

int32_t ops_shufflechannel(const char* name, znrt_net* net, _vtensor_* input, _vtensor_* output,
                           int32_t group) {
  return dispatch<ZNRT_OP_SHUFFLECHANNEL>(name, net, io(input, output), input, output, group);
}

int32_t ops_space2depth(const char* name, znrt_net* net, _vtensor_* input, _vtensor_* output,
                        const block_param* param) {
  return dispatch<ZNRT_OP_SPACE2DEPTH>(name, net, io(input, output), input, output, param);
}

int32_t ops_swish(const char* name, znrt_net* net, _vtensor_* input, _vtensor_* output) {
  return dispatch<ZNRT_OP_SWISH>(name, net, io(input, output), input, output);
}

int32_t op_kind_count() { return kProfileCount; }

float op_kind_time(int32_t profile) {
  if (profile < 0 || profile >= kProfileCount) return 0.0f;
  return g_op_kind_times[profile].load(std::memory_order_relaxed);
}
