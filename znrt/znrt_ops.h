// znrt_ops.h: the 32 layer call wrappers (ops_conv and the others), the op kinds and kernel
// signatures behind them, the parameter records that pass through them, and the per-kind time
// totals.
#ifndef KAZ_ZNRT_ZNRT_OPS_H
#define KAZ_ZNRT_ZNRT_OPS_H

#include <stdint.h>

#include <vector>

#include "znrt/libznrt.h"

// Op kinds: the index of a kind's map in znrt_net::kernel_tables.
enum znrt_op_kind : int32_t {
  ZNRT_OP_DATA = 0,
  ZNRT_OP_CONV = 1,
  ZNRT_OP_BATCHNORM = 2,
  ZNRT_OP_SCALE = 3,
  ZNRT_OP_RELU = 4,
  ZNRT_OP_MAXPOOLING = 5,
  ZNRT_OP_ESUM = 6,
  ZNRT_OP_INTERP = 7,
  ZNRT_OP_SOFTMAX = 8,
  ZNRT_OP_CONCAT = 9,
  ZNRT_OP_PRELU = 10,
  ZNRT_OP_POWER = 11,
  ZNRT_OP_PADDING = 12,
  ZNRT_OP_DECONV = 13,
  ZNRT_OP_UPSAMPLING = 14,
  ZNRT_OP_AVGPOOLING = 15,
  ZNRT_OP_LEAKY_RELU = 16,
  ZNRT_OP_REORG = 17,
  ZNRT_OP_INNERPRODUCT = 18,
  ZNRT_OP_NOLINEAR_MAP = 19,
  ZNRT_OP_EMUL = 20,
  ZNRT_OP_RESHAPE = 21,
  ZNRT_OP_MUL = 22,
  ZNRT_OP_RCNN_PROPOSAL = 23,
  ZNRT_OP_MASK_POSTPROCESSOR = 24,
  ZNRT_OP_RELUMA = 25,
  ZNRT_OP_DEPTH2SPACE = 26,
  ZNRT_OP_TENSORFLOW_SPLIT = 27,
  ZNRT_OP_PAD = 28,
  ZNRT_OP_SHUFFLECHANNEL = 29,
  ZNRT_OP_SPACE2DEPTH = 30,
  ZNRT_OP_SWISH = 31,
};

typedef std::vector<_vtensor_*> tensor_list;

struct conv_param {
  int32_t num_output;  // the kernels take the channel count from the output tensor instead
  int32_t kernel_h, kernel_w;
  int32_t pad_top, pad_left, pad_bottom, pad_right;
  int32_t stride_h, stride_w;
  int32_t dilation_h, dilation_w;
  int32_t group;  // 1 plain; the input channel count (not 1) for a depthwise convolution
  int32_t reserved[3];
  float reserved_f;
};
static_assert(sizeof(conv_param) == 64, "sixteen 32-bit fields");

// Output sizes are the output tensor's; a window is clipped to the input.
struct pool_param {
  int32_t kernel_h, kernel_w;
  int32_t stride_h, stride_w;
  int32_t pad_top, pad_left;
  int32_t reserved[2];
};
static_assert(sizeof(pool_param) == 32, "eight 32-bit fields");

struct interp_param {
  int32_t align_corners;
};

struct power_param {
  float scale, shift, power;  // (scale * x + shift) ^ power
};

// Counts added before (n, c, h, w), then after (n, c, h, w).
struct pad_param {
  int32_t before_n, before_c, before_h, before_w;
  int32_t after_n, after_c, after_h, after_w;
};

struct block_param {
  int32_t block_size;
};

// Kernel signatures, one per op kind: layer name, net, then the wrapper's own arguments.
typedef int32_t (*znrt_kernel_in_out)(const char*, znrt_net*, _vtensor_*, _vtensor_*);
typedef int32_t (*znrt_kernel_in_out_t)(const char*, znrt_net*, _vtensor_*, _vtensor_*, _vtensor_*);
typedef int32_t (*znrt_kernel_in_out_tt)(const char*, znrt_net*, _vtensor_*, _vtensor_*, _vtensor_*,
                                         _vtensor_*);
typedef int32_t (*znrt_kernel_data)(const char*, znrt_net*, _vtensor_*, _vtensor_*, _vtensor_*,
                                    float);
typedef int32_t (*znrt_kernel_conv)(const char*, znrt_net*, _vtensor_*, _vtensor_*, _vtensor_*,
                                    _vtensor_*, const conv_param*);
typedef int32_t (*znrt_kernel_in_out_f)(const char*, znrt_net*, _vtensor_*, _vtensor_*, float);
typedef int32_t (*znrt_kernel_maxpool)(const char*, znrt_net*, _vtensor_*, _vtensor_*, _vtensor_*,
                                       const pool_param*);
typedef int32_t (*znrt_kernel_avgpool)(const char*, znrt_net*, _vtensor_*, _vtensor_*,
                                       const pool_param*);
typedef int32_t (*znrt_kernel_interp)(const char*, znrt_net*, _vtensor_*, _vtensor_*,
                                      const interp_param*);
typedef int32_t (*znrt_kernel_power)(const char*, znrt_net*, _vtensor_*, _vtensor_*,
                                     const power_param*);
typedef int32_t (*znrt_kernel_pad)(const char*, znrt_net*, _vtensor_*, _vtensor_*,
                                   const pad_param*);
typedef int32_t (*znrt_kernel_block)(const char*, znrt_net*, _vtensor_*, _vtensor_*,
                                     const block_param*);
typedef int32_t (*znrt_kernel_list_out)(const char*, znrt_net*, tensor_list*, _vtensor_*);
typedef int32_t (*znrt_kernel_lists)(const char*, znrt_net*, tensor_list*, tensor_list*,
                                     const void*);
typedef int32_t (*znrt_kernel_split)(const char*, znrt_net*, _vtensor_*, tensor_list*, int32_t);
typedef int32_t (*znrt_kernel_in_out_i)(const char*, znrt_net*, _vtensor_*, _vtensor_*, int32_t);
typedef int32_t (*znrt_kernel_in_out_ii)(const char*, znrt_net*, _vtensor_*, _vtensor_*, int32_t,
                                         int32_t);
typedef int32_t (*znrt_kernel_nolinear)(const char*, znrt_net*, _vtensor_*, _vtensor_*, const char*,
                                        _vtensor_*);

template <int Kind>
struct znrt_op_kernel;
#define ZNRT_OP_KERNEL(kind, type) \
  template <>                      \
  struct znrt_op_kernel<kind> {    \
    typedef type fn;               \
  };
ZNRT_OP_KERNEL(ZNRT_OP_DATA, znrt_kernel_data)
ZNRT_OP_KERNEL(ZNRT_OP_CONV, znrt_kernel_conv)
ZNRT_OP_KERNEL(ZNRT_OP_BATCHNORM, znrt_kernel_in_out_tt)
ZNRT_OP_KERNEL(ZNRT_OP_SCALE, znrt_kernel_in_out_tt)
ZNRT_OP_KERNEL(ZNRT_OP_RELU, znrt_kernel_in_out)
ZNRT_OP_KERNEL(ZNRT_OP_MAXPOOLING, znrt_kernel_maxpool)
ZNRT_OP_KERNEL(ZNRT_OP_ESUM, znrt_kernel_list_out)
ZNRT_OP_KERNEL(ZNRT_OP_INTERP, znrt_kernel_interp)
ZNRT_OP_KERNEL(ZNRT_OP_SOFTMAX, znrt_kernel_in_out)
ZNRT_OP_KERNEL(ZNRT_OP_CONCAT, znrt_kernel_list_out)
ZNRT_OP_KERNEL(ZNRT_OP_PRELU, znrt_kernel_in_out_t)
ZNRT_OP_KERNEL(ZNRT_OP_POWER, znrt_kernel_power)
ZNRT_OP_KERNEL(ZNRT_OP_PADDING, znrt_kernel_in_out)
ZNRT_OP_KERNEL(ZNRT_OP_DECONV, znrt_kernel_conv)
ZNRT_OP_KERNEL(ZNRT_OP_UPSAMPLING, znrt_kernel_in_out_t)
ZNRT_OP_KERNEL(ZNRT_OP_AVGPOOLING, znrt_kernel_avgpool)
ZNRT_OP_KERNEL(ZNRT_OP_LEAKY_RELU, znrt_kernel_in_out_f)
ZNRT_OP_KERNEL(ZNRT_OP_REORG, znrt_kernel_in_out_ii)
ZNRT_OP_KERNEL(ZNRT_OP_INNERPRODUCT, znrt_kernel_in_out_tt)
ZNRT_OP_KERNEL(ZNRT_OP_NOLINEAR_MAP, znrt_kernel_nolinear)
ZNRT_OP_KERNEL(ZNRT_OP_EMUL, znrt_kernel_list_out)
ZNRT_OP_KERNEL(ZNRT_OP_RESHAPE, znrt_kernel_in_out)
ZNRT_OP_KERNEL(ZNRT_OP_MUL, znrt_kernel_list_out)
ZNRT_OP_KERNEL(ZNRT_OP_RCNN_PROPOSAL, znrt_kernel_lists)
ZNRT_OP_KERNEL(ZNRT_OP_MASK_POSTPROCESSOR, znrt_kernel_lists)
ZNRT_OP_KERNEL(ZNRT_OP_RELUMA, znrt_kernel_in_out_f)
ZNRT_OP_KERNEL(ZNRT_OP_DEPTH2SPACE, znrt_kernel_block)
ZNRT_OP_KERNEL(ZNRT_OP_TENSORFLOW_SPLIT, znrt_kernel_split)
ZNRT_OP_KERNEL(ZNRT_OP_PAD, znrt_kernel_pad)
ZNRT_OP_KERNEL(ZNRT_OP_SHUFFLECHANNEL, znrt_kernel_in_out_i)
ZNRT_OP_KERNEL(ZNRT_OP_SPACE2DEPTH, znrt_kernel_block)
ZNRT_OP_KERNEL(ZNRT_OP_SWISH, znrt_kernel_in_out)
#undef ZNRT_OP_KERNEL

// Enters (or replaces) a backend's kernel for one op kind; the signature is checked here.
template <int Kind>
void register_kernel(znrt_net* net, int32_t backend, typename znrt_op_kernel<Kind>::fn kernel) {
  net->kernel_tables[Kind][backend] = reinterpret_cast<znrt_kernel>(kernel);
}

// The layer call wrappers. Each returns the net's status at once when it is negative; else it
// runs the kernel that the layer's backend (selection_map, else ops_spec) registered for its
// kind, stores the kernel's result in the net's status, records the kernel time in cost_map and
// adds the call's time to its kind's total. A backend without a kernel for the kind stores and
// returns 0xF0000014 ("Ops Not Init"), so the net stops instead of leaving the output unwritten.
// With tuning_mode 1 the layer runs on every backend of its kind instead (znrt_tuning.cpp); with
// stats_mode set the prepare pass also records parameter and MAC counts (znrt_stats.cpp).
// Returns 0 or the negative status.
int32_t ops_data(const char* name, znrt_net* net, _vtensor_* input, _vtensor_* output,
                 _vtensor_* mean, float scale);
int32_t ops_conv(const char* name, znrt_net* net, _vtensor_* input, _vtensor_* output,
                 _vtensor_* weights, _vtensor_* bias, const conv_param* param);
int32_t ops_batchnorm(const char* name, znrt_net* net, _vtensor_* input, _vtensor_* output,
                      _vtensor_* mean, _vtensor_* variance);
int32_t ops_scale(const char* name, znrt_net* net, _vtensor_* input, _vtensor_* output,
                  _vtensor_* scale, _vtensor_* bias);
int32_t ops_relu(const char* name, znrt_net* net, _vtensor_* input, _vtensor_* output);
int32_t ops_maxpooling(const char* name, znrt_net* net, _vtensor_* input, _vtensor_* output,
                       _vtensor_* index, const pool_param* param);
int32_t ops_esum(const char* name, znrt_net* net, tensor_list* inputs, _vtensor_* output);
int32_t ops_interp(const char* name, znrt_net* net, _vtensor_* input, _vtensor_* output,
                   const interp_param* param);
int32_t ops_softmax(const char* name, znrt_net* net, _vtensor_* input, _vtensor_* output);
int32_t ops_concat(const char* name, znrt_net* net, tensor_list* inputs, _vtensor_* output);
int32_t ops_prelu(const char* name, znrt_net* net, _vtensor_* input, _vtensor_* output,
                  _vtensor_* slope);
int32_t ops_power(const char* name, znrt_net* net, _vtensor_* input, _vtensor_* output,
                  const power_param* param);
int32_t ops_padding(const char* name, znrt_net* net, _vtensor_* input, _vtensor_* output);
int32_t ops_deconv(const char* name, znrt_net* net, _vtensor_* input, _vtensor_* output,
                   _vtensor_* weights, _vtensor_* bias, const conv_param* param);
int32_t ops_upsampling(const char* name, znrt_net* net, _vtensor_* input, _vtensor_* output,
                       _vtensor_* index);
int32_t ops_avgpooling(const char* name, znrt_net* net, _vtensor_* input, _vtensor_* output,
                       const pool_param* param);
int32_t ops_leaky_relu(const char* name, znrt_net* net, _vtensor_* input, _vtensor_* output,
                       float slope);
int32_t ops_reorg(const char* name, znrt_net* net, _vtensor_* input, _vtensor_* output, int32_t a,
                  int32_t b);
int32_t ops_innerproduct(const char* name, znrt_net* net, _vtensor_* input, _vtensor_* output,
                         _vtensor_* weights, _vtensor_* bias);
int32_t ops_nolinear_map(const char* name, znrt_net* net, _vtensor_* input, _vtensor_* output,
                         const char* type, _vtensor_* table);
int32_t ops_emul(const char* name, znrt_net* net, tensor_list* inputs, _vtensor_* output);
int32_t ops_reshape(const char* name, znrt_net* net, _vtensor_* input, _vtensor_* output);
int32_t ops_mul(const char* name, znrt_net* net, tensor_list* inputs, _vtensor_* output);
int32_t ops_rcnn_proposal(const char* name, znrt_net* net, tensor_list* inputs,
                          tensor_list* outputs, const void* param);
int32_t ops_mask_postprocessor(const char* name, znrt_net* net, tensor_list* inputs,
                               tensor_list* outputs, const void* param);
int32_t ops_reluma(const char* name, znrt_net* net, _vtensor_* input, _vtensor_* output,
                   float bound);
int32_t ops_depth2space(const char* name, znrt_net* net, _vtensor_* input, _vtensor_* output,
                        const block_param* param);
int32_t ops_tensorflow_split(const char* name, znrt_net* net, _vtensor_* input,
                             tensor_list* outputs, int32_t axis);
int32_t ops_pad(const char* name, znrt_net* net, _vtensor_* input, _vtensor_* output,
                const pad_param* param);
int32_t ops_shufflechannel(const char* name, znrt_net* net, _vtensor_* input, _vtensor_* output,
                           int32_t group);
int32_t ops_space2depth(const char* name, znrt_net* net, _vtensor_* input, _vtensor_* output,
                        const block_param* param);
int32_t ops_swish(const char* name, znrt_net* net, _vtensor_* input, _vtensor_* output);

// Process-wide time totals per profile index 0..32, in microseconds.
extern const char* const op_kind_names[33];
int32_t op_kind_count();              // 33
float op_kind_time(int32_t profile);  // 0 outside 0..32

#endif
