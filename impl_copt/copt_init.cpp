// copt_init.cpp: registration of the float backends: which kernel each of "copt" (27, NCHW) and
// "copt_nhwc" (28, NHWC) enters for which op kind, and the thread-group registry they share.
#include "impl_copt/copt_kernels.h"
#include "impl_copt/impl_copt.h"
#include "znrt/libznrt.h"
#include "znrt/znrt_ops.h"
#include "znrt/znrt_worker_pool.h"

namespace {

constexpr int32_t kCopt = 27;
constexpr int32_t kCoptNhwc = 28;

// Kinds 13, 16, 17, 23 and 24 have no float kernel; 20, 22, 25, 26 and 30 only an NHWC one,
// 12 and 14 only an NCHW one.
void register_nchw(znrt_net* net) {
  register_kernel<ZNRT_OP_DATA>(net, kCopt, copt_ops_data_nchw);
  register_kernel<ZNRT_OP_CONV>(net, kCopt, copt_ops_conv_nchw);
  register_kernel<ZNRT_OP_BATCHNORM>(net, kCopt, copt_ops_batchnorm_nchw);
  register_kernel<ZNRT_OP_SCALE>(net, kCopt, copt_ops_scale_nchw);
  register_kernel<ZNRT_OP_RELU>(net, kCopt, copt_ops_relu_nchw);
  register_kernel<ZNRT_OP_MAXPOOLING>(net, kCopt, copt_ops_maxpooling_nchw);
  register_kernel<ZNRT_OP_ESUM>(net, kCopt, copt_ops_esum_nchw);
  register_kernel<ZNRT_OP_INTERP>(net, kCopt, copt_ops_interp_nchw);
  register_kernel<ZNRT_OP_SOFTMAX>(net, kCopt, copt_ops_softmax_nchw);
  register_kernel<ZNRT_OP_CONCAT>(net, kCopt, copt_ops_concat_nchw);
  register_kernel<ZNRT_OP_PRELU>(net, kCopt, copt_ops_prelu_nchw);
  register_kernel<ZNRT_OP_POWER>(net, kCopt, copt_ops_power_nchw);
  register_kernel<ZNRT_OP_PADDING>(net, kCopt, copt_ops_padding_nchw);
  register_kernel<ZNRT_OP_UPSAMPLING>(net, kCopt, copt_ops_upsampling_nchw);
  register_kernel<ZNRT_OP_AVGPOOLING>(net, kCopt, copt_ops_avgpooling_nchw);
  register_kernel<ZNRT_OP_INNERPRODUCT>(net, kCopt, copt_ops_innerproduct_nchw);
  register_kernel<ZNRT_OP_NOLINEAR_MAP>(net, kCopt, copt_ops_nolinear_map_nchw);
  register_kernel<ZNRT_OP_RESHAPE>(net, kCopt, copt_ops_reshape_nchw);
  register_kernel<ZNRT_OP_TENSORFLOW_SPLIT>(net, kCopt, copt_ops_tensorflow_split_nchw);
  register_kernel<ZNRT_OP_PAD>(net, kCopt, copt_ops_pad_nchw);
  register_kernel<ZNRT_OP_SHUFFLECHANNEL>(net, kCopt, copt_ops_shufflechannel_nchw);
  register_kernel<ZNRT_OP_SWISH>(net, kCopt, copt_ops_swish_nchw);
}

void register_nhwc(znrt_net* net) {
  register_kernel<ZNRT_OP_DATA>(net, kCoptNhwc, copt_ops_data_nhwc);
  register_kernel<ZNRT_OP_CONV>(net, kCoptNhwc, copt_ops_conv_nhwc);
  register_kernel<ZNRT_OP_BATCHNORM>(net, kCoptNhwc, copt_ops_batchnorm_nhwc);
  register_kernel<ZNRT_OP_SCALE>(net, kCoptNhwc, copt_ops_scale_nhwc);
  register_kernel<ZNRT_OP_RELU>(net, kCoptNhwc, copt_ops_relu_nhwc);
  register_kernel<ZNRT_OP_MAXPOOLING>(net, kCoptNhwc, copt_ops_maxpooling_nhwc);
  register_kernel<ZNRT_OP_ESUM>(net, kCoptNhwc, copt_ops_esum_nhwc);
  register_kernel<ZNRT_OP_INTERP>(net, kCoptNhwc, copt_ops_interp_nhwc);
  register_kernel<ZNRT_OP_SOFTMAX>(net, kCoptNhwc, copt_ops_softmax_nhwc);
  register_kernel<ZNRT_OP_CONCAT>(net, kCoptNhwc, copt_ops_concat_nhwc);
  register_kernel<ZNRT_OP_PRELU>(net, kCoptNhwc, copt_ops_prelu_nhwc);
  register_kernel<ZNRT_OP_POWER>(net, kCoptNhwc, copt_ops_power_nhwc);
  register_kernel<ZNRT_OP_AVGPOOLING>(net, kCoptNhwc, copt_ops_avgpooling_nhwc);
  register_kernel<ZNRT_OP_INNERPRODUCT>(net, kCoptNhwc, copt_ops_innerproduct_nhwc);
  register_kernel<ZNRT_OP_NOLINEAR_MAP>(net, kCoptNhwc, copt_ops_nolinear_map_nhwc);
  register_kernel<ZNRT_OP_EMUL>(net, kCoptNhwc, copt_ops_emul_nhwc);
  register_kernel<ZNRT_OP_RESHAPE>(net, kCoptNhwc, copt_ops_reshape_nhwc);
  register_kernel<ZNRT_OP_MUL>(net, kCoptNhwc, copt_ops_mul_nhwc);
  register_kernel<ZNRT_OP_RELUMA>(net, kCoptNhwc, copt_ops_reluma_nhwc);
  register_kernel<ZNRT_OP_DEPTH2SPACE>(net, kCoptNhwc, copt_ops_depth2space_nhwc);
  register_kernel<ZNRT_OP_TENSORFLOW_SPLIT>(net, kCoptNhwc, copt_ops_tensorflow_split_nhwc);
  register_kernel<ZNRT_OP_PAD>(net, kCoptNhwc, copt_ops_pad_nhwc);
  register_kernel<ZNRT_OP_SHUFFLECHANNEL>(net, kCoptNhwc, copt_ops_shufflechannel_nhwc);
  register_kernel<ZNRT_OP_SPACE2DEPTH>(net, kCoptNhwc, copt_ops_space2depth_nhwc);
  register_kernel<ZNRT_OP_SWISH>(net, kCoptNhwc, copt_ops_swish_nhwc);
}

}  // namespace

void impl_copt_init(znrt_net* net) {
  if (net == nullptr) return;
  register_nchw(net);
  if (net->backend_state != nullptr) create_thread_groups(&net->backend_state->thread_groups);
}

void impl_copt_nhwc_init(znrt_net* net) {
  if (net == nullptr) return;
  register_nhwc(net);
  if (net->backend_state != nullptr) create_thread_groups(&net->backend_state->thread_groups);
}
