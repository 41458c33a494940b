// net_driver.cpp: the table driver of the embedded networks: plans (tensors, weights, disposals
// and blob layout worked out from a layer table), weight registration over an embedded block,
// the forward pass, and starting, running and stopping a network on the inference engine.
#include "faceoutline/net_driver.h"

#include <math.h>
#include <string.h>

#include <new>

#include "znrt/libznrt_common.h"

namespace {

const NetQuant kImageQuant = {0.0f, 255.0f, 1.0f, 0};  // raw pixel values

size_t Align4(size_t v) { return (v + 3) & ~static_cast<size_t>(3); }

bool InPlace(NetLayerKind k) { return k == kNetPRelu || k == kNetRelu; }

// (in + 2 pad - kernel) / stride + 1 for a convolution; pooling rounds up, so that its last
// window may cover only what lies inside the input; the other kinds keep the input's side.
int32_t OutSide(const NetLayer& l, int32_t in) {
  if (l.kind != kNetConv && l.kind != kNetMaxPool) return in;
  const int32_t span = in + 2 * l.pad - l.kernel;
  if (l.kind == kNetMaxPool) return span <= 0 ? 1 : (span + l.stride - 1) / l.stride + 1;
  return span / l.stride + 1;
}

}  // namespace

NetQuant NetQuantFromRange(float min, float max) {
  NetQuant q = {min, max, (max - min) / 255.0f, 0};
  if (!(q.scale > 0.0f)) {
    q.scale = 0.0f;
    return q;
  }
  const float zp = roundf(-min / q.scale);
  q.zero_point = zp < 0.0f ? 0 : (zp > 255.0f ? 255 : static_cast<int32_t>(zp));
  return q;
}

// ---- Plan --------------------------------------------------------------------------------------

NetPlan::NetPlan(const NetModel& model) : model_(model) {
  const int32_t count = model.layers != nullptr ? model.layer_count : 0;
  if (count < 1) return;
  steps_.resize(static_cast<size_t>(count));
  std::vector<int32_t> tensor_of(static_cast<size_t>(count), kNetRefNone);
  std::vector<int32_t> channels_in(static_cast<size_t>(count), 0);
  std::vector<int32_t> last_reader(static_cast<size_t>(model.feature_slots > 0 ? model.feature_slots : 0), -1);
  bool ok = model.feature_slots > 0;
  int32_t next_slot = 0, next_weight = 0;

  // A producer named by a layer: the image, or an earlier layer.
  auto resolve = [&](const char* name, int32_t at, int32_t* src) -> int32_t {
    if (name == nullptr) return kNetRefNone;
    if (strcmp(name, "image") == 0) {
      *src = -1;
      return kNetRefImage;
    }
    for (int32_t j = 0; j < at; ++j)
      if (strcmp(model.layers[j].name, name) == 0) {
        *src = j;
        return tensor_of[j];
      }
    return kNetRefNone;
  };

  for (int32_t i = 0; i < count && ok; ++i) {
    const NetLayer& l = model.layers[i];
    NetStep& s = steps_[i];
    s.layer = &l;
    s.in0 = resolve(l.in0, i, &s.src0);
    s.in1 = resolve(l.in1, i, &s.src1);
    ok = s.in0 != kNetRefNone && (l.kind != kNetSum || s.in1 != kNetRefNone);
    if (!ok) break;
    channels_in[i] = s.src0 < 0 ? model.in_c : model.layers[s.src0].c;
    const NetQuant in_q = s.src0 < 0 ? kImageQuant : steps_[s.src0].quant;
    switch (l.kind) {
      case kNetData:
        s.quant = NetQuantFromRange(l.min, l.max);
        s.weight = next_weight++;  // the mean
        break;
      case kNetConv:
        s.quant = NetQuantFromRange(l.min, l.max);
        s.weight = next_weight++;
        s.bias = next_weight++;
        s.conv = conv_param{l.c, l.kernel, l.kernel, l.pad, l.pad, l.pad, l.pad, l.stride, l.stride,
                            1, 1, l.group, {0, 0, 0}, -1.0f};
        break;
      case kNetPRelu:
        s.quant = NetQuantFromRange(l.min, in_q.max);
        s.slope = next_weight++;
        break;
      case kNetRelu:
        s.quant = in_q;
        break;
      case kNetMaxPool:
        s.quant = in_q;
        s.pool = pool_param{l.kernel, l.kernel, l.stride, l.stride, l.pad, l.pad, {0, 0}};
        break;
      case kNetSum:
        s.quant = NetQuantFromRange(l.min, l.max);
        break;
    }
    if (InPlace(l.kind)) {
      ok = s.in0 != kNetRefImage;
      s.out = s.in0;
    } else if (i == count - 1) {
      s.out = kNetRefOutput;
    } else {
      ok = next_slot < model.feature_slots;
      s.out = next_slot++;
    }
    tensor_of[i] = s.out;
    for (int32_t ref : {s.in0, s.in1})
      if (ref >= 0 && ref < model.feature_slots) last_reader[ref] = i;
  }
  if (!ok) {
    steps_.clear();
    return;
  }
  for (int32_t slot = 0; slot < next_slot; ++slot)
    if (last_reader[slot] >= 0) steps_[last_reader[slot]].dispose.push_back(slot);
  slots_written_ = next_slot;

  // Blob layout: registration order, each blob on a 4-byte boundary.
  size_t offset = 0;
  auto add = [&](std::string name, NetBlobRole role, NetBlobType type, int32_t layer, int32_t n,
                 int32_t c, int32_t h, int32_t w, uint32_t layout) {
    NetBlob b{std::move(name), role, type, layer, n, c, h, w, layout, offset, 0};
    b.bytes = b.count() * (type == kBlobU8 ? 1 : 4);
    offset = Align4(offset + b.bytes);
    blobs_.push_back(std::move(b));
  };
  const std::string prefix = model.prefix != nullptr ? model.prefix : "";
  for (int32_t i = 0; i < count; ++i) {
    const NetLayer& l = model.layers[i];
    const std::string name = l.name;
    if (l.kind == kNetData) {
      add(prefix + "mean_data_data", kBlobMean, kBlobF32, i, 1, 1, 1, channels_in[i],
          ZNRT_LAYOUT_NCHW);
    } else if (l.kind == kNetConv) {
      const bool depthwise = l.group > 1 && l.group == channels_in[i];
      add(prefix + "weight_" + name + "_data", kBlobWeight, kBlobU8, i, l.c,
          depthwise ? 1 : channels_in[i], l.kernel, l.kernel, model.weight_layout);
      add(prefix + "bias_" + name + "_data", kBlobBias, kBlobI32, i, 1, 1, 1, l.c,
          ZNRT_LAYOUT_NCHW);
    } else if (l.kind == kNetPRelu) {
      add(prefix + "slope_" + name + "_data", kBlobSlope, kBlobF32, i, 1, 1, 1, channels_in[i],
          ZNRT_LAYOUT_NCHW);
    }
  }
  block_bytes_ = offset;
  valid_ = static_cast<int32_t>(blobs_.size()) == next_weight;
}

int32_t NetPlan::find(const char* name) const {
  for (size_t i = 0; i < steps_.size(); ++i)
    if (strcmp(steps_[i].layer->name, name) == 0) return static_cast<int32_t>(i);
  return -1;
}

NetQuant NetPlan::input_quant(int32_t step) const {
  const int32_t src = steps_[step].src0;
  return src < 0 ? kImageQuant : steps_[src].quant;
}

bool NetPlan::fits(int32_t h, int32_t w) const {
  if (!valid_ || h < 1 || w < 1) return false;
  std::vector<int32_t> hs(steps_.size()), ws(steps_.size());
  for (size_t i = 0; i < steps_.size(); ++i) {
    const NetStep& s = steps_[i];
    const int32_t ih = s.src0 < 0 ? h : hs[s.src0], iw = s.src0 < 0 ? w : ws[s.src0];
    hs[i] = OutSide(*s.layer, ih);
    ws[i] = OutSide(*s.layer, iw);
    if (hs[i] < 1 || ws[i] < 1) return false;
    if (s.src1 >= 0 && (hs[s.src1] != hs[i] || ws[s.src1] != ws[i])) return false;  // a sum's addends
  }
  return true;
}

// ---- Registration and forward ------------------------------------------------------------------

namespace {

_vtensor_* NewBlobTensor(znrt_net* net, const NetBlob& b, const NetWeights& weights) {
  // The engine never writes external data: the block stays as it is.
  void* p = const_cast<uint8_t*>(weights.data()) + b.offset;
  const char* name = b.name.c_str();
  switch (b.type) {
    case kBlobF32:
      return new (std::nothrow) _vtensor_(net, static_cast<float*>(p), name);
    case kBlobU8:
      return new (std::nothrow) _vtensor_(net, static_cast<uint8_t*>(p), name);
    case kBlobI32:
      return new (std::nothrow) _vtensor_(net, static_cast<int32_t*>(p), name);
  }
  return nullptr;
}

void DeleteWeight(znrt_net* net, _vtensor_* t) {
  if (t != nullptr && t != net->spare_tensor) delete t;
}

void SetDims(_vtensor_* t, int32_t n, int32_t c, int32_t h, int32_t w) {
  t->n = n, t->c = c, t->h = h, t->w = w;
}

// The lists a forward needs, as the registration made them.
bool Registered(const znrt_net* net, const NetPlan& plan) {
  if (!plan.valid() || net->inputs.size() != 1 || net->outputs.size() != 1 ||
      net->blobs.size() < static_cast<size_t>(plan.slots_written()) ||
      net->weights.size() < plan.blobs().size())
    return false;
  for (size_t i = 0; i < plan.blobs().size(); ++i)
    if (net->weights[i] == nullptr) return false;
  return true;
}

}  // namespace

int32_t NetRegister(znrt_net* net, const NetPlan& plan, const NetWeights& weights) {
  if (net == nullptr) return 0;
  const std::vector<NetBlob>& blobs = plan.blobs();
  if (!plan.valid() || weights.size < plan.block_bytes() || weights.quant.size() < blobs.size() ||
      (weights.view == nullptr && weights.storage.size() * 4 < weights.size)) {
    net->status = ZNRT_E_INVALID_ARG;
    return 0;
  }
  for (size_t i = blobs.size(); i < net->weights.size(); ++i) DeleteWeight(net, net->weights[i]);
  net->weights.resize(blobs.size(), nullptr);
  for (size_t i = 0; i < blobs.size(); ++i) {
    DeleteWeight(net, net->weights[i]);
    _vtensor_* t = net->weights[i] = NewBlobTensor(net, blobs[i], weights);
    if (t == nullptr) {
      net->status = ZNRT_E_OUT_OF_MEMORY;
      for (size_t j = i + 1; j < blobs.size(); ++j) {
        DeleteWeight(net, net->weights[j]);
        net->weights[j] = nullptr;
      }
      return 0;
    }
    SetDims(t, blobs[i].n, blobs[i].c, blobs[i].h, blobs[i].w);
    t->layout = blobs[i].layout;
    const NetQuant& q = weights.quant[i];
    t->min = q.min, t->max = q.max, t->scale = q.scale, t->zero_point = q.zero_point;
  }

  const _vtensor_ empty(net);
  net->blobs.resize(static_cast<size_t>(plan.model().feature_slots), empty);
  net->inputs.resize(1, empty);
  net->outputs.resize(1, empty);
  const NetModel& m = plan.model();
  if (!net->input_shapes.empty()) {
    const input_shape& s = net->input_shapes[0];
    SetDims(&net->inputs[0], s.n, s.c, s.h, s.w);
  } else {
    SetDims(&net->inputs[0], 1, m.in_c, m.in_h, m.in_w);
  }

  net->prepare_mode = 1;
  prepare_run(net);
  for (_vtensor_& t : net->inputs) dispose(&t);
  for (_vtensor_& t : net->outputs) dispose(&t);
  net->prepare_mode = 0;
  on_init_done(net);
  return 0;
}

int32_t NetForward(znrt_net* net, const NetPlan& plan) {
  if (net == nullptr) return 0;
  if (!Registered(net, plan)) {
    net->status = ZNRT_E_INVALID_ARG;
    return 0;
  }
  if (!net->prepare_mode) on_forward_begin(net);
  _vtensor_* image = &net->inputs[0];
  set_quant(image, kImageQuant.zero_point, kImageQuant.min, kImageQuant.max, kImageQuant.scale);
  auto tensor = [&](int32_t ref) -> _vtensor_* {
    if (ref == kNetRefImage) return image;
    if (ref == kNetRefOutput) return &net->outputs[0];
    return &net->blobs[static_cast<size_t>(ref)];
  };
  for (const NetStep& s : plan.steps()) {
    const NetLayer& l = *s.layer;
    _vtensor_* in = tensor(s.in0);
    _vtensor_* out = tensor(s.out);
    if (!InPlace(l.kind))
      SetDims(out, in->n, l.kind == kNetConv ? l.c : in->c, OutSide(l, in->h), OutSide(l, in->w));
    const NetQuant& q = s.quant;
    set_out_quant(out, q.zero_point, q.min, q.max, q.scale);
    switch (l.kind) {
      case kNetData:
        ops_data(l.name, net, in, out, net->weights[s.weight], plan.model().data_scale);
        break;
      case kNetConv:
        ops_conv(l.name, net, in, out, net->weights[s.weight], net->weights[s.bias], &s.conv);
        break;
      case kNetPRelu:
        ops_prelu(l.name, net, out, out, net->weights[s.slope]);
        break;
      case kNetRelu:
        ops_relu(l.name, net, out, out);
        break;
      case kNetSum: {
        tensor_list addends = {in, tensor(s.in1)};
        ops_esum(l.name, net, &addends, out);
        break;
      }
      case kNetMaxPool:
        ops_maxpooling(l.name, net, in, out, nullptr, &s.pool);
        break;
    }
    commit_out_quant(out);
    for (int32_t slot : s.dispose) dispose(&net->blobs[static_cast<size_t>(slot)]);
  }
  if (!net->prepare_mode) on_forward_end(net);
  return 0;
}

// ---- Running a network -------------------------------------------------------------------------

// The engine keeps its tables in standard containers, which raise std::bad_alloc when memory is
// short; the outline engine takes that as the engine's out-of-memory status, here where it calls
// the engine, and the net is left for NetStop as after any other failure.
int32_t NetStart(znrt_net* storage, znrt_init_callback init, znrt_forward_callback forward,
                 znrt_release_callback release, const char* filter, const char* selection,
                 int32_t nthread) {
  create_net(storage);
  try {
    const int32_t st = impl_init(storage, init, forward, release, filter, nthread, nullptr, 0);
    if (st != 0) return st;
    storage->tuning_mode = 0;
    storage->stats_mode = 0;
    if (selection != nullptr) load_selection(storage, selection);
    run_init_callback(storage);
  } catch (const std::bad_alloc&) {
    storage->status = ZNRT_E_OUT_OF_MEMORY;
  }
  return get_status(storage) < 0 ? get_status(storage) : 0;
}

void NetStop(znrt_net* net) {
  run_release_callback(net);
  impl_uninit(net);
  destroy_net(net);
}

const float* NetRunImage(znrt_net* net, const uint8_t* image, int32_t width, int32_t height,
                         int32_t stride) {
  if (net == nullptr || image == nullptr || net->forward_callback == nullptr ||
      net->inputs.size() != 1 || net->outputs.size() != 1)
    return nullptr;
  _vtensor_* in = &net->inputs[0];
  if (width < 1 || height < 1 || in->n != 1 || in->c != 3 || in->h != height || in->w != width ||
      stride < 3 * static_cast<int64_t>(width))
    return nullptr;
  net->status = 0;
  img2tensor(in, image, width, height, stride, 3);
  if (in->data_u8 == nullptr || in->layout != ZNRT_LAYOUT_NCHW) return nullptr;
  run_net(net);
  if (get_status(net) < 0) return nullptr;
  return f32(&net->outputs[0], ZNRT_LAYOUT_NCHW, 0);
}

// ---- Packed weight blocks ----------------------------------------------------------------------

namespace {

constexpr char kPackedMagic[4] = {'K', 'Z', 'N', 'W'};

uint32_t ReadU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void WriteU32(std::vector<uint8_t>* out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out->push_back(uint8_t(v >> (8 * k)));
}

float AsFloat(uint32_t bits) {
  float f;
  memcpy(&f, &bits, 4);
  return f;
}

uint32_t FloatBits(float f) {
  uint32_t bits;
  memcpy(&bits, &f, 4);
  return bits;
}

}  // namespace

NetWeights NetLoadPacked(const NetPlan& plan, const uint8_t* packed, size_t size) {
  NetWeights w;
  const size_t count = plan.blobs().size();
  const size_t header = 8 + 16 * count;
  if (!plan.valid() || packed == nullptr || size < header ||
      memcmp(packed, kPackedMagic, 4) != 0 || ReadU32(packed + 4) != count ||
      size - header != plan.block_bytes() ||
      reinterpret_cast<uintptr_t>(packed + header) % 4 != 0)
    return w;
  w.quant.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* r = packed + 8 + 16 * i;
    w.quant[i] = NetQuant{AsFloat(ReadU32(r)), AsFloat(ReadU32(r + 4)), AsFloat(ReadU32(r + 8)),
                          static_cast<int32_t>(ReadU32(r + 12))};
  }
  w.view = packed + header;
  w.size = plan.block_bytes();
  return w;
}

std::vector<uint8_t> NetPack(const NetPlan& plan, const NetWeights& weights) {
  std::vector<uint8_t> out;
  const size_t count = plan.blobs().size();
  if (!plan.valid() || weights.quant.size() != count || weights.size != plan.block_bytes())
    return out;
  out.insert(out.end(), kPackedMagic, kPackedMagic + 4);
  WriteU32(&out, uint32_t(count));
  for (const NetQuant& q : weights.quant) {
    WriteU32(&out, FloatBits(q.min));
    WriteU32(&out, FloatBits(q.max));
    WriteU32(&out, FloatBits(q.scale));
    WriteU32(&out, uint32_t(q.zero_point));
  }
  out.insert(out.end(), weights.data(), weights.data() + weights.size);
  return out;
}
