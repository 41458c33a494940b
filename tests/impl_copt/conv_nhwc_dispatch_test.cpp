// conv_nhwc_dispatch_test.cpp: the float NHWC convolution dispatcher: which kernel each layer
// shape gets, which outputs the prepare pass marks for a fused activation, the layers it refuses
// (and the dilated depthwise warning), the weight count it raises, and working buffers that
// cannot be had.
#include <gtest/gtest.h>

#include <vector>

#include "impl_copt/copt_conv_nhwc_internal.h"
#include "impl_copt/copt_kernels.h"
#include "tests/impl_copt/conv_nhwc_util.h"
#include "tests/util/log_capture.h"

namespace {

using convtest::Kernel;
using convtest::Layer;
using convtest::Same;
using convtest::Shape;

// Square windows and strides.
Shape S(int ci, int ih, int iw, int co, int k, int stride, int pad, bool bias = true) {
  // One k and one stride serve both directions, and pad goes to Conv as a single value. S(4, 20,
  // 20, 8, 1, 1, 0) is a 4-channel 20x20 input, 8 outputs, a 1x1 window, stride 1 and no padding.
  return convtest::Conv(ci, ih, iw, co, k, k, stride, stride, pad, bias);
}
// The window is 3x3 with stride 1 and padding 1, so an undilated layer keeps its size: 5 rows give
// 5 + 2 - 3 + 1 = 5. Dilation is set on the finished shape.
Shape DW(int c, int ih, int iw, int dilation = 1) {
  Shape s = convtest::Depthwise(c, ih, iw, 3, 1, 1);
  s.dilation = dilation;
  return s;
}

// Each row is checked twice: the router must name the expected kernel, and a full run through the
// dispatcher must give the same output as calling that kernel directly. Neighbouring rows sit on
// either side of a limit, such as widths 20 and 16 for the 1x1 kernels, so moving a limit in the
// router shows up here.
TEST(copt_ops_conv_nhwc, RoutingTable) {
  struct Case {
    const char* why;
    Shape s;
    Kernel expected;
  } cases[] = {
      {"1x1, 8-channel blocks, 20x20", S(4, 20, 20, 8, 1, 1, 0),
       copt_ops_conv_nhwc_1x1_s1x1_packed_V8_0},
      {"1x1, width below 17", S(4, 20, 16, 8, 1, 1, 0), copt_ops_conv_nhwc_1x1_s1x1_packed_V8_1},
      {"1x1, height below 17", S(4, 8, 20, 8, 1, 1, 0), copt_ops_conv_nhwc_1x1_s1x1_packed_V8_1},
      {"1x1, 4-channel blocks", S(4, 3, 4, 4, 1, 1, 0), copt_ops_conv_nhwc_1x1_s1x1_packed},
      {"1x1, conv5_1x1 (25 pixels)", S(128, 5, 5, 256, 1, 1, 0), copt_ops_conv_nhwc_1x1_s1x1_V2},
      {"1x1, loc3", S(504, 1, 1, 102, 1, 1, 0), copt_ops_conv_nhwc_1x1_s1x1_V2},
      {"1x1, 3 channels", S(3, 4, 4, 8, 1, 1, 0), copt_ops_conv_nhwc_1x1_s1x1_V2},
      {"1x1, no bias", S(4, 20, 20, 8, 1, 1, 0, false), copt_ops_conv_nhwc_1x1_s1x1_V2},
      {"3 channels, 3x3 stride 2", S(3, 8, 8, 4, 3, 2, 1),
       copt_ops_conv_nhwc_3x3_s2x2_ch3_packed_V4},
      {"3 channels, 5x5 stride 2", S(3, 8, 8, 4, 5, 2, 2),
       copt_ops_conv_nhwc_5x5_s2x2_ch3_packed_V4},
      {"3 channels, 7x7 stride 2", S(3, 16, 16, 4, 7, 2, 3), copt_ops_conv_nhwc_generic},
      {"3 channels, stride 1", S(3, 4, 4, 4, 3, 1, 1), copt_ops_conv_nhwc_generic},
      {"3 channels, 6 outputs", S(3, 8, 8, 6, 3, 2, 1), copt_ops_conv_nhwc_generic},
      {"3x3 stride 1, 8-channel blocks", S(4, 4, 4, 8, 3, 1, 1),
       copt_ops_conv_nhwc_3x3_s1x1_packed_V8},
      {"5x5 stride 1, 8-channel blocks", S(8, 8, 8, 16, 5, 1, 2), copt_ops_conv_nhwc_packed_V8},
      {"3x3 stride 2, 8-channel blocks", S(8, 16, 16, 16, 3, 2, 1), copt_ops_conv_nhwc_packed_V8},
      {"width 2: too narrow for 8-channel blocks", S(8, 2, 2, 8, 3, 1, 1),
       copt_ops_conv_nhwc_common_V4},
      {"4-channel blocks, even width", S(4, 5, 6, 12, 3, 1, 1), copt_ops_conv_nhwc_common_V4},
      {"odd width", S(4, 5, 5, 4, 3, 1, 1), copt_ops_conv_nhwc_generic},
      {"conv5_2_3x3: 38 outputs", S(256, 5, 5, 38, 3, 1, 1), copt_ops_conv_nhwc_generic},
      {"8 -> 38", S(8, 5, 8, 38, 3, 1, 1), copt_ops_conv_nhwc_generic},
      {"feat_fc1_conv: one pixel wide", S(256, 3, 3, 504, 3, 1, 0), copt_ops_conv_nhwc_generic},
      {"no bias", S(4, 4, 4, 8, 3, 1, 1, false), copt_ops_conv_nhwc_generic},
      {"depthwise", DW(8, 5, 5), copt_ops_depthwiseconv_nhwc},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.why) + ": " + c.s.str());
    Layer layer(c.s, 1);
    // Starts nonzero so that the check for 0 below proves the router itself wrote the value for an
    // accepted layer.
    int32_t refusal = 1;
    EXPECT_EQ(copt::conv_nhwc_route("l", layer.in(), layer.out(), layer.param(), c.s.bias,
                                    c.s.depthwise, &refusal),
              c.expected);
    EXPECT_EQ(refusal, 0);
    // The dispatcher returns its kernel's output, computed the same way.
    EXPECT_TRUE(Same(layer.Run(copt_ops_conv_nhwc), layer.Run(c.expected)));
  }
}

// A prepare pass must return 0, count the layer, convert the weights and decide the fusion mark
// without computing any output.
TEST(copt_ops_conv_nhwc, PrepareMarksOutputsWhoseKernelClamps) {
  struct Case {
    const char* why;
    // The width that has to be even is the output's: the 5x7 input with a 2x2 window and no
    // padding is 7 - 2 + 1 = 6 wide and is marked, while the padded 5x5 layer stays 5 wide and is
    // not.
    Shape s;
    // True expects a fuse_hint of 2 on the output, false expects -1. Marking a layer whose kernel
    // applies no activation, such as the generic one, would lose the clamp.
    bool marked;
  } cases[] = {
      {"8 -> 38 3x3: generic", S(8, 5, 8, 38, 3, 1, 1), false},
      {"1x1 with 3 channels (V2)", S(3, 4, 4, 8, 1, 1, 0), true},
      {"1x1 without bias", S(5, 4, 4, 3, 1, 1, 0, false), true},
      {"three channels, 5x5 stride 2", S(3, 8, 8, 4, 5, 2, 2), true},
      {"three channels, stride 1", S(3, 4, 4, 4, 3, 1, 1), false},
      {"four channels, even width, any window", S(4, 5, 7, 4, 2, 1, 0), true},
      {"four channels, odd width", S(4, 5, 5, 4, 3, 1, 1), false},
      {"no bias", S(4, 4, 4, 8, 3, 1, 1, false), false},
      {"depthwise", DW(3, 4, 4), true},
      {"depthwise with dilation 2: refused in the run, so left open", DW(8, 6, 6, 2), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Layer layer(c.s, 1);
    float* o = f32(layer.out(), 2, 1);
    // A known value planted before the call, so that a write to the first output element would be
    // noticed.
    o[0] = 7.0f;
    layer.net()->prepare_mode = 1;
    const int32_t before = layer.net()->layer_count;
    EXPECT_EQ(copt_ops_conv_nhwc("l", layer.net(), layer.in(), layer.out(), layer.weights(),
                                 layer.bias(), layer.param()),
              0);
    EXPECT_EQ(layer.net()->layer_count, before + 1);
    EXPECT_EQ(layer.out()->fuse_hint, c.marked ? 2 : -1);
    EXPECT_EQ(f32(layer.out(), 2, 1)[0], 7.0f);  // nothing computed
    // The weights are converted once for the run: depthwise ones to layout 6.
    EXPECT_EQ(layer.weights()->layout, c.s.depthwise ? 6u : 2u);
    // Each case has its own net, so the maximum is this layer's own count: the 8 -> 38 layer with
    // a 3x3 window gives 38 * 8 * 9 = 2736.
    EXPECT_EQ(layer.net()->backend_state->thread_groups->largest_weight_count,
              static_cast<int32_t>(element_count(layer.weights())));
  }
}

TEST(copt_ops_conv_nhwc, LargestWeightCountOnlyGrows) {
  Layer big(S(16, 4, 4, 32, 3, 1, 1), 1);
  Layer small(S(4, 4, 4, 8, 1, 1, 0), 1);
  // Both layers on one net: the small one after the big one leaves the count alone.
  znrt_net* net = big.net();
  copt_ops_conv_nhwc("big", net, big.in(), big.out(), big.weights(), big.bias(), big.param());
  // The big layer has 4608 weights and the small one 8 * 4 = 32, so storing the latest count
  // instead of the maximum would fail the second check.
  EXPECT_EQ(net->backend_state->thread_groups->largest_weight_count, 32 * 16 * 9);
  EXPECT_EQ(copt_ops_conv_nhwc("small", net, small.in(), small.out(), small.weights(), small.bias(),
                               small.param()),
            0);
  EXPECT_EQ(net->backend_state->thread_groups->largest_weight_count, 32 * 16 * 9);
}

// The three shapes reach different clamping kernels: the 4-channel one, a 1x1 one and a depthwise
// one.
TEST(copt_ops_conv_nhwc, FusedActivationClampsTheMarkedOutput) {
  for (const Shape& s : {S(4, 5, 6, 4, 3, 1, 1), S(4, 20, 20, 8, 1, 1, 0), DW(8, 5, 6)}) {
    SCOPED_TRACE(s.str());
    Layer layer(s, 1);
    // The run without activation supplies the raw sums. The expected values are these sums clamped
    // here, so the comparison can be exact.
    const std::vector<float> open = layer.Run(copt_ops_conv_nhwc);
    struct Case {
      int enabled;
      // A negative bound means no upper limit, and 0 is a real limit. A raw 0.8 becomes 0.5, 0.8
      // and 0 under the three cases, and a raw -0.3 becomes 0 in all of them.
      float bound;
    } acts[] = {{1, 0.5f}, {1, -1.0f}, {1, 0.0f}};
    for (const Case& a : acts) {
      const std::vector<float> got = layer.Run(copt_ops_conv_nhwc, a.enabled, a.bound);
      for (size_t i = 0; i < got.size(); ++i) {
        float want = open[i] > 0.0f ? open[i] : 0.0f;
        // Without the sign test the open bound of -1 would count as a limit and turn every
        // expected value into -1.
        if (a.bound >= 0.0f && want > a.bound) want = a.bound;
        ASSERT_EQ(got[i], want) << i;
      }
    }
  }
}

// The refusal has to show in the status and in an untouched output at the default log level as
// well, where the warning itself is not printed.
TEST(copt_ops_conv_nhwc, DilatedDepthwiseIsReportedNotPassedOff) {
  Layer layer(DW(8, 6, 6, 2), 1);
  {
    kaztest::LogCapture cap;
    int32_t st = 0;
    const std::vector<float> y = layer.Run(copt_ops_conv_nhwc, 0, -1.0f, &st);
    EXPECT_EQ(st, ZNRT_E_ARG_NOT_IMPLEMENTED);
    for (float v : y) ASSERT_EQ(v, Layer::kSentinel);  // output untouched
    EXPECT_TRUE(cap.lines().empty());                  // a warning: below the logger's threshold
  }
  // The first capture ended with the block above, so the second one holds only what is logged
  // while verbose logging is on.
  znrttest::VerboseLog verbose;
  kaztest::LogCapture cap;
  int32_t st = 0;
  layer.Run(copt_ops_conv_nhwc, 0, -1.0f, &st);
  const auto lines = cap.lines();
  // Stops the test on any other count, because the checks below index the first line.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].prio, 5);  // warning level 2, plus 3
  EXPECT_EQ(znrttest::Message(lines[0].text),
            "depthwiseconv dilw>1 || dilh > 1 is not implemented yet, please contact the engine "
            "maintainers!");
  // The message was compared on its own above; the function name and number are looked up in the
  // whole line.
  EXPECT_NE(lines[0].text.find("|copt_ops_conv_nhwc|2993]"), std::string::npos);
}

// Layers whose shapes would make a kernel read or write outside a buffer: refused with one
// error line, the output untouched.
TEST(copt_ops_conv_nhwc, RefusesLayersItCannotCompute) {
  struct Case {
    const char* why;
    Shape s;
    // Applied to a layer that was built consistently, so the refusal comes from this change alone.
    // The grouped row sets two fields to keep the weights in step with the group: 8 channels in 2
    // groups leave 4 per filter. The last row changes nothing, since its shape is what gets
    // refused.
    void (*spoil)(Layer&);
    int32_t status;
  } cases[] = {
      {"weights of another channel count", S(8, 4, 4, 8, 3, 1, 1),
       [](Layer& l) { l.weights()->c = 4; }, ZNRT_E_INVALID_ARG},
      {"grouped, not depthwise", S(8, 4, 4, 8, 3, 1, 1),
       [](Layer& l) {
         l.mutable_param()->group = 2;
         l.weights()->c = 4;
       },
       ZNRT_E_INVALID_ARG},
      {"output larger than the input allows", S(4, 4, 4, 8, 3, 1, 1),
       [](Layer& l) { l.out()->h = 5; }, ZNRT_E_INVALID_ARG},
      {"bias shorter than the outputs", S(4, 4, 4, 8, 3, 1, 1), [](Layer& l) { l.bias()->c = 4; },
       ZNRT_E_INVALID_ARG},
      {"window other than the weights'", S(4, 4, 4, 8, 3, 1, 1),
       [](Layer& l) { l.mutable_param()->kernel_w = 1; }, ZNRT_E_INVALID_ARG},
      {"negative padding", S(4, 4, 4, 8, 3, 1, 1),
       [](Layer& l) { l.mutable_param()->pad_left = -1; }, ZNRT_E_INVALID_ARG},
      {"stride 0", S(4, 4, 4, 8, 3, 1, 1), [](Layer& l) { l.mutable_param()->stride_w = 0; },
       ZNRT_E_INVALID_ARG},
      {"more output images than input", S(4, 4, 4, 8, 3, 1, 1), [](Layer& l) { l.in()->n = 0; },
       ZNRT_E_INVALID_ARG},
      {"depthwise output of other channels", DW(8, 4, 4), [](Layer& l) { l.out()->c = 4; },
       ZNRT_E_INVALID_ARG},
      {"1x1 with padding (its kernels take pixel p from pixel p)", S(4, 4, 4, 8, 1, 1, 1),
       [](Layer&) {}, ZNRT_E_ARG_NOT_IMPLEMENTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Layer layer(c.s, 1);
    float* o = f32(layer.out(), 2, 1);
    // Pointer and count are taken before the layer is spoiled. Some rows edit the output's own
    // dimensions: with h set to 5 the count would be 8 * 5 * 4 = 160, past the 128 floats the
    // buffer was made for, and with c set to 4 only half of it would be checked.
    const uint32_t count = element_count(layer.out());
    for (uint32_t i = 0; i < count; ++i) o[i] = Layer::kSentinel;
    c.spoil(layer);
    // Opened after the spoiling, so the single expected line belongs to the dispatcher call.
    kaztest::LogCapture cap;
    EXPECT_EQ(copt_ops_conv_nhwc("bad", layer.net(), layer.in(), layer.out(), layer.weights(),
                                 layer.bias(), layer.param()),
              c.status);
    EXPECT_EQ(cap.lines().size(), 1u);
    for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(o[i], Layer::kSentinel);
  }
  // A missing output tensor has a status of its own, separate from the shape errors above.
  Layer layer(S(4, 4, 4, 8, 3, 1, 1), 1);
  EXPECT_EQ(copt_ops_conv_nhwc("null", layer.net(), layer.in(), nullptr, layer.weights(),
                               layer.bias(), layer.param()),
            ZNRT_E_NULL_ARG);
}

// Kernels that need a working buffer report the engine's memory status when the net's memory
// pool has none left, instead of writing through a null pointer.
TEST(copt_ops_conv_nhwc, ExhaustedPoolGivesTheMemoryStatus) {
  // The kernels are called directly, not through the dispatcher, so each one's own allocation is
  // exercised.
  struct Case {
    const char* name;
    Kernel kernel;
    Shape s;
  } cases[] = {
      {"generic, padded", copt_ops_conv_nhwc_generic, S(4, 4, 4, 4, 3, 1, 1)},
      {"common_V4", copt_ops_conv_nhwc_common_V4, S(4, 4, 4, 4, 3, 1, 1)},
      {"3x3_V8", copt_ops_conv_nhwc_3x3_s1x1_packed_V8, S(4, 6, 6, 8, 3, 1, 0)},
      {"packed_V8", copt_ops_conv_nhwc_packed_V8, S(4, 4, 6, 8, 3, 1, 0)},
      {"3x3_ch3", copt_ops_conv_nhwc_3x3_s2x2_ch3_packed_V4, S(3, 8, 8, 4, 3, 2, 1)},
      {"1x1_packed", copt_ops_conv_nhwc_1x1_s1x1_packed, S(4, 4, 4, 4, 1, 1, 0)},
      {"1x1_V8_0", copt_ops_conv_nhwc_1x1_s1x1_packed_V8_0, S(4, 20, 20, 8, 1, 1, 0)},
      {"1x1_V8_1", copt_ops_conv_nhwc_1x1_s1x1_packed_V8_1, S(4, 4, 4, 8, 1, 1, 0)},
      {"dw_s1_d8", copt_ops_depthwiseconv_nhwc_3x3_s1x1_d8, DW(8, 4, 5)},
      {"dw_s1_d8_V2", copt_ops_depthwiseconv_nhwc_3x3_s1x1_d8_V2, DW(8, 4, 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The layer's tensors on a net with a memory pool, then every cell of it taken.
    znrttest::OwnedNet net;
    // Static, so the 64 KiB stay off the stack; every case initialises its pool over the same
    // block.
    alignas(64) static char block[1 << 16];
    ASSERT_EQ(impl_init(net.net(), znrttest::NoInit, znrttest::NoForward, znrttest::NoRelease,
                        "COPT", 1, block, sizeof block),
              0);
    Shape s = c.s;
    // Declared after the net, so the tensors are destroyed before the net they belong to.
    _vtensor_ in(net.net(), s.n, s.ci, s.ih, s.iw),
        out(net.net(), s.n, s.depthwise ? s.ci : s.co, s.oh(), s.ow());
    // The bias has one value per output channel, which for a depthwise layer is the input's
    // channel count.
    _vtensor_ w(net.net(), s.wn(), s.k(), s.kh, s.kw), b(net.net(), 1, out.c, 1, 1);
    // The four tensors get their data, and the weights their final layout, before the pool is
    // drained. Otherwise the failure below could come from a tensor and not from the kernel's
    // working buffer.
    ASSERT_NE(f32(&in, 2, 1), nullptr);
    ASSERT_NE(f32(&out, 2, 1), nullptr);
    ASSERT_NE(f32(&w, s.depthwise ? 6 : 2, 1), nullptr);
    ASSERT_NE(f32(&b, 1, 1), nullptr);
    std::vector<void*> taken;
    // Each size is requested until it fails, then halved from 65536 down to 32, so the smaller
    // requests use up the pieces that the larger ones could not fit.
    for (int32_t size = 1 << 16; size >= 32; size /= 2)
      while (void* p = mem_alloc(net.net(), size)) taken.push_back(p);
    const conv_param p = s.param();
    EXPECT_EQ(c.kernel("l", net.net(), &in, &out, &w, &b, &p), ZNRT_E_OUT_OF_MEMORY);
    // Everything taken goes back before the second call, whose success shows that the earlier
    // status was due to memory and not to the layer's shape.
    for (void* t : taken) mem_free(net.net(), t);
    // With the pool free again the same call succeeds.
    EXPECT_EQ(c.kernel("l", net.net(), &in, &out, &w, &b, &p), 0);
  }
}

}  // namespace
