// qopt_init.cpp: registration and teardown of the 8-bit backend "qopt_nhwc" (id 30): its kernel
// entries, its group-0 worker pool and the four gemmlowp contexts of the inner product.
#include <memory>
#include <new>

#include "impl_qopt/impl_qopt.h"
#include "impl_qopt/qopt_kernels.h"
#include "public/gemmlowp.h"
#include "znrt/libznrt_common.h"

ZNRT::WorkerPool* qopt_group0(znrt_net* net) {
  if (net == nullptr || net->backend_state == nullptr) return nullptr;
  auto& pools = net->backend_state->qopt_pools;
  auto it = pools.find(0);
  return it == pools.end() ? nullptr : it->second;
}

void impl_qopt_nhwc_init(znrt_net* net) {
  if (net == nullptr || net->backend_state == nullptr) return;
  constexpr int32_t b = kQoptBackend;
  register_kernel<ZNRT_OP_DATA>(net, b, qopt_ops_data_nhwc);
  register_kernel<ZNRT_OP_CONV>(net, b, qopt_ops_conv_nhwc);
  register_kernel<ZNRT_OP_BATCHNORM>(net, b, qopt_ops_batchnorm_nhwc);
  register_kernel<ZNRT_OP_SCALE>(net, b, qopt_ops_scale_nhwc);
  register_kernel<ZNRT_OP_RELU>(net, b, qopt_ops_relu_nhwc);
  register_kernel<ZNRT_OP_MAXPOOLING>(net, b, qopt_ops_maxpooling_nhwc);
  register_kernel<ZNRT_OP_ESUM>(net, b, qopt_ops_esum_nhwc);
  register_kernel<ZNRT_OP_INTERP>(net, b, qopt_ops_interp_nhwc);
  register_kernel<ZNRT_OP_SOFTMAX>(net, b, qopt_ops_softmax_nhwc);
  register_kernel<ZNRT_OP_CONCAT>(net, b, qopt_ops_concat_nhwc);
  register_kernel<ZNRT_OP_PRELU>(net, b, qopt_ops_prelu_nhwc);
  register_kernel<ZNRT_OP_POWER>(net, b, qopt_ops_power_nhwc);
  register_kernel<ZNRT_OP_PADDING>(net, b, qopt_ops_padding_nhwc);
  register_kernel<ZNRT_OP_UPSAMPLING>(net, b, qopt_ops_upsampling_nhwc);
  register_kernel<ZNRT_OP_AVGPOOLING>(net, b, qopt_ops_avgpooling_nhwc);
  register_kernel<ZNRT_OP_INNERPRODUCT>(net, b, qopt_ops_innerproduct_nhwc);
  register_kernel<ZNRT_OP_NOLINEAR_MAP>(net, b, qopt_ops_nolinear_map_nhwc);
  register_kernel<ZNRT_OP_EMUL>(net, b, qopt_ops_emul_nhwc);
  register_kernel<ZNRT_OP_RESHAPE>(net, b, qopt_ops_reshape_nhwc);
  register_kernel<ZNRT_OP_MUL>(net, b, qopt_ops_mul_nhwc);
  register_kernel<ZNRT_OP_RCNN_PROPOSAL>(net, b, qopt_ops_rcnn_proposal);
  register_kernel<ZNRT_OP_MASK_POSTPROCESSOR>(net, b, qopt_ops_mask_postprocessor);
  register_kernel<ZNRT_OP_RELUMA>(net, b, qopt_ops_reluma_nhwc);
  register_kernel<ZNRT_OP_DEPTH2SPACE>(net, b, qopt_ops_depth2space_nhwc);
  register_kernel<ZNRT_OP_TENSORFLOW_SPLIT>(net, b, qopt_ops_tensorflow_split_nhwc);
  register_kernel<ZNRT_OP_PAD>(net, b, qopt_ops_pad_nhwc);
  register_kernel<ZNRT_OP_SPACE2DEPTH>(net, b, qopt_ops_space2depth_nhwc);

  backend_state* state = net->backend_state;
  // A pool that cannot be had stays null: execute_tasks then runs every task on this thread.
  ZNRT::WorkerPool*& pool = state->qopt_pools[0];
  if (pool == nullptr) pool = new (std::nothrow) ZNRT::WorkerPool();

  const int32_t nthread = net->nthread < 1 ? 1 : net->nthread;
  for (int32_t g = 0; g < 4; ++g) {
    if (state->gemm_contexts.count(g) != 0) continue;
    const int32_t t = g == 0 ? nthread : (nthread / 2 > 1 ? nthread / 2 : 1);
    std::unique_ptr<gemmlowp::GemmContext> ctx(new (std::nothrow) gemmlowp::GemmContext());
    if (ctx == nullptr) continue;  // the inner product reports the missing context
    ctx->set_max_num_threads(t);
    znrt_log(ZNRT_LOG_INFO, 0, __FILE__, "impl_qopt_nhwc_init", __LINE__,
             "set group %d GEMMLOWP thread num = %d", g, t);
    // The map owns the context once its entry exists; an entry that finds no memory raises
    // std::bad_alloc and the context goes with the pointer.
    state->gemm_contexts[g] = ctx.get();
    ctx.release();
  }
}

void impl_qopt_nhwc_uninit(znrt_net* net) {
  if (net == nullptr || net->backend_state == nullptr) return;
  backend_state* state = net->backend_state;
  for (auto& entry : state->qopt_pools)
    if (entry.second != nullptr) destroy_worker_pool(entry.second);
  state->qopt_pools.clear();
  for (auto& entry : state->gemm_contexts) delete entry.second;  // joins gemmlowp's workers
  state->gemm_contexts.clear();
}
