// eltwise_test.cpp: the float element-wise kernels: the ReLU fusion protocol, worked values of
// bounded ReLU, PReLU, power and the multiply, the sum's paths by input count, the vector bodies
// against their scalar references over sizes around the vector width, and one against four
// threads.
#include <gtest/gtest.h>
#include <math.h>

#include "impl_copt/copt_kernels.h"
#include "impl_copt/copt_ops_internal.h"
#include "impl_copt/ref/copt_ops_ref.h"
#include "tests/impl_copt/ops_util.h"
#include "tests/util/log_capture.h"

namespace {

using opstest::kNchw;
using opstest::kNhwc;
using opstest::kSentinel;
using opstest::Net;
using opstest::Same;
using opstest::Values;

// Element counts around the four-lane blocks, plus a feature-map size.
const int kCounts[] = {1, 3, 4, 5, 7, 8, 9, 17, 37, 8 * 13 * 11};

TEST(copt_ops_relu, InPlaceOnMarkedTensorLeavesTheClampToTheConvolution) {
  Net net;
  _vtensor_* t = net.Tensor(1, 2, 1, 2, {-1.0f, 2.0f, -3.0f, 4.0f}, kNhwc);
  t->fuse_hint = 2;  // the producing convolution can clamp
  net->prepare_mode = 1;
  EXPECT_EQ(copt_ops_relu_nhwc("relu", net.get(), t, t), 0);
  EXPECT_EQ(t->fused, 1u);
  EXPECT_EQ(t->fuse_bound, -1.0f);
  net->prepare_mode = 0;
  EXPECT_EQ(copt_ops_relu_nhwc("relu", net.get(), t, t), 0);
  EXPECT_TRUE(Same(Values(t, kNhwc), {-1.0f, 2.0f, -3.0f, 4.0f}));  // not written
}

TEST(copt_ops_reluma, InPlaceOnMarkedTensorRecordsItsBoundAndLaterReluWritesNothing) {
  Net net;
  _vtensor_* t = net.Tensor(1, 4, 1, 1, {-1.0f, 7.5f, 3.0f, 0.5f}, kNhwc);
  t->fuse_hint = 2;
  net->prepare_mode = 1;
  EXPECT_EQ(copt_ops_reluma_nhwc("relu6", net.get(), t, t, 6.0f), 0);
  EXPECT_EQ(t->fused, 1u);
  EXPECT_EQ(t->fuse_bound, 6.0f);
  net->prepare_mode = 0;
  EXPECT_EQ(copt_ops_reluma_nhwc("relu6", net.get(), t, t, 6.0f), 0);
  EXPECT_EQ(copt_ops_relu_nhwc("relu", net.get(), t, t), 0);
  EXPECT_TRUE(Same(Values(t, kNhwc), {-1.0f, 7.5f, 3.0f, 0.5f}));
}

TEST(copt_ops_relu, NeverFusesIntoAnUnmarkedTensorOrASeparateOutput) {
  Net net;
  _vtensor_* plain = net.Tensor(1, 1, 1, 2, {-1.0f, 2.0f}, kNchw);
  EXPECT_EQ(copt_ops_relu_nchw("relu", net.get(), plain, plain), 0);
  EXPECT_EQ(plain->fused, 0u);
  EXPECT_TRUE(Same(Values(plain, kNchw), {0.0f, 2.0f}));

  _vtensor_* marked = net.Tensor(1, 1, 1, 2, {-1.0f, 2.0f}, kNhwc);
  marked->fuse_hint = 2;
  _vtensor_* out = net.Output(1, 1, 1, 2, kNhwc);
  EXPECT_EQ(copt_ops_relu_nhwc("relu", net.get(), marked, out), 0);
  EXPECT_EQ(marked->fused, 0u);
  EXPECT_TRUE(Same(Values(out, kNhwc), {0.0f, 2.0f}));
}

// A tensor whose clamp went to its convolution, later read by a ReLU with its own output: that
// output must still be written.
TEST(copt_ops_relu, FusedInputWithSeparateOutputIsComputed) {
  Net net;
  _vtensor_* t = net.Tensor(1, 1, 1, 3, {-1.0f, 0.5f, 9.0f}, kNhwc);
  t->fuse_hint = 2;
  t->fused = 1;
  _vtensor_* out = net.Output(1, 1, 1, 3, kNhwc);
  EXPECT_EQ(copt_ops_reluma_nhwc("relu6", net.get(), t, out, 6.0f), 0);
  EXPECT_TRUE(Same(Values(out, kNhwc), {0.0f, 0.5f, 6.0f}));
}

TEST(copt_ops_reluma, BoundsAnUnmarkedTensor) {
  Net net;
  _vtensor_* t = net.Tensor(1, 3, 1, 1, {7.5f, -1.0f, 6.0f}, kNhwc);
  EXPECT_EQ(copt_ops_reluma_nhwc("relu6", net.get(), t, t, 6.0f), 0);
  EXPECT_TRUE(Same(Values(t, kNhwc), {6.0f, 0.0f, 6.0f}));
}

TEST(copt_ops_relu_tensor, VectorBodyEqualsReferenceOnOneAndFourThreads) {
  for (int count : kCounts)
    for (float bound : {-1.0f, 0.75f}) {
      SCOPED_TRACE(testing::Message() << "count " << count << " bound " << bound);
      const std::vector<float> x = opstest::Random(count, kaztest::Seed() + count);
      std::vector<float> want, got[2];
      {
        Net net;
        _vtensor_* in = net.Tensor(1, count, 1, 1, x, kNchw);
        _vtensor_* out = net.Output(1, count, 1, 1, kNchw);
        ASSERT_EQ(ref::copt_ops_reluma_tensor("r", net.get(), in, out, bound, kNchw, 0), 0);
        want = Values(out, kNchw);
      }
      for (int k = 0; k < 2; ++k) {
        Net net(k == 0 ? 1 : 4);
        _vtensor_* in = net.Tensor(1, count, 1, 1, x, kNchw);
        _vtensor_* out = net.Output(1, count, 1, 1, kNchw);
        ASSERT_EQ(copt_ops_reluma_tensor("r", net.get(), in, out, bound, kNchw, 0), 0);
        got[k] = Values(out, kNchw);
      }
      EXPECT_TRUE(Same(got[0], want));
      EXPECT_TRUE(Same(got[1], want));
    }
}

TEST(copt_ops_prelu, WorkedValuesInBothLayouts) {
  for (uint32_t layout : {kNchw, kNhwc}) {
    Net net;
    _vtensor_* in = net.Tensor(1, 1, 1, 3, {-2.0f, 3.0f, 0.0f}, layout);
    _vtensor_* slope = net.Tensor(1, 1, 1, 1, {0.25f}, kNchw);
    _vtensor_* out = net.Output(1, 1, 1, 3, layout);
    const int32_t st = layout == kNchw ? copt_ops_prelu_nchw("p", net.get(), in, out, slope)
                                       : copt_ops_prelu_nhwc("p", net.get(), in, out, slope);
    EXPECT_EQ(st, 0);
    EXPECT_TRUE(Same(Values(out, layout), {-0.5f, 3.0f, 0.0f}));
  }
}

TEST(copt_ops_prelu, VectorFormsEqualReferenceAcrossChannelCounts) {
  for (int c : {1, 3, 4, 5, 7, 8, 9, 13, 38})
    for (uint32_t layout : {kNchw, kNhwc}) {
      SCOPED_TRACE(testing::Message() << "channels " << c << " layout " << layout);
      const int h = 3, w = 5;
      const std::vector<float> x = opstest::Random(c * h * w, kaztest::Seed() + c);
      const std::vector<float> s = opstest::Random(c, kaztest::Seed() + 100 + c, -1.0f, 1.0f);
      std::vector<float> got, want;
      for (int pass = 0; pass < 2; ++pass) {
        Net net;
        _vtensor_* in = net.Tensor(1, c, h, w, x, layout);
        _vtensor_* slope = net.Tensor(1, c, 1, 1, s, kNchw);
        _vtensor_* out = net.Output(1, c, h, w, layout);
        int32_t st;
        if (layout == kNchw)
          st = pass == 0 ? copt_ops_prelu_nchw("p", net.get(), in, out, slope)
                         : ref::copt_ops_prelu_nchw("p", net.get(), in, out, slope);
        else
          st = pass == 0 ? copt_ops_prelu_nhwc("p", net.get(), in, out, slope)
                         : ref::copt_ops_prelu_nhwc("p", net.get(), in, out, slope);
        ASSERT_EQ(st, 0);
        (pass == 0 ? got : want) = Values(out, layout);
      }
      EXPECT_TRUE(Same(got, want));
    }
}

TEST(copt_ops_prelu, RefusesSlopesOrInputThatDoNotCoverTheOutput) {
  Net net;
  _vtensor_* in = net.Tensor(1, 4, 2, 2, opstest::Iota(16), kNhwc);
  _vtensor_* few = net.Tensor(1, 2, 1, 1, {0.1f, 0.2f}, kNchw);
  _vtensor_* out = net.Output(1, 4, 2, 2, kNhwc);
  EXPECT_EQ(copt_ops_prelu_nhwc("p", net.get(), in, out, few), ZNRT_E_INVALID_ARG);
  _vtensor_* wide = net.Output(1, 8, 2, 2, kNhwc);  // more channels than the input has
  _vtensor_* slopes = net.Tensor(1, 8, 1, 1, opstest::Iota(8), kNchw);
  EXPECT_EQ(copt_ops_prelu_nhwc("p", net.get(), in, wide, slopes), ZNRT_E_INVALID_ARG);
  EXPECT_EQ(copt_ops_prelu_nchw("p", net.get(), in, wide, slopes), ZNRT_E_INVALID_ARG);
}

struct PowerCase {
  float scale, shift, power, x, want;
};

TEST(copt_ops_power, ThresholdsOfTheLinearPathAndTheUnitScale) {
  const PowerCase cases[] = {
      {2.0f, 1.0f, 1.0000005f, 3.0f, 7.0f},  // power within 1e-6 of 1: linear
      {0.9999995f, 0.0f, 2.0f, 3.0f, 9.0f},  // scale within 1e-6 of 1: taken as 1
      {2.0f, 1.0f, 0.5f, 4.0f, 3.0f},        // sqrt(9)
  };
  for (const PowerCase& c : cases) {
    Net net;
    const power_param p = {c.scale, c.shift, c.power};
    _vtensor_* t = net.Tensor(1, 1, 1, 1, {c.x}, kNchw);
    EXPECT_EQ(copt_ops_power_nchw("pow", net.get(), t, t, &p), 0);
    EXPECT_EQ(Values(t, kNchw)[0], c.want) << c.scale << " " << c.shift << " " << c.power;
  }
}

TEST(copt_ops_power, NhwcEntryLeavesItsOutputInLayoutOne) {
  Net net;
  const power_param p = {2.0f, 0.0f, 1.0f};
  _vtensor_* in = net.Tensor(1, 2, 1, 2, {1.0f, 2.0f, 3.0f, 4.0f}, kNhwc);  // pixels (1,2), (3,4)
  _vtensor_* out = net.Output(1, 2, 1, 2, kNhwc);
  EXPECT_EQ(copt_ops_power_nhwc("pow", net.get(), in, out, &p), 0);
  EXPECT_EQ(out->layout, kNchw);
  EXPECT_TRUE(Same(Values(out, kNhwc), {2.0f, 4.0f, 6.0f, 8.0f}));  // converted back
}

TEST(copt_ops_power_tensor, EqualsReferenceOnOneAndFourThreads) {
  const power_param params[] = {{1.5f, -0.25f, 1.0f}, {0.5f, 4.5f, 1.7f}};
  for (const power_param& p : params)
    for (int count : kCounts) {
      SCOPED_TRACE(testing::Message() << "count " << count << " power " << p.power);
      const std::vector<float> x = opstest::Random(count, kaztest::Seed() + count);
      std::vector<float> want;
      {
        Net net;
        _vtensor_* in = net.Tensor(1, 1, 1, count, x, kNchw);
        _vtensor_* out = net.Output(1, 1, 1, count, kNchw);
        ASSERT_EQ(ref::copt_ops_power_tensor("p", net.get(), in, out, &p), 0);
        want = Values(out, kNchw);
      }
      for (int threads : {1, 4}) {
        Net net(threads);
        _vtensor_* in = net.Tensor(1, 1, 1, count, x, kNchw);
        _vtensor_* out = net.Output(1, 1, 1, count, kNchw);
        ASSERT_EQ(copt_ops_power_tensor("p", net.get(), in, out, &p), 0);
        EXPECT_TRUE(Same(Values(out, kNchw), want)) << threads << " threads";
      }
    }
}

TEST(copt_ops_esum, TwoInputsEqualTheirElementSums) {
  Net net;
  const int n = 37;
  const std::vector<float> a = opstest::Random(n, 1), b = opstest::Random(n, 2);
  tensor_list ins = {net.Tensor(1, 1, 1, n, a, kNhwc), net.Tensor(1, 1, 1, n, b, kNhwc)};
  _vtensor_* out = net.Output(1, 1, 1, n, kNhwc);
  EXPECT_EQ(copt_ops_esum_nhwc("res5_1", net.get(), &ins, out), 0);
  std::vector<float> want(n);
  for (int i = 0; i < n; ++i) want[i] = a[i] + b[i];
  EXPECT_TRUE(Same(Values(out, kNhwc), want));
}

// Every input count: 2 to 4 run as tasks, the others add input by input from zero.
TEST(copt_ops_esum_tensor, EveryInputCountEqualsReferenceOnOneAndFourThreads) {
  for (int k : {0, 1, 2, 3, 4, 5, 7})
    for (int count : {5, 9, 37}) {
      SCOPED_TRACE(testing::Message() << k << " inputs, count " << count);
      std::vector<std::vector<float>> xs;
      for (int i = 0; i < k; ++i) xs.push_back(opstest::Random(count, kaztest::Seed() + 10 * i));
      std::vector<float> results[3];
      for (int run = 0; run < 3; ++run) {
        Net net(run == 2 ? 4 : 1);
        tensor_list ins;
        for (const auto& x : xs) ins.push_back(net.Tensor(1, count, 1, 1, x, kNchw));
        _vtensor_* out = net.Output(1, count, 1, 1, kNchw);
        const int32_t st = run == 0 ? ref::copt_ops_esum_tensor("s", net.get(), &ins, out, kNchw, 0)
                                    : copt_ops_esum_nchw("s", net.get(), &ins, out);
        ASSERT_EQ(st, 0);
        results[run] = Values(out, kNchw);
      }
      EXPECT_TRUE(Same(results[1], results[0]));
      EXPECT_TRUE(Same(results[2], results[0]));
      if (k == 0) {
        EXPECT_TRUE(Same(results[1], std::vector<float>(count, 0.0f)));
      }
      if (k == 1) {
        EXPECT_TRUE(Same(results[1], xs[0]));
      }
    }
}

TEST(copt_ops_esum, ManyInputsAddOnlyTheirOwnElements) {
  Net net;
  tensor_list ins;
  for (int i = 0; i < 5; ++i)
    ins.push_back(net.Tensor(1, 1, 1, 4, {1.0f, 2.0f, 3.0f, 4.0f}, kNhwc));
  ins.push_back(net.Tensor(1, 1, 1, 2, {10.0f, 20.0f}, kNhwc));  // shorter: adds to the first two
  _vtensor_* out = net.Output(1, 1, 1, 4, kNhwc);
  EXPECT_EQ(copt_ops_esum_nhwc("s", net.get(), &ins, out), 0);
  EXPECT_TRUE(Same(Values(out, kNhwc), {15.0f, 30.0f, 15.0f, 20.0f}));
}

TEST(copt_ops_esum, TaskPathRefusesAnInputShorterThanTheOutput) {
  Net net;
  tensor_list ins = {net.Tensor(1, 1, 1, 4, opstest::Iota(4), kNhwc),
                     net.Tensor(1, 1, 1, 2, opstest::Iota(2), kNhwc)};
  _vtensor_* out = net.Output(1, 1, 1, 4, kNhwc);
  EXPECT_EQ(copt_ops_esum_nhwc("s", net.get(), &ins, out), ZNRT_E_INVALID_ARG);
  EXPECT_TRUE(Same(Values(out, kNhwc), std::vector<float>(4, kSentinel)));
}

TEST(copt_ops_emul, MultipliesEveryInputInOrder) {
  Net net;
  tensor_list ins = {net.Tensor(1, 1, 1, 3, {1.0f, 2.0f, 3.0f}, kNhwc),
                     net.Tensor(1, 1, 1, 3, {2.0f, 2.0f, -1.0f}, kNhwc),
                     net.Tensor(1, 1, 1, 3, {0.5f, 3.0f, 4.0f}, kNhwc)};
  _vtensor_* out = net.Output(1, 1, 1, 3, kNhwc);
  EXPECT_EQ(copt_ops_emul_nhwc("m", net.get(), &ins, out), 0);
  EXPECT_TRUE(Same(Values(out, kNhwc), {1.0f, 12.0f, -12.0f}));
  tensor_list one = {ins[2]};
  EXPECT_EQ(copt_ops_emul_nhwc("m", net.get(), &one, out), 0);
  EXPECT_TRUE(Same(Values(out, kNhwc), {0.5f, 3.0f, 4.0f}));
  tensor_list none;
  EXPECT_EQ(copt_ops_emul_nhwc("m", net.get(), &none, out), ZNRT_E_INVALID_ARG);
}

TEST(copt_ops_mul, OneValuePerChannelScalesEveryPixelOfThatChannel) {
  for (bool swapped : {false, true}) {
    Net net;
    const std::vector<float> bv = opstest::Random(8 * 4 * 4, 3);
    _vtensor_* b = net.Tensor(1, 8, 4, 4, bv, kNhwc);
    _vtensor_* a = net.Tensor(1, 8, 1, 1, opstest::Iota(8), kNhwc);
    tensor_list ins = swapped ? tensor_list{b, a} : tensor_list{a, b};
    _vtensor_* out = net.Output(1, 8, 4, 4, kNhwc);
    EXPECT_EQ(copt_ops_mul_nhwc("mul", net.get(), &ins, out), 0);
    std::vector<float> want(bv.size());
    for (size_t i = 0; i < bv.size(); ++i) want[i] = bv[i] * static_cast<float>(i % 8 + 1);
    EXPECT_TRUE(Same(Values(out, kNhwc), want)) << (swapped ? "b, a" : "a, b");
  }
}

TEST(copt_ops_mul, BatchOfTheOutputUsesTheSameBatchOfThePerChannelInput) {
  Net net;
  _vtensor_* a = net.Tensor(2, 2, 1, 1, {2.0f, 3.0f, 100.0f, 1000.0f}, kNhwc);
  _vtensor_* b = net.Tensor(1, 2, 1, 2, {1.0f, 1.0f, 2.0f, 2.0f}, kNhwc);
  tensor_list ins = {a, b};
  _vtensor_* out = net.Output(1, 2, 1, 2, kNhwc);
  EXPECT_EQ(copt_ops_mul_nhwc("mul", net.get(), &ins, out), 0);
  EXPECT_TRUE(Same(Values(out, kNhwc), {2.0f, 3.0f, 4.0f, 6.0f}));
}

TEST(copt_ops_mul, EqualShapesHandTheWholeListToTheProduct) {
  Net net;
  tensor_list ins = {net.Tensor(1, 2, 1, 1, {2.0f, 3.0f}, kNhwc),
                     net.Tensor(1, 2, 1, 1, {5.0f, 7.0f}, kNhwc),
                     net.Tensor(1, 2, 1, 1, {-1.0f, 0.5f}, kNhwc)};
  _vtensor_* out = net.Output(1, 2, 1, 1, kNhwc);
  EXPECT_EQ(copt_ops_mul_nhwc("mul", net.get(), &ins, out), 0);
  EXPECT_TRUE(Same(Values(out, kNhwc), {-10.0f, 10.5f}));
}

TEST(copt_ops_mul, GeneralBroadcastTakesTheLastIndexOfEachShorterAxis) {
  Net net;
  // a: (1, 2, 1, 3), b: (1, 1, 2, 1); out (1, 2, 2, 3) = a(c, 0, w) * b(0, h, 0).
  _vtensor_* a = net.Tensor(1, 2, 1, 3, {1, 2, 3, 4, 5, 6}, kNchw);
  _vtensor_* b = net.Tensor(1, 1, 2, 1, {10, 100}, kNchw);
  tensor_list ins = {a, b};
  _vtensor_* out = net.Output(1, 2, 2, 3, kNchw);
  EXPECT_EQ(copt_ops_mul_nchw("mul", net.get(), &ins, out), 0);
  EXPECT_TRUE(Same(Values(out, kNchw), {10, 20, 30, 100, 200, 300, 40, 50, 60, 400, 500, 600}));
}

TEST(copt_ops_nolinear_map, KnownNamesComputeAndOthersFail) {
  Net net;
  _vtensor_* in = net.Tensor(1, 1, 1, 2, {0.0f, 1.0f}, kNhwc);
  _vtensor_* out = net.Output(1, 1, 1, 2, kNhwc);
  EXPECT_EQ(copt_ops_nolinear_map_nhwc("act", net.get(), in, out, "tanh", nullptr), 0);
  EXPECT_TRUE(opstest::Near(Values(out, kNhwc), {0.0f, tanhf(1.0f)}, 1e-6f));
  kaztest::LogCapture cap;
  EXPECT_EQ(copt_ops_nolinear_map_nchw("act", net.get(), in, out, "gelu", nullptr),
            static_cast<int32_t>(0xF0000004u));
  EXPECT_TRUE(znrttest::Logged(cap, "This ops gelu not support"));
}

TEST(copt_ops_swish, IsXOverOnePlusExpMinusX) {
  Net net;
  _vtensor_* t = net.Tensor(1, 3, 1, 1, {-2.0f, 0.0f, 3.0f}, kNchw);
  EXPECT_EQ(copt_ops_swish_nchw("swish", net.get(), t, t), 0);
  EXPECT_TRUE(opstest::Near(
      Values(t, kNchw), {-2.0f / (expf(2.0f) + 1.0f), 0.0f, 3.0f / (expf(-3.0f) + 1.0f)}, 1e-6f));
}

// The prepare pass: every entry returns 0 without touching its output.
TEST(copt_eltwise, PreparePassWritesNothing) {
  Net net;
  _vtensor_* in = net.Tensor(1, 2, 1, 2, {-1.0f, 2.0f, 3.0f, -4.0f}, kNhwc);
  _vtensor_* slope = net.Tensor(1, 2, 1, 1, {0.5f, 0.5f}, kNchw);
  _vtensor_* out = net.Output(1, 2, 1, 2, kNhwc);
  const power_param p = {2.0f, 1.0f, 1.0f};
  tensor_list two = {in, in};
  net->prepare_mode = 1;
  const int before = net->layer_count;
  EXPECT_EQ(copt_ops_relu_nhwc("a", net.get(), in, out), 0);
  EXPECT_EQ(copt_ops_reluma_nhwc("a", net.get(), in, out, 6.0f), 0);
  EXPECT_EQ(copt_ops_prelu_nhwc("a", net.get(), in, out, slope), 0);
  EXPECT_EQ(copt_ops_power_nhwc("a", net.get(), in, out, &p), 0);
  EXPECT_EQ(copt_ops_esum_nhwc("a", net.get(), &two, out), 0);
  EXPECT_EQ(copt_ops_emul_nhwc("a", net.get(), &two, out), 0);
  EXPECT_EQ(copt_ops_mul_nhwc("a", net.get(), &two, out), 0);
  EXPECT_EQ(net->layer_count, before + 7);  // each call counts once
  EXPECT_TRUE(Same(Values(out, kNhwc), std::vector<float>(4, kSentinel)));
}

}  // namespace
