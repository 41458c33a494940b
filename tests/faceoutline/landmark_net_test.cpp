// landmark_net_test.cpp: the landmark network on the inference engine: selection text and map,
// registration over the embedded block, shapes by the size rules, disposal after a run, a failing
// layer, the steered mean-shape answer, the 8-bit stem convolution against a plain reference, the
// 8-bit to float handover at conv5_1x1, and the engine calls LandmarkNetCreate / Run / Destroy.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "faceoutline/landmark_net.h"
#include "faceoutline/net_driver.h"
#include "impl_qopt/qopt_requant.h"
#include "tests/faceoutline/net_twin.h"
#include "tests/util/test_data.h"
#include "znrt/libznrt_common.h"

namespace {

using Storage = std::aligned_storage<sizeof(znrt_net), alignof(znrt_net)>::type;
constexpr int kSide = 200;

// What the spy kernels saw of one layer: its input bytes (NHWC) and quantisation, its output.
struct Capture {
  std::vector<uint8_t> in;
  int32_t in_zp = 0;
  float in_scale = 0.0f;
  std::vector<uint8_t> out_u8;
  std::vector<float> out_f32;
  int32_t out_zp = 0;
  float out_scale = 0.0f;
};

znrt_kernel_conv g_real_conv30 = nullptr, g_real_conv28 = nullptr;
znrt_kernel_in_out_t g_real_prelu28 = nullptr;
Capture g_stem, g_handover;
int g_prelu28_calls = 0;
bool g_fail_prelu28 = false;

int32_t SpyConv30(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out, _vtensor_* w,
                  _vtensor_* b, const conv_param* p) {
  const bool watch = !net->prepare_mode && strcmp(name, "conv1a_3x3") == 0;
  if (watch) {
    const uint8_t* x = u8(in, ZNRT_LAYOUT_NHWC, 0);
    g_stem.in.assign(x, x + element_count(in));
    g_stem.in_zp = in->zero_point, g_stem.in_scale = in->scale;
  }
  const int32_t st = g_real_conv30(name, net, in, out, w, b, p);
  if (watch && st == 0) {
    const uint8_t* y = u8(out, ZNRT_LAYOUT_NHWC, 0);
    g_stem.out_u8.assign(y, y + element_count(out));
    g_stem.out_zp = out->zero_point, g_stem.out_scale = out->scale;
  }
  return st;
}

int32_t SpyConv28(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out, _vtensor_* w,
                  _vtensor_* b, const conv_param* p) {
  const bool watch = !net->prepare_mode && strcmp(name, "conv5_1x1") == 0;
  if (watch) {
    // The 8-bit output of pool4, as the float layer receives it.
    EXPECT_EQ(in->dtype, ZNRT_DTYPE_U8);
    const uint8_t* x = u8(in, ZNRT_LAYOUT_NHWC, 0);
    g_handover.in.assign(x, x + element_count(in));
    g_handover.in_zp = in->zero_point, g_handover.in_scale = in->scale;
  }
  const int32_t st = g_real_conv28(name, net, in, out, w, b, p);
  if (watch && st == 0) {
    const float* y = f32(out, ZNRT_LAYOUT_NHWC, 0);
    g_handover.out_f32.assign(y, y + element_count(out));
  }
  return st;
}

int32_t SpyPrelu28(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out, _vtensor_* s) {
  if (!net->prepare_mode) {
    ++g_prelu28_calls;
    if (g_fail_prelu28) return znrt_status(9, 3);
  }
  return g_real_prelu28(name, net, in, out, s);
}

template <class Fn>
Fn Kernel(znrt_net* net, int kind, int backend) {
  return reinterpret_cast<Fn>(net->kernel_tables[kind].at(backend));
}

// The blob bytes of weight entry i, as the embedded block holds them.
const uint8_t* BlobBytes(int32_t i) {
  return LandmarkNetWeights().data() + LandmarkNetPlan().blobs()[i].offset;
}

bool HoldsBuffer(const _vtensor_& t) {
  return t.data_u8 || t.data_f32 || t.data_i32 || t.data_f16 || t.data_hvx;
}

class LandmarkNetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    net_ = reinterpret_cast<znrt_net*>(&storage_);
    ASSERT_EQ(NetStart(net_, LandmarkNetLoadWeights, LandmarkNetForward, LandmarkNetRelease,
                       "QOPT|COPT", SelectionTable),
              0);
    started_ = true;
  }
  void TearDown() override {
    if (started_) NetStop(net_);
  }

  void Spy() {
    g_real_conv30 = Kernel<znrt_kernel_conv>(net_, ZNRT_OP_CONV, 30);
    g_real_conv28 = Kernel<znrt_kernel_conv>(net_, ZNRT_OP_CONV, 28);
    g_real_prelu28 = Kernel<znrt_kernel_in_out_t>(net_, ZNRT_OP_PRELU, 28);
    register_kernel<ZNRT_OP_CONV>(net_, 30, &SpyConv30);
    register_kernel<ZNRT_OP_CONV>(net_, 28, &SpyConv28);
    register_kernel<ZNRT_OP_PRELU>(net_, 28, &SpyPrelu28);
    g_stem = Capture{};
    g_handover = Capture{};
    g_prelu28_calls = 0;
    g_fail_prelu28 = false;
  }

  // A crop with a padded stride: every row holds 8 bytes the network must not read.
  static std::vector<uint8_t> Crop(uint32_t seed, int stride) {
    std::vector<uint8_t> img = kaztest::RandomBytes(static_cast<size_t>(stride) * kSide, seed);
    return img;
  }

  // The network's 102 outputs must be loc3's biases in real units, i.e. the mean shape / 200.
  void ExpectMeanShape(const float* out) {
    ASSERT_NE(out, nullptr);
    const int32_t bias = LandmarkNetPlan().steps().back().bias;
    const float unit = net_->weights[bias]->scale;
    ASSERT_EQ(unit, 1.0f / 4194304.0f);  // 2^-22
    for (int k = 0; k < 102; ++k) {
      int32_t b;
      memcpy(&b, BlobBytes(bias) + 4 * k, 4);
      EXPECT_EQ(out[k], static_cast<float>(b) * unit) << k;
      EXPECT_NEAR(out[k] * 200.0f, kLandmarkMeanShape[k], 1e-4f) << k;
    }
  }

  void ExpectNoFeatureMapHeld() {
    for (size_t i = 0; i < net_->blobs.size(); ++i) {
      EXPECT_FALSE(HoldsBuffer(net_->blobs[i])) << "slot " << i;
      EXPECT_EQ(net_->blobs[i].dtype, ZNRT_DTYPE_NONE) << "slot " << i;
    }
  }

  Storage storage_;
  znrt_net* net_ = nullptr;
  bool started_ = false;
};

}  // namespace

TEST(LandmarkSelection, TextHolds154EntriesAndPutsTheTailOnTheFloatBackend) {
  const std::string text = SelectionTable;
  EXPECT_EQ(text.size(), 3369u);
  ASSERT_EQ(text.substr(text.size() - 8), "\n\t\t\t\t\t\t\t");
  std::vector<std::string> entries;
  for (size_t at = text.find('\n'); at + 8 < text.size(); at = text.find('\n', at + 1)) {
    ASSERT_EQ(text.compare(at, 7, "\n\t\t\t\t\t\t"), 0) << at;
    entries.push_back(text.substr(at + 7, text.find('\n', at + 1) - at - 7));
  }
  ASSERT_EQ(entries.size(), 154u);
  EXPECT_EQ(entries.front(), "data:30");
  EXPECT_EQ(entries[1], "conv1a_3x3:30");
  EXPECT_EQ(entries[2], "conv1a_3x3_bn:30");
  EXPECT_EQ(entries[3], "conv1a_3x3_scale:30");
  EXPECT_EQ(entries.back(), "loc3:28");
  EXPECT_EQ(entries[entries.size() - 2], "drop1:28");
  EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                          [](const std::string& e) { return e.substr(e.size() - 3) == ":28"; }),
            35);
  EXPECT_NE(std::find(entries.begin(), entries.end(), "relu1:30:30"), entries.end());
  EXPECT_NE(std::find(entries.begin(), entries.end(), "pool1:30:30"), entries.end());
}

TEST_F(LandmarkNetTest, SelectionMapPutsConv5ToLoc3On28AndTheRestOn30) {
  EXPECT_EQ(net_->ops_spec, 30);
  EXPECT_EQ(net_->selection_map.size(), 152u);  // the two three-field lines are skipped
  EXPECT_EQ(net_->selection_map.at("conv1a_3x3_bn"), 30);
  EXPECT_EQ(net_->selection_map.at("drop1"), 28);
  const NetPlan& plan = LandmarkNetPlan();
  const int32_t first_float = plan.find("conv5_1x1");
  ASSERT_EQ(first_float, 65);
  for (int32_t i = 0; i < static_cast<int32_t>(plan.steps().size()); ++i) {
    const NetLayer& l = *plan.steps()[i].layer;
    SCOPED_TRACE(l.name);
    EXPECT_EQ(l.backend, i >= first_float ? 28 : 30);
    const auto it = net_->selection_map.find(l.name);
    if (strcmp(l.name, "relu1") == 0 || strcmp(l.name, "pool1") == 0) {
      EXPECT_EQ(it, net_->selection_map.end());  // the default backend, 30
    } else {
      ASSERT_NE(it, net_->selection_map.end());
      EXPECT_EQ(it->second, l.backend);
    }
  }
}

TEST_F(LandmarkNetTest, RegistrationPointsIntoTheBlockAndLeavesNoBuffers) {
  const NetPlan& plan = LandmarkNetPlan();
  const std::vector<NetBlob>& blobs = plan.blobs();
  ASSERT_EQ(blobs.size(), 108u);
  EXPECT_EQ(plan.block_bytes(), 1782484u);
  EXPECT_EQ(LandmarkNetWeights().size, 1782484u);
  ASSERT_EQ(net_->weights.size(), 108u);
  EXPECT_EQ(net_->blobs.size(), 66u);
  EXPECT_EQ(plan.slots_written(), 49);
  ASSERT_EQ(net_->inputs.size(), 1u);
  ASSERT_EQ(net_->outputs.size(), 1u);
  EXPECT_EQ(net_->prepare_mode, 0);
  const _vtensor_& in = net_->inputs[0];
  EXPECT_EQ(std::vector<int32_t>({in.n, in.c, in.h, in.w}), std::vector<int32_t>({1, 3, 200, 200}));
  EXPECT_FALSE(HoldsBuffer(in));
  EXPECT_FALSE(HoldsBuffer(net_->outputs[0]));
  ExpectNoFeatureMapHeld();

  // Every tensor lies over its blob in the block: nothing copied, nothing written.
  const std::string prefix = "wm_landmark_net_conv_resnet_block_prune_half_two_thirds_51_pnts_v4_2_bn_";
  size_t largest = 0;
  for (size_t i = 0; i < blobs.size(); ++i) {
    const _vtensor_* t = net_->weights[i];
    SCOPED_TRACE(blobs[i].name);
    EXPECT_EQ(t->name, blobs[i].name);
    EXPECT_EQ(t->name.compare(0, prefix.size(), prefix), 0);
    const void* at = BlobBytes(static_cast<int32_t>(i));
    switch (blobs[i].type) {
      case kBlobU8:
        EXPECT_EQ(t->data_u8, at);
        EXPECT_EQ(t->ext_u8, 1u);
        EXPECT_EQ(t->layout, ZNRT_LAYOUT_NHWC);
        break;
      case kBlobI32:
        EXPECT_EQ(t->data_i32, at);
        EXPECT_EQ(t->ext_i32, 1u);
        EXPECT_EQ(t->zero_point, 0);
        EXPECT_EQ(t->layout, ZNRT_LAYOUT_NCHW);
        break;
      case kBlobF32:
        EXPECT_EQ(t->data_f32, at);
        EXPECT_EQ(t->ext_f32, 1u);
        EXPECT_EQ(t->layout, ZNRT_LAYOUT_NCHW);
        break;
    }
    EXPECT_EQ(blobs[i].offset % 4, 0u);
    const size_t next = i + 1 < blobs.size() ? blobs[i + 1].offset : plan.block_bytes();
    EXPECT_EQ(next - blobs[i].offset - blobs[i].bytes, i == 1 ? 3u : 0u);  // conv1a_3x3: 81 bytes
    largest = std::max(largest, blobs[i].bytes);
  }
  EXPECT_EQ(largest, 1161216u);
  EXPECT_EQ(blobs[plan.steps()[plan.find("feat_fc1_conv")].weight].bytes, 1161216u);

  // The records of the stem: mean, weights (out, in, kh, kw), bias, slope.
  EXPECT_EQ(net_->weights[0]->name, prefix + "mean_data_data");
  EXPECT_EQ(net_->weights[0]->w, 3);
  EXPECT_EQ(net_->weights[0]->min, 127.5f);
  EXPECT_EQ(net_->weights[0]->data_f32[2], 127.5f);
  const _vtensor_* w = net_->weights[1];
  const _vtensor_* b = net_->weights[2];
  EXPECT_EQ(w->name, prefix + "weight_conv1a_3x3_data");
  EXPECT_EQ(std::vector<int32_t>({w->n, w->c, w->h, w->w}), std::vector<int32_t>({3, 3, 3, 3}));
  EXPECT_EQ(w->scale, (w->max - w->min) / 255.0f);
  EXPECT_EQ(w->zero_point, static_cast<int32_t>(roundf(-w->min / w->scale)));
  EXPECT_EQ(b->name, prefix + "bias_conv1a_3x3_data");
  EXPECT_EQ(b->scale, plan.steps()[0].quant.scale * w->scale);  // input (data) x weight scale
  EXPECT_EQ(net_->weights[3]->name, prefix + "slope_relu1a_3x3_data");
  EXPECT_EQ(net_->weights[107]->name, prefix + "bias_loc3_data");
  EXPECT_EQ(net_->weights[107]->w, 102);
}

TEST(LandmarkNetRegistration, ListsAreCutBackOrFilled) {
  Storage storage;
  znrt_net* net = reinterpret_cast<znrt_net*>(&storage);
  create_net(net);
  ASSERT_EQ(impl_init(net, LandmarkNetLoadWeights, LandmarkNetForward, LandmarkNetRelease,
                      "QOPT|COPT", 1, nullptr, 0),
            0);
  load_selection(net, SelectionTable);
  for (int i = 0; i < 110; ++i) net->weights.push_back(new _vtensor_(net));  // owned by the net
  const _vtensor_ empty(net);
  net->blobs.resize(70, empty);
  net->inputs.resize(3, empty);
  EXPECT_EQ(run_init_callback(net), 0);
  EXPECT_EQ(get_status(net), 0);
  EXPECT_EQ(net->weights.size(), 108u);
  EXPECT_EQ(net->blobs.size(), 66u);
  EXPECT_EQ(net->inputs.size(), 1u);
  EXPECT_EQ(net->outputs.size(), 1u);
  NetStop(net);
}

// One run with spies on the two convolution backends: the data layer, the 8-bit stem against a
// plain convolution, the float conv5_1x1 against the dequantised pool4 bytes, every shape, the
// disposal, and the steered answer.
TEST_F(LandmarkNetTest, RunMatchesReferencesAndAnswersTheMeanShape) {
  Spy();
  const int stride = 3 * kSide + 8;
  std::vector<uint8_t> img = Crop(kaztest::Seed(), stride);
  img[0] = 0, img[1] = 255;  // the extremes of the data layer, at pixel (0, 0)
  SCOPED_TRACE(kaztest::Seed());
  const float* out = NetRunImage(net_, img.data(), kSide, kSide, stride);
  ASSERT_EQ(get_status(net_), 0);
  ExpectMeanShape(out);
  EXPECT_EQ(g_prelu28_calls, 8);

  // Data layer: (pixel - 127.5) / 128 in 8 bits at scale 1/128, zero point 128.
  ASSERT_EQ(g_stem.in.size(), 3u * kSide * kSide);
  EXPECT_EQ(g_stem.in_zp, 128);
  EXPECT_EQ(g_stem.in_scale, 0.0078125f);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x)
      for (int c = 0; c < 3; ++c) {
        const float want = (img[y * stride + x * 3 + c] - 127.5f) * 0.0078125f;
        const float got = (g_stem.in[(y * kSide + x) * 3 + c] - 128) * 0.0078125f;
        ASSERT_LE(fabsf(got - want), 0.0078125f / 2) << y << " " << x << " " << c;
      }
  EXPECT_NEAR((g_stem.in[0] - 128) * 0.0078125f, -0.99609375f, 0.0078125f / 2);  // either byte
  EXPECT_NEAR((g_stem.in[1] - 128) * 0.0078125f, 0.99609375f, 0.0078125f / 2);

  // conv1a_3x3 (3 -> 3, k3 s1 p1): integer sums of (x - zx)(w - zw) plus the bias, padding
  // contributing nothing, then the engine's requantisation (Q31 multiplier, rounding half away).
  const NetStep& stem = LandmarkNetPlan().steps()[1];
  const _vtensor_* wt = net_->weights[stem.weight];
  const uint8_t* w = BlobBytes(stem.weight);
  const int32_t* bias = reinterpret_cast<const int32_t*>(BlobBytes(stem.bias));
  int32_t q = 0, s = 0;
  ASSERT_EQ(gemm_quantize_multiplier_smaller_than_one(
                &q, &s, (wt->scale * g_stem.in_scale) / g_stem.out_scale),
            0);
  ASSERT_EQ(g_stem.out_u8.size(), 3u * kSide * kSide);
  std::set<int> seen;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x)
      for (int oc = 0; oc < 3; ++oc) {
        int32_t acc = bias[oc];
        for (int ky = 0; ky < 3; ++ky)
          for (int kx = 0; kx < 3; ++kx) {
            const int sy = y + ky - 1, sx = x + kx - 1;
            if (sy < 0 || sy >= kSide || sx < 0 || sx >= kSide) continue;
            for (int ic = 0; ic < 3; ++ic)
              acc += (g_stem.in[(sy * kSide + sx) * 3 + ic] - g_stem.in_zp) *
                     (w[((oc * 3 + ky) * 3 + kx) * 3 + ic] - wt->zero_point);
          }
        const int want = qopt_requantize_away(acc, q, s, g_stem.out_zp);
        ASSERT_EQ(g_stem.out_u8[(y * kSide + x) * 3 + oc], want) << y << " " << x << " " << oc;
        seen.insert(want);
      }
  EXPECT_GE(seen.size(), 40u);  // the outputs say something: neither clipped nor constant

  // conv5_1x1 on the float backend: pool4's bytes dequantised, weights and biases turned to real
  // values by their scale and zero point. Float sums in another order: a small tolerance.
  const NetStep& c5 = LandmarkNetPlan().steps()[65];
  const _vtensor_* w5 = net_->weights[c5.weight];
  const _vtensor_* b5 = net_->weights[c5.bias];
  const uint8_t* w5b = BlobBytes(c5.weight);
  const int32_t* b5b = reinterpret_cast<const int32_t*>(BlobBytes(c5.bias));
  EXPECT_EQ(b5->scale, g_handover.in_scale * w5->scale);
  ASSERT_EQ(g_handover.in.size(), 128u * 5 * 5);
  ASSERT_EQ(g_handover.out_f32.size(), 256u * 5 * 5);
  for (int p = 0; p < 25; ++p)
    for (int oc = 0; oc < 256; ++oc) {
      double acc = b5b[oc] * static_cast<double>(b5->scale);
      for (int ic = 0; ic < 128; ++ic)
        acc += (g_handover.in[p * 128 + ic] - g_handover.in_zp) *
               static_cast<double>(g_handover.in_scale) * ((w5b[oc * 128 + ic] - w5->zero_point) *
                                                           static_cast<double>(w5->scale));
      ASSERT_NEAR(g_handover.out_f32[p * 256 + oc], acc, 1e-4) << p << " " << oc;
    }

  // Shapes by the size rules, equal to the table's (98 -> 49, 47 -> 24, 9 -> 5, 5 -> 3 pools).
  for (const NetStep& st : LandmarkNetPlan().steps()) {
    const _vtensor_& t = st.out == kNetRefOutput ? net_->outputs[0] : net_->blobs[st.out];
    const NetLayer& l = *st.layer;
    EXPECT_EQ(std::vector<int32_t>({t.n, t.c, t.h, t.w}), std::vector<int32_t>({1, l.c, l.h, l.w}))
        << l.name;
  }
  ExpectNoFeatureMapHeld();
  EXPECT_TRUE(HoldsBuffer(net_->inputs[0]));
  EXPECT_TRUE(HoldsBuffer(net_->outputs[0]));
}

// A failed layer stops every later one and still leaves no feature map behind; the run reports
// the failure, and the next run starts afresh.
TEST_F(LandmarkNetTest, FailingLayerStopsTheRestAndTheNextRunRecovers) {
  Spy();
  g_fail_prelu28 = true;
  std::vector<uint8_t> img = Crop(kaztest::Seed() + 1, 3 * kSide);
  EXPECT_EQ(NetRunImage(net_, img.data(), kSide, kSide, 3 * kSide), nullptr);
  EXPECT_EQ(get_status(net_), znrt_status(9, 3));
  EXPECT_EQ(g_prelu28_calls, 1);  // relu5_1x1; the seven after it never reach a kernel
  EXPECT_TRUE(g_handover.out_f32.size() == 256u * 25);  // conv5_1x1 ran before it
  ExpectNoFeatureMapHeld();
  // The callback itself never reports the failure.
  EXPECT_EQ(net_->forward_callback(net_, 0), 0);
  ExpectNoFeatureMapHeld();

  g_fail_prelu28 = false;
  ExpectMeanShape(NetRunImage(net_, img.data(), kSide, kSide, 3 * kSide));
  EXPECT_EQ(get_status(net_), 0);
}

TEST(LandmarkNetQuant, TellingRowsFollowTheRules) {
  struct Row {
    const char* layer;
    float min, max, scale;
    int32_t zero_point;
  };
  const Row rows[] = {
      {"data", -kNetDataMax, kNetDataMax, 0.0078125f, 128},
      {"conv1a_3x3", -5.58753f, 6.10878f, 0.0458679f, 122},
      {"relu1a_3x3", -3.92468f, 6.10878f, 0.0393469f, 100},  // a PReLU keeps its conv's max
      {"res1", -0.627797f, 5.87287f, 0.0254928f, 25},
      {"relu1", -1.21216f, 4.29734f, 0.0216059f, 56},
      {"pool1", -1.21216f, 4.29734f, 0.0216059f, 56},  // pooling keeps its input's
      {"conv5_1x1", -2.50028f, 1.26097f, 0.01475f, 170},
      {"loc3", -0.0010569f, 1.06605f, 0.00418474f, 0},
  };
  const NetPlan& plan = LandmarkNetPlan();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.layer);
    const int32_t i = plan.find(r.layer);
    ASSERT_GE(i, 0);
    const NetQuant& q = plan.steps()[i].quant;
    EXPECT_EQ(q.min, r.min);
    EXPECT_EQ(q.max, r.max);
    EXPECT_NEAR(q.scale, r.scale, r.scale * 2e-5f);
    EXPECT_EQ(q.zero_point, r.zero_point);
  }
  // Halves round away from zero; empty ranges carry no scale.
  EXPECT_EQ(NetQuantFromRange(-127.5f / 65536, 127.5f / 65536).zero_point, 128);
  EXPECT_EQ(NetQuantFromRange(127.5f, 127.5f).scale, 0.0f);
  EXPECT_EQ(NetQuantFromRange(1.0f, 2.0f).zero_point, 0);  // clamped
}

TEST(LandmarkNetEngine, CreateRunDestroy) {
  LandmarkNet* e = LandmarkNetCreate(2);
  ASSERT_NE(e, nullptr);
  std::vector<uint8_t> img(3 * kSide * kSide, 255);
  const float* out = LandmarkNetRun(e, 2, img.data(), kSide, kSide, 3 * kSide);
  ASSERT_NE(out, nullptr);
  for (int k = 0; k < 102; ++k) EXPECT_NEAR(out[k] * 200.0f, kLandmarkMeanShape[k], 1e-4f) << k;
  // Refused without reading anything: a missing plane, a crop of another size, a short stride.
  EXPECT_EQ(LandmarkNetRun(e, 2, nullptr, kSide, kSide, 3 * kSide), nullptr);
  EXPECT_EQ(LandmarkNetRun(e, 2, img.data(), 100, 100, 300), nullptr);
  EXPECT_EQ(LandmarkNetRun(e, 2, img.data(), kSide, kSide, 3 * kSide - 1), nullptr);
  EXPECT_EQ(LandmarkNetRun(nullptr, 2, img.data(), kSide, kSide, 3 * kSide), nullptr);
  EXPECT_EQ(LandmarkNetDestroy(e), 0);
  EXPECT_EQ(LandmarkNetDestroy(nullptr), 0);

  // Other modes make only the empty network, which never runs.
  LandmarkNet* empty = LandmarkNetCreate(0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(LandmarkNetRun(empty, 2, img.data(), kSide, kSide, 3 * kSide), nullptr);
  EXPECT_EQ(LandmarkNetDestroy(empty), 0);
}

namespace {

// Placeholder weights without the steering of loc3, so that every layer computes.
const NetWeights& FreeWeights() {
  static const NetWeights w = NetSynthesize(LandmarkNetPlan(), 0x7E57u);
  return w;
}
int32_t LoadFreeWeights(znrt_net* net) { return NetRegister(net, LandmarkNetPlan(), FreeWeights()); }

}  // namespace

// Every layer of one run against the double-precision twin, with the bound of net_twin.h, and the
// wiring of the table (each layer reads its producer's output).
TEST(LandmarkNetTwin, EveryLayerStaysWithinItsQuantisationBound) {
  Storage storage;
  znrt_net* net = reinterpret_cast<znrt_net*>(&storage);
  ASSERT_EQ(NetStart(net, LoadFreeWeights, LandmarkNetForward, LandmarkNetRelease, "QOPT|COPT",
                     SelectionTable),
            0);
  SCOPED_TRACE(kaztest::Seed());
  std::vector<float> out;
  const auto stats = nettwin::RunChecked(net, LandmarkNetPlan(), FreeWeights(), nettwin::kWeightsNhwc,
                                         kSide, 4, kaztest::Seed() + 7, &out);
  EXPECT_EQ(stats.size(), 85u);
  nettwin::ExpectInformative(stats);
  const nettwin::Call& loc3 = nettwin::Calls().at("loc3");
  ASSERT_EQ(out.size(), 102u);
  for (int k = 0; k < 102; ++k) EXPECT_EQ(out[k], loc3.out.v[k]) << k;
  NetStop(net);
}

namespace {

NetWeights g_loaded;
int32_t LoadLoaded(znrt_net* net) { return NetRegister(net, LandmarkNetPlan(), g_loaded); }

}  // namespace

// The loader seam: the embedded block in packed form loads back over the caller's bytes (no
// copy) and runs as the embedded one does; blocks that do not fit the plan load as nothing, and
// a network over nothing refuses to start.
TEST(LandmarkNetWeightsSeam, PackedBlocksLoadOrAreRefused) {
  const NetPlan& plan = LandmarkNetPlan();
  const std::vector<uint8_t> packed = NetPack(plan, LandmarkNetWeights());
  ASSERT_EQ(packed.size(), 8 + 16 * 108 + 1782484u);
  g_loaded = NetLoadPacked(plan, packed.data(), packed.size());
  ASSERT_EQ(g_loaded.size, 1782484u);
  EXPECT_EQ(g_loaded.data(), packed.data() + 8 + 16 * 108);
  for (size_t i = 0; i < 108; ++i) {
    EXPECT_EQ(g_loaded.quant[i].scale, LandmarkNetWeights().quant[i].scale) << i;
    EXPECT_EQ(g_loaded.quant[i].zero_point, LandmarkNetWeights().quant[i].zero_point) << i;
  }
  Storage storage;
  znrt_net* net = reinterpret_cast<znrt_net*>(&storage);
  ASSERT_EQ(NetStart(net, LoadLoaded, LandmarkNetForward, LandmarkNetRelease, "QOPT|COPT",
                     SelectionTable),
            0);
  EXPECT_EQ(net->weights[1]->data_u8, g_loaded.data() + plan.blobs()[1].offset);
  std::vector<uint8_t> img(3 * kSide * kSide, 90);
  const float* out = NetRunImage(net, img.data(), kSide, kSide, 3 * kSide);
  ASSERT_NE(out, nullptr);
  for (int k = 0; k < 102; ++k) EXPECT_NEAR(out[k] * 200.0f, kLandmarkMeanShape[k], 1e-4f) << k;
  NetStop(net);

  std::vector<uint8_t> bad = packed;
  bad[0] = 'X';
  EXPECT_EQ(NetLoadPacked(plan, bad.data(), bad.size()).size, 0u);
  bad = packed;
  bad[4] = 107;  // blob count
  EXPECT_EQ(NetLoadPacked(plan, bad.data(), bad.size()).size, 0u);
  EXPECT_EQ(NetLoadPacked(plan, packed.data(), packed.size() - 4).size, 0u);
  std::vector<uint8_t> shifted(packed.size() + 1);
  memcpy(shifted.data() + 1, packed.data(), packed.size());
  EXPECT_EQ(NetLoadPacked(plan, shifted.data() + 1, packed.size()).size, 0u);  // misaligned
  EXPECT_EQ(NetLoadPacked(NormFaceNetPlan(), packed.data(), packed.size()).size, 0u);

  g_loaded = NetWeights{};
  EXPECT_NE(NetStart(net, LoadLoaded, LandmarkNetForward, LandmarkNetRelease, "QOPT|COPT",
                     SelectionTable),
            0);
  NetStop(net);
}
