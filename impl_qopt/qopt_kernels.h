// qopt_kernels.h: the 8-bit backend "qopt_nhwc" (id 30): what its kernels add to the contract of
// every backend (znrt/znrt_kernel.h), and every kernel entry it has, registered or not. Read
// qopt_requant.h for the arithmetic.
//
// Beyond the shared contract, an 8-bit kernel that computes its output does so in the output's
// pending quantisation (out_scale, out_zero_point) and calls commit_out_quant(out) before it
// returns 0; it answers ZNRT_E_OUT_OF_MEMORY when a tensor buffer or scratch cannot be had and
// ZNRT_E_INVALID_ARG when the layer cannot be computed.
// Names of the tensor fields: fuse_hint (2: the producing convolution can apply a following
// ReLU), fused (a ReLU has been recorded on the tensor), fuse_in_zp / fuse_in_scale (the ReLU's
// input quantisation), fuse_out_zp / fuse_out_scale (its output quantisation).
#ifndef KAZ_IMPL_QOPT_QOPT_KERNELS_H
#define KAZ_IMPL_QOPT_QOPT_KERNELS_H

#include <stdint.h>

#include <new>
#include <vector>

#include "znrt/libznrt.h"
#include "znrt/libznrt_common.h"
#include "znrt/znrt_kernel.h"
#include "znrt/znrt_ops.h"
#include "znrt/znrt_worker_pool.h"

constexpr int32_t kQoptBackend = 30;

// ---- Fused activation ------------------------------------------------------------------------
// 1. Prepare pass, convolution dispatcher: when the kernel it will pick for the layer applies the
//    fused activation, it marks the output (znrt_mark_fusable).
// 2. Every pass, before the prepare test, ReLU kinds: an in-place ReLU (input == output) on a
//    marked tensor records the fusion (qopt_record_fusion): the current quantisation is the
//    convolution's result, the pending one the ReLU's output.
// 3. Run pass: a convolution writing a tensor with fused set applies qopt_act_apply (through
//    qopt_act_of, qopt_requant.h) to each clamped byte; the in-place ReLU then only commits.
// Nothing clears fused: a marked tensor stays marked for the life of the network.
inline void qopt_record_fusion(_vtensor_* in, _vtensor_* out) {
  if (in != out || in->fuse_hint != 2) return;
  in->fused = 1;
  in->fuse_in_zp = in->zero_point;
  in->fuse_in_scale = in->scale;
  in->fuse_out_zp = in->out_zero_point;
  in->fuse_out_scale = in->out_scale;
}

// ---- Task split ------------------------------------------------------------------------------

// The 8-bit group-0 pool; null when the backend was not registered on this net (execute_tasks
// then runs every task on the calling thread).
ZNRT::WorkerPool* qopt_group0(znrt_net* net);

// Makes `tasks` tasks (all of them, even with empty ranges, split by znrt_split) with
// make(i, begin, end), which returns a ZNRT::Task* from new (std::nothrow), and runs them on the
// group-0 pool: tasks 0 to tasks - 2 on workers, the last on the calling thread. 0, or
// ZNRT_E_OUT_OF_MEMORY when a task cannot be made (then none runs).
template <class Make>
int32_t qopt_run_split(znrt_net* net, int32_t total, int32_t tasks, Make make) {
  if (tasks < 1) tasks = 1;
  std::vector<ZNRT::Task*> list;
  try {
    list.reserve(static_cast<size_t>(tasks));
  } catch (...) {
    return ZNRT_E_OUT_OF_MEMORY;
  }
  for (int32_t i = 0; i < tasks; ++i) {
    int32_t begin, end;
    znrt_split(total, tasks, i, &begin, &end);
    ZNRT::Task* t = make(i, begin, end);
    if (t == nullptr) {
      for (ZNRT::Task* done : list) delete done;
      return ZNRT_E_OUT_OF_MEMORY;
    }
    list.push_back(t);
  }
  execute_tasks(qopt_group0(net), list);
  return 0;
}
// The same with the net's thread count of tasks.
template <class Make>
int32_t qopt_run_split(znrt_net* net, int32_t total, Make make) {
  return qopt_run_split(net, total, net->nthread < 1 ? 1 : net->nthread, make);
}

// ---- Kernels registered under id 30 (kind: entry) ---------------------------------------------

// 0 data: (pixel - mean[c]) * scale in the output quantisation.
int32_t qopt_ops_data_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                           _vtensor_* mean, float scale);
// 1 convolution dispatcher (impl_qopt/qopt_conv*.cpp).
int32_t qopt_ops_conv_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                           _vtensor_* weights, _vtensor_* bias, const conv_param* param);
// 2 batch normalisation: (x - mean[c]) / divisor[c].
int32_t qopt_ops_batchnorm_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                _vtensor_* mean, _vtensor_* divisor);
// 3 scale: s[c] * x + b[c].
int32_t qopt_ops_scale_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                            _vtensor_* scale, _vtensor_* bias);
// 4 ReLU (records its fusion into the preceding convolution).
int32_t qopt_ops_relu_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out);
// 5 max pooling, optionally recording the position of each maximum.
int32_t qopt_ops_maxpooling_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                 _vtensor_* index, const pool_param* param);
// 6 element-wise sum of 1 to 8 inputs.
int32_t qopt_ops_esum_nhwc(const char* name, znrt_net* net, tensor_list* inputs, _vtensor_* out);
// 7 bilinear interpolation.
int32_t qopt_ops_interp_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                             const interp_param* param);
// 8 softmax: the bytes and the quantisation of the input, unchanged.
int32_t qopt_ops_softmax_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out);
// 9 channel concatenation.
int32_t qopt_ops_concat_nhwc(const char* name, znrt_net* net, tensor_list* inputs, _vtensor_* out);
// 10 PReLU, one float slope per channel.
int32_t qopt_ops_prelu_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                            _vtensor_* slope);
// 11 power: scale * x + shift (no exponent on this backend).
int32_t qopt_ops_power_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                            const power_param* param);
// 12 channel padding with the output zero point.
int32_t qopt_ops_padding_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out);
// 14 unpooling by recorded positions.
int32_t qopt_ops_upsampling_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                 _vtensor_* index);
// 15 average pooling.
int32_t qopt_ops_avgpooling_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                 const pool_param* param);
// 18 inner product through gemmlowp.
int32_t qopt_ops_innerproduct_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                   _vtensor_* weights, _vtensor_* bias);
// 19 byte lookup through a 256-entry table.
int32_t qopt_ops_nolinear_map_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                   const char* type, _vtensor_* table);
// 20 product of two inputs of equal shape.
int32_t qopt_ops_emul_nhwc(const char* name, znrt_net* net, tensor_list* inputs, _vtensor_* out);
// 21 reshape: a byte copy.
int32_t qopt_ops_reshape_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out);
// 22 broadcasting multiply of two inputs.
int32_t qopt_ops_mul_nhwc(const char* name, znrt_net* net, tensor_list* inputs, _vtensor_* out);
// 23, 24 detection post-processing (float; records in qopt_detection.h).
int32_t qopt_ops_rcnn_proposal(const char* name, znrt_net* net, tensor_list* inputs,
                               tensor_list* outputs, const void* param);
int32_t qopt_ops_mask_postprocessor(const char* name, znrt_net* net, tensor_list* inputs,
                                    tensor_list* outputs, const void* param);
// 25 bounded ReLU: the ReLU (the bound is not used on this backend).
int32_t qopt_ops_reluma_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                             float bound);
// 26, 27, 28, 30: hand their call to the engine's common operations.
int32_t qopt_ops_depth2space_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                  const block_param* param);
int32_t qopt_ops_tensorflow_split_nhwc(const char* name, znrt_net* net, _vtensor_* in,
                                       tensor_list* outputs, int32_t axis);
int32_t qopt_ops_pad_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                          const pad_param* param);
int32_t qopt_ops_space2depth_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                  const block_param* param);

// ---- Kernels called by other kernels ---------------------------------------------------------
int32_t qopt_ops_esum_2_nhwc(const char* name, znrt_net* net, tensor_list* inputs, _vtensor_* out);
// Float softmax over the channels of every pixel (detection post-processing).
int32_t qopt_ops_softmax_f32_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out);

// ---- NCHW twins that no backend registers ----------------------------------------------------
int32_t qopt_ops_depth2space_nchw(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                  const block_param* param);
int32_t qopt_ops_prelu_nchw(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                            _vtensor_* slope);
int32_t qopt_ops_emul(const char* name, znrt_net* net, tensor_list* inputs, _vtensor_* out);
int32_t qopt_ops_mul(const char* name, znrt_net* net, tensor_list* inputs, _vtensor_* out);
int32_t qopt_ops_avgpooling_nchw(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                 const pool_param* param);
int32_t qopt_ops_upsampling_nchw(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                 _vtensor_* index);
int32_t qopt_ops_batchnorm_nchw(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                _vtensor_* mean, _vtensor_* divisor);
int32_t qopt_ops_scale_nchw(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                            _vtensor_* scale, _vtensor_* bias);
int32_t qopt_ops_power_nchw(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                            const power_param* param);
int32_t qopt_ops_concat_nchw(const char* name, znrt_net* net, tensor_list* inputs, _vtensor_* out);
int32_t qopt_ops_padding_nchw(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out);
int32_t qopt_ops_reshape_nchw(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out);
int32_t qopt_ops_softmax_nchw(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out);
int32_t qopt_ops_nolinear_map_nchw(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                   const char* type, _vtensor_* table);
int32_t qopt_ops_pad_nchw(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                          const pad_param* param);
int32_t qopt_ops_space2depth_nchw(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                  const block_param* param);
int32_t qopt_ops_tensorflow_split_nchw(const char* name, znrt_net* net, _vtensor_* in,
                                       tensor_list* outputs, int32_t axis);
int32_t qopt_ops_innerproduct_nchw(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                   _vtensor_* weights, _vtensor_* bias);

#endif
