// znrt_tuning.cpp: the backend tuning pass of the layer wrappers: every backend of a layer's kind
// runs once on clones of the layer's tensors, its time (and with stats_mode its output sum) goes
// into cost_map, and the real output receives the result of the highest backend that succeeded.
// Read first: the wrapper template in znrt_ops.cpp.
#include <string>
#include <type_traits>
#include <vector>

#include "znrt/znrt_internal.h"

namespace znrt_detail {
namespace {

// The id of a GPU backend: its entry runs the normal path on the real tensors instead of a trial.
constexpr int32_t kRealRunBackend = 18;

void warn(const layer_site& s, const char* fmt, const std::string& layer) {
  znrt_log(ZNRT_LOG_WARNING, 0, s.file, s.wrapper, s.line, fmt, layer.c_str());
}

float elapsed_ms(double t0, double t1) { return static_cast<float>((t1 - t0) * 0.001); }

// A clone of src (null for a null src), named after it when asked. False when it cannot be made,
// the tensor or any of the buffers it should carry: a kernel must not run on missing data.
bool make_clone(const _vtensor_* src, bool take_name, _vtensor_** out) {
  *out = nullptr;
  if (src == nullptr) return true;
  _vtensor_* t = clone(src);
  if (t == nullptr) return false;
  const bool complete = (!src->data_f32 && !src->data_f32_map) || t->data_f32;
  if (!complete || (src->data_u8 && !t->data_u8) || (src->data_hvx && !t->data_hvx)) {
    delete t;
    return false;
  }
  if (take_name) t->name = src->name;
  *out = t;
  return true;
}

// Clones standing in for one argument: a tensor, or a list of them (a null list stays null).
class Side {
 public:
  Side() = default;
  Side(const Side&) = delete;
  Side& operator=(const Side&) = delete;
  ~Side() { release(); }

  bool clone_tensor(const _vtensor_* src, bool take_name) {
    _vtensor_* t = nullptr;
    if (!make_clone(src, take_name, &t)) return false;
    items_.push_back(t);
    return true;
  }
  bool clone_list(const tensor_list* src, bool take_names) {
    present_ = src != nullptr;
    if (src == nullptr) return true;
    for (const _vtensor_* s : *src) {
      _vtensor_* t = nullptr;
      if (!make_clone(s, take_names, &t)) return false;
      items_.push_back(t);
    }
    return true;
  }
  _vtensor_* tensor() { return items_.empty() ? nullptr : items_[0]; }
  tensor_list* list() { return present_ ? &items_ : nullptr; }
  const tensor_list& items() const { return items_; }
  void release() {
    for (_vtensor_* t : items_) delete t;
    items_.clear();
  }
  // Hands the clones over to other, which releases its own first.
  void move_to(Side& other) {
    other.release();
    other.items_.swap(items_);
    other.present_ = present_;
  }

 private:
  tensor_list items_;
  bool present_ = true;
};

int32_t out_of_memory(const layer_site& s, const std::string& layer) {
  znrt_log(ZNRT_LOG_ERROR, 0, s.file, s.wrapper, s.line, "%s: tuning clone failed", layer.c_str());
  s.net->status = ZNRT_E_OUT_OF_MEMORY;
  return ZNRT_E_OUT_OF_MEMORY;
}

// Runs kernel k (for an entry without one, only the warning), enters the time under b and
// returns the trial status.
template <class Call>
int32_t timed_trial(const layer_site& s, const std::string& layer, int32_t b, znrt_kernel k,
                    Call call) {
  const double t0 = now_us_double();
  int32_t st = 0;
  if (k != nullptr)
    st = call();
  else
    warn(s, "%s cannot init", layer);
  const double t1 = now_us_double();
  s.net->cost_map[layer].times[b] = elapsed_ms(t0, t1);
  return st;
}

// A negative trial never stops the network while it is being tuned.
void absorb_failure(const layer_site& s, const std::string& layer, int32_t st) {
  if (st >= 0) return;
  warn(s, "%s process error", layer);
  s.net->status = 0;
}

bool sums_wanted(const znrt_net* net) { return net->stats_mode && !net->gpu_mode; }

// The list forms. inputs_first orders the clone making as the form does; name_inputs gives the
// input clones their sources' names.
template <class In, class Out, class Trial>
int32_t tune_lists(const layer_site& s, In input, Out output, bool inputs_first, bool name_inputs,
                   Trial trial) {
  znrt_net* net = s.net;
  const std::string layer(s.name ? s.name : "");
  auto clone_side = [](Side& side, auto src, bool names) {
    if constexpr (std::is_same<decltype(src), _vtensor_*>::value)
      return side.clone_tensor(src, names);
    else
      return side.clone_list(src, names);
  };
  Side kept;  // the outputs of the highest backend so far whose trial succeeded
  bool have_kept = false;
  for (const auto& entry : net->kernel_tables[s.kind]) {
    const int32_t b = entry.first;
    Side in, out;
    bool ok = inputs_first ? clone_side(in, input, name_inputs) && clone_side(out, output, false)
                           : clone_side(out, output, false) && clone_side(in, input, name_inputs);
    if (!ok) return out_of_memory(s, layer);
    const int32_t st =
        timed_trial(s, layer, b, entry.second, [&] { return trial(entry.second, in, out); });
    if (sums_wanted(net) && entry.second != nullptr)
      for (_vtensor_* t : out.items())
        if (t != nullptr) net->cost_map[layer].sums[b] = output_sum(t);
    in.release();
    // Only a run that produced its outputs may hand them on; a failed or kernel-less run keeps
    // the earlier result.
    if (st == 0 && entry.second != nullptr) {
      out.move_to(kept);
      have_kept = true;
    }
    out.release();
    absorb_failure(s, layer, st);
  }
  if (have_kept) {
    if constexpr (std::is_same<Out, _vtensor_*>::value) {
      copy_to(kept.tensor(), output);
    } else if (output != nullptr) {
      for (size_t i = 0; i < output->size() && i < kept.items().size(); ++i)
        copy_to(kept.items()[i], (*output)[i]);
    }
  }
  return 0;
}

}  // namespace

int32_t tune_layer(const layer_site& s, _vtensor_* input, _vtensor_* output,
                   fn_ref<int32_t(znrt_kernel, _vtensor_*, _vtensor_*)> trial,
                   fn_ref<int32_t()> normal) {
  znrt_net* net = s.net;
  const std::string layer(s.name ? s.name : "");
  _vtensor_* kept = nullptr;  // output clone of the highest backend so far whose trial succeeded
  bool real_run = false;
  for (const auto& entry : net->kernel_tables[s.kind]) {
    const int32_t b = entry.first;
    if (b == kRealRunBackend) {
      normal();
      layer_cost& cost = net->cost_map[layer];
      cost.times.erase(kRealRunBackend);
      cost.sums[kRealRunBackend] = output_sum(output);
      real_run = true;
      absorb_failure(s, layer, net->status);
      continue;
    }
    _vtensor_* in = nullptr;
    _vtensor_* out = nullptr;
    if (!make_clone(input, true, &in) || !make_clone(output, false, &out)) {
      delete in;
      delete kept;
      return out_of_memory(s, layer);
    }
    const int32_t st =
        timed_trial(s, layer, b, entry.second, [&] { return trial(entry.second, in, out); });
    layer_cost& cost = net->cost_map[layer];
    if (st == 0) {
      if (entry.second != nullptr && sums_wanted(net))
        cost.sums[b] = output_sum(out);
      else
        cost.sums.erase(b);
    } else {
      cost.times.erase(b);
      cost.sums.erase(b);
    }
    if (st == 0 && entry.second != nullptr) {
      delete kept;
      kept = out;
    } else {
      // A failed run's clone is discarded; so is a kernel-less run's, an untouched copy that must
      // not replace an earlier result.
      delete out;
    }
    delete in;
    absorb_failure(s, layer, st);
  }
  if (!real_run && kept != nullptr) copy_to(kept, output);
  delete kept;
  return 0;
}

int32_t tune_layer(const layer_site& s, tensor_list* inputs, _vtensor_* output,
                   fn_ref<int32_t(znrt_kernel, tensor_list*, _vtensor_*)> trial,
                   fn_ref<int32_t()>) {
  return tune_lists(s, inputs, output, false, true, [&](znrt_kernel k, Side& in, Side& out) {
    return trial(k, in.list(), out.tensor());
  });
}

int32_t tune_layer(const layer_site& s, tensor_list* inputs, tensor_list* outputs,
                   fn_ref<int32_t(znrt_kernel, tensor_list*, tensor_list*)> trial,
                   fn_ref<int32_t()>) {
  return tune_lists(s, inputs, outputs, true, true, [&](znrt_kernel k, Side& in, Side& out) {
    return trial(k, in.list(), out.list());
  });
}

int32_t tune_layer(const layer_site& s, _vtensor_* input, tensor_list* outputs,
                   fn_ref<int32_t(znrt_kernel, _vtensor_*, tensor_list*)> trial,
                   fn_ref<int32_t()>) {
  return tune_lists(s, input, outputs, true, false, [&](znrt_kernel k, Side& in, Side& out) {
    return trial(k, in.tensor(), out.list());
  });
}

}  // namespace znrt_detail
