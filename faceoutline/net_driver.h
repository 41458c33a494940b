// net_driver.h: the embedded networks of the outline engine as tables (layers, weight blobs,
// quantisation), the one driver that registers and runs such a table on the inference engine, the
// synthetic weight generator, and the two networks built on them (landmark and normface).
// Read znrt/libznrt.h and znrt/znrt_ops.h first.
#ifndef KAZ_FACEOUTLINE_NET_DRIVER_H
#define KAZ_FACEOUTLINE_NET_DRIVER_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "znrt/libznrt.h"
#include "znrt/znrt_ops.h"

// ---- Tables ------------------------------------------------------------------------------------

enum NetLayerKind : int32_t { kNetData, kNetConv, kNetPRelu, kNetRelu, kNetSum, kNetMaxPool };

// One layer. Inputs name the producing layer ("image" is the network input); PReLU and ReLU run
// in place on their input. The shape is the one the table lists; the forward computes its own
// from the input by the size rules. Range: the output's real range; a PReLU gives only its min
// (its max is the convolution's), ReLU and max pooling inherit their input's quantisation.
struct NetLayer {
  const char* name;
  NetLayerKind kind;
  const char* in0;
  const char* in1;  // second addend of a sum, else null
  int32_t c, h, w;
  int32_t kernel, stride, pad, group;
  int32_t backend;  // the backend the selection gives it (documentation and tests)
  float min, max;
};

struct NetModel {
  const char* prefix;  // of every blob name
  const NetLayer* layers;
  int32_t layer_count;
  int32_t feature_slots;          // size of the feature-map list
  int32_t in_c, in_h, in_w;       // default input shape
  uint32_t weight_layout;         // byte order of the convolution weights: 2 NHWC or 1 NCHW
  float data_scale;               // the data layer's multiplier
};

// The data layer's output: (pixel - 127.5) / 128 spans +-127.5 / 128, so its 8-bit scale is 1 / 128
// exactly, with zero point 128.
constexpr float kNetDataMax = 127.5f / 128.0f;

// Per-tensor asymmetric 8-bit quantisation.
struct NetQuant {
  float min, max, scale;
  int32_t zero_point;
};
// scale = (max - min) / 255, zero point = -min / scale rounded half away from zero, clamped to
// 0..255; an empty range gives scale 0 and zero point 0.
NetQuant NetQuantFromRange(float min, float max);

enum NetBlobRole : int32_t { kBlobMean, kBlobWeight, kBlobBias, kBlobSlope };
enum NetBlobType : int32_t { kBlobF32, kBlobU8, kBlobI32 };

struct NetBlob {
  std::string name;
  NetBlobRole role;
  NetBlobType type;
  int32_t layer;  // the layer it belongs to
  int32_t n, c, h, w;
  uint32_t layout;
  size_t offset;  // in the weight block, a multiple of 4
  size_t bytes;
  size_t count() const { return static_cast<size_t>(n) * c * h * w; }
};

// Tensor references of a step.
enum : int32_t { kNetRefImage = -1, kNetRefOutput = -2, kNetRefNone = -3 };

struct NetStep {
  const NetLayer* layer;
  int32_t src0 = -1, src1 = -1;                  // producing layers, -1 the image
  int32_t in0 = kNetRefNone, in1 = kNetRefNone;  // feature slot, image or output
  int32_t out = kNetRefNone;
  int32_t weight = -1, bias = -1, slope = -1;  // indices in the weight list
  NetQuant quant{};                            // of the output
  std::vector<int32_t> dispose;                // slots no later step reads
  conv_param conv{};
  pool_param pool{};
};

// What the driver works out once from a model: steps with resolved tensors, weights and
// disposals, and the blob layout of the weight block. A malformed table (an unknown input name,
// an in-place layer on the input image, more outputs than slots) leaves the plan invalid.
class NetPlan {
 public:
  explicit NetPlan(const NetModel& model);
  const NetModel& model() const { return model_; }
  bool valid() const { return valid_; }
  const std::vector<NetStep>& steps() const { return steps_; }
  const std::vector<NetBlob>& blobs() const { return blobs_; }
  size_t block_bytes() const { return block_bytes_; }
  int32_t slots_written() const { return slots_written_; }
  // Index of the layer of that name, or -1.
  int32_t find(const char* name) const;
  // The quantisation of the tensor that step i reads first.
  NetQuant input_quant(int32_t step) const;
  // Whether an input of h x w gives every layer an output of at least 1 x 1 by the size rules.
  bool fits(int32_t h, int32_t w) const;

 private:
  NetModel model_;
  bool valid_ = false;
  std::vector<NetStep> steps_;
  std::vector<NetBlob> blobs_;
  size_t block_bytes_ = 0;
  int32_t slots_written_ = 0;
};

// A weight block and the quantisation record of each of its blobs, in blob order. The block is
// either owned (storage, 4-byte aligned) or an embedded one that it only points to (view).
struct NetWeights {
  std::vector<uint32_t> storage;
  const uint8_t* view = nullptr;
  size_t size = 0;
  std::vector<NetQuant> quant;
  const uint8_t* data() const {
    return view != nullptr ? view : reinterpret_cast<const uint8_t*>(storage.data());
  }
  uint8_t* bytes() { return reinterpret_cast<uint8_t*>(storage.data()); }
};

// ---- Weight blocks from outside ----------------------------------------------------------------
// The loader seam for trained weights. A packed block is: the bytes "KZNW", the blob count as a
// little-endian uint32, per blob its min, max, scale (little-endian floats) and zero point
// (int32), then the weight block itself, laid out as the plan says (registration order, each blob
// on a 4-byte boundary). The build embeds one per network when its path is configured
// (KAZ_LANDMARK_WEIGHTS, KAZ_NORMFACE_WEIGHTS); otherwise the placeholder generator below stands
// in.

// Weights over a packed block (kept where it lies, which must be 4-byte aligned); empty (size 0)
// when the block does not fit the plan: another magic, blob count or block size, or a
// misaligned block.
NetWeights NetLoadPacked(const NetPlan& plan, const uint8_t* packed, size_t size);
// The packed form of weights (what NetLoadPacked reads).
std::vector<uint8_t> NetPack(const NetPlan& plan, const NetWeights& weights);
// The packed blocks embedded at build time; size 0 when none was configured.
extern const uint8_t kLandmarkPackedBlock[];
extern const size_t kLandmarkPackedBlockSize;
extern const uint8_t kNormFacePackedBlock[];
extern const size_t kNormFacePackedBlockSize;

// ---- Driver ------------------------------------------------------------------------------------

// The init callback's work: weight list cut or filled to the plan's blobs (each a tensor over the
// block, never a copy), feature-map, input and output lists sized, input shape set, one prepare
// pass, input and output disposed. Returns 0; a block that does not fit the plan leaves the
// net's status at ZNRT_E_INVALID_ARG and registers nothing.
int32_t NetRegister(znrt_net* net, const NetPlan& plan, const NetWeights& weights);
// The forward callback's work: every step in order, each output's shape and pending quantisation
// set before the layer and committed after it, every feature map disposed after its last reader.
// Returns 0; a failed layer shows only in the net's status.
int32_t NetForward(znrt_net* net, const NetPlan& plan);

// Builds a network in the caller's storage: create_net, impl_init with the filter (nthread engine
// threads, one for the embedded networks; no memory pool), tuning and statistics flags cleared,
// the selection text when given, the init callback. 0, impl_init's status, or the net's status
// after a failed prepare pass.
int32_t NetStart(znrt_net* storage, znrt_init_callback init, znrt_forward_callback forward,
                 znrt_release_callback release, const char* filter, const char* selection,
                 int32_t nthread = 1);
// Release callback, impl_uninit, destroy_net (the caller frees the storage).
void NetStop(znrt_net* net);
// One inference on an interleaved three-channel image of the input tensor's size: the net's status
// cleared first (so an earlier failed run does not stop this one), img2tensor, run_net, then the
// output as floats in layout 1. Null when the image does not fit the input, the run failed or the
// output cannot be read.
const float* NetRunImage(znrt_net* net, const uint8_t* image, int32_t width, int32_t height,
                         int32_t stride);

// ---- Synthetic weights -------------------------------------------------------------------------

// Untrained placeholder weights from a short deterministic rule (the same bytes on every target):
// convolution weights uniform over +-sqrt(3 / fan-in) in 8 bits, biases uniform over +-0.05 in
// units of input scale x weight scale, PReLU slopes uniform over 0.05..0.35, the mean 127.5.
NetWeights NetSynthesize(const NetPlan& plan, uint32_t seed);
// Makes a convolution ignore its input: weights all at their zero point of a weight scale of
// weight_scale (zero point 128), biases the given real values (one per output channel) in units of
// input scale x weight_scale.
void NetSteerConv(NetWeights* weights, const NetPlan& plan, const char* layer, float weight_scale,
                  const float* bias);

// ---- The landmark network (200 x 200 crop -> 51 points) ---------------------------------------

int32_t LandmarkNetLoadWeights(znrt_net* net);
int32_t LandmarkNetForward(znrt_net* net, int32_t unused);
void LandmarkNetRelease();
const NetModel& LandmarkNetModel();
const NetPlan& LandmarkNetPlan();
// The embedded block: the configured packed block, else the placeholder, whose loc3 ignores its
// input and gives the mean shape / 200. Empty when a configured block does not fit.
const NetWeights& LandmarkNetWeights();
// The selection text (one "name:backend" line per layer of the trained graph).
extern const char SelectionTable[];

// ---- The normface network (64 x 64 crop -> theta) ---------------------------------------------

int32_t NormFaceNetLoadWeights(znrt_net* net);
int32_t NormFaceNetForward(znrt_net* net, int32_t unused);
void NormFaceNetRelease();
const NetModel& NormFaceNetModel();
const NetPlan& NormFaceNetPlan();
// The embedded block: the configured packed block, else the placeholder, whose theta_conv ignores
// its input and gives the output steps nearest the identity (1.00406, 0, 0, 0, 1.00406, 0). Empty
// when a configured block does not fit.
const NetWeights& NormFaceNetWeights();

#endif
