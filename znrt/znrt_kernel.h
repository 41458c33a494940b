// znrt_kernel.h: the contract that every kernel of every backend keeps (the float backends
// "copt" and "copt_nhwc", the 8-bit "qopt_nhwc"), read by both kernel folders: the call count and
// the prepare pass, the fusion mark a convolution leaves for the ReLU after it, the split of a
// kernel's work into tasks, and the layout of the parameter records. What is particular to one
// backend is in its own header (impl_qopt/qopt_kernels.h, impl_copt/copt_conv_nhwc_internal.h).
//
// Contract, for every kernel (signature of its op kind in znrt/znrt_ops.h):
// - every call adds 1 to net->layer_count (znrt_kernel_enter); an entry that only hands its call
//   to another kernel or to a common operation leaves the count to the callee;
// - while net->prepare_mode is set (the prepare pass) a kernel returns 0 at once, except the
//   convolution dispatchers (they open their tensors, which converts the weights once, and mark
//   their output) and the ReLU kinds (they record a fusion first);
// - otherwise it computes its output and returns 0, or an engine status when it cannot; the net
//   then stops at that layer.
// Fusion: in the prepare pass a convolution dispatcher whose kernel applies a following ReLU
// itself marks its output (znrt_mark_fusable, fuse_hint 2); an in-place ReLU on a marked tensor
// then records itself on it (fused set) and in the run pass leaves the work to the convolution.
#ifndef KAZ_ZNRT_ZNRT_KERNEL_H
#define KAZ_ZNRT_ZNRT_KERNEL_H

#include <stdint.h>

#include "znrt/libznrt.h"
#include "znrt/znrt_ops.h"

// ---- Parameter records (znrt/znrt_ops.h) -----------------------------------------------------
// conv_param: sixteen 32-bit words, every pair height first: num_output, kernel_h, kernel_w,
// pad_top, pad_left, pad_bottom, pad_right, stride_h, stride_w, dilation_h, dilation_w, group,
// three unread int32 words, one unread float. Variant names give sizes width first.
// pool_param: kernel_h, kernel_w, stride_h, stride_w, pad_top (rows above), pad_left (columns
// left), then pad_bottom and pad_right in reserved[0] and reserved[1] (read by the 8-bit average
// pooling only).
static_assert(sizeof(conv_param) == 16 * 4, "conv_param is sixteen 32-bit words");
static_assert(sizeof(pool_param) == 8 * 4, "pool_param is eight 32-bit words");
inline int32_t pool_pad_bottom(const pool_param* p) { return p->reserved[0]; }
inline int32_t pool_pad_right(const pool_param* p) { return p->reserved[1]; }

// True for a depthwise layer: group equal to the input's channel count, and that count not 1.
inline bool znrt_is_depthwise(const conv_param* p, const _vtensor_* in) {
  return p->group == in->c && in->c != 1;
}

// ---- Entry, prepare pass ---------------------------------------------------------------------

// Counts the call; true when the kernel is in the prepare pass and must return 0.
inline bool znrt_kernel_enter(znrt_net* net) {
  ++net->layer_count;
  return net->prepare_mode != 0;
}

// Marks a convolution's output: the kernel that will write it applies a following ReLU itself.
inline void znrt_mark_fusable(_vtensor_* out) { out->fuse_hint = 2; }

// ---- Task split ------------------------------------------------------------------------------

// Range of task i of `tasks` over [0, total): chunk = total / tasks, task i covers
// [i * chunk, (i + 1) * chunk), the last one ends at total (it takes the remainder). Every task
// is made, even with an empty range, so the split does not depend on the sizes.
inline void znrt_split(int32_t total, int32_t tasks, int32_t i, int32_t* begin, int32_t* end) {
  const int32_t chunk = total / tasks;
  *begin = i * chunk;
  *end = i + 1 == tasks ? total : (i + 1) * chunk;
}

#endif
