// znrt_stats.cpp: the layer statistics counts: parameter and multiply-accumulate counts per
// wrapper kind from the tensor dimensions, entered once per layer name during the prepare pass.
#include "znrt/znrt_internal.h"

namespace znrt_detail {
namespace {

// The counts are 64-bit and wrap silently; unsigned arithmetic keeps the wrap defined.
int64_t mul(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
int64_t add(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

// The 32-bit element count taken as signed and widened; 0 for an absent tensor.
int64_t elements(const _vtensor_* t) {
  return t ? static_cast<int64_t>(static_cast<int32_t>(element_count(t))) : 0;
}

int64_t list_elements(const tensor_list* list) {
  int64_t sum = 0;
  for (const _vtensor_* t : *list) sum = add(sum, elements(t));
  return sum;
}

}  // namespace

layer_counts count_layer(int32_t kind, const layer_args& a) {
  layer_counts r;
  const _vtensor_* in = a.input;
  const _vtensor_* out = a.output;
  const _vtensor_* w = a.first;
  switch (kind) {
    case ZNRT_OP_DATA:
      r.params = add(elements(a.first), 1);
      r.macs = mul(2, elements(in));
      break;
    case ZNRT_OP_CONV: {
      r.params = add(elements(w), elements(a.second));
      const int64_t in_c = in ? in->c : 0;
      const int64_t product = w ? mul(mul(mul(in_c, elements(out)), w->h), w->w) : 0;
      const int32_t g = a.conv ? a.conv->group : 0;
      // Both terms are divided by the group count, each quotient truncated on its own.
      if (g >= 2)
        r.macs = add(product / g, elements(out) / g);
      else
        r.macs = add(product, elements(out));
      break;
    }
    case ZNRT_OP_DECONV: {
      r.params = add(elements(w), elements(a.second));
      const int64_t out_c = out ? out->c : 0;
      const int64_t product = w ? mul(mul(mul(out_c, elements(in)), w->h), w->w) : 0;
      r.macs = add(product, elements(in));
      break;
    }
    case ZNRT_OP_BATCHNORM:
    case ZNRT_OP_SCALE:
      r.params = add(elements(a.first), elements(a.second));
      r.macs = mul(2, elements(in));
      break;
    case ZNRT_OP_RELU:
    case ZNRT_OP_RELUMA:
    case ZNRT_OP_PRELU:  // its slope tensor is not counted as parameters
    case ZNRT_OP_LEAKY_RELU:
      r.macs = elements(in);
      break;
    case ZNRT_OP_MAXPOOLING:
    case ZNRT_OP_AVGPOOLING:
      r.macs = a.pool ? mul(mul(elements(out), a.pool->kernel_h), a.pool->kernel_w) : 0;
      break;
    case ZNRT_OP_ESUM:
    case ZNRT_OP_EMUL:
    case ZNRT_OP_MUL:
      r.has_macs = a.inputs != nullptr && !a.inputs->empty();
      r.macs = r.has_macs ? list_elements(a.inputs) : 0;
      break;
    case ZNRT_OP_INTERP:
      r.macs = mul(9, elements(out));
      break;
    case ZNRT_OP_SOFTMAX:
      r.macs = elements(out);
      break;
    case ZNRT_OP_POWER:
      r.macs = mul(2, elements(in));
      break;
    case ZNRT_OP_INNERPRODUCT:
      r.params = add(elements(w), elements(a.second));
      // out.c once, not per batch item
      r.macs = add(mul(in ? in->n : 0, elements(w)), out ? out->c : 0);
      break;
    case ZNRT_OP_NOLINEAR_MAP:
      r.params = elements(a.first);
      break;
    default:  // concat, padding, upsampling, reorg, swish, reshape, the detection kinds, the
              // reorderings, split, pad, shufflechannel: nothing to count
      break;
  }
  return r;
}

void record_layer_counts(znrt_net* net, const std::string& layer, int32_t kind,
                         const layer_args& args) {
  const layer_counts c = count_layer(kind, args);
  // The first call that sees a layer name fixes its counts.
  net->param_counts.emplace(layer, c.params);
  if (c.has_macs) net->mac_counts.emplace(layer, c.macs);
}

}  // namespace znrt_detail
