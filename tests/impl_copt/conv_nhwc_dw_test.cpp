// conv_nhwc_dw_test.cpp: the float NHWC depthwise convolutions: the depthwise dispatcher's
// choice, and every kernel against its scalar reference (exactly), a plain double convolution
// (within the rounding bound) and on 1 and 4 threads, with padding other than one row, strides,
// batches and the fused activation.
#include <gtest/gtest.h>

#include <vector>

#include "impl_copt/copt_conv_nhwc_internal.h"
#include "impl_copt/copt_kernels.h"
#include "impl_copt/ref/copt_conv_nhwc_ref.h"
#include "tests/impl_copt/conv_nhwc_util.h"

namespace {

using convtest::Depthwise;
using convtest::Kernel;
using convtest::Layer;
using convtest::Near;
using convtest::Same;
using convtest::Shape;

struct Act {
  int enabled;
  float bound;
};

void Check(const char* name, Kernel kernel, Kernel reference, const std::vector<Shape>& shapes) {
  for (const Shape& s : shapes)
    for (const Act& a : {Act{0, -1.0f}, Act{1, -1.0f}, Act{1, 0.25f}}) {
      SCOPED_TRACE(std::string(name) + " " + s.str() + " act " + std::to_string(a.enabled));
      std::vector<float> by_threads[2];
      for (int t = 0; t < 2; ++t) {
        Layer layer(s, t == 0 ? 1 : 4);
        by_threads[t] = layer.Run(kernel, a.enabled, a.bound);
        EXPECT_TRUE(Same(by_threads[t], layer.Run(reference, a.enabled, a.bound)));
        EXPECT_TRUE(Near(by_threads[t], layer.Reference(a.enabled, a.bound)));
      }
      EXPECT_TRUE(Same(by_threads[0], by_threads[1]));
    }
}

TEST(copt_ops_depthwiseconv_nhwc, ChoosesByChannelsWindowStrideBiasAndWidth) {
  struct Case {
    Shape s;
    Kernel expected;
  } cases[] = {
      {Depthwise(8, 5, 5, 3, 1, 1), copt_ops_depthwiseconv_nhwc_3x3_s1x1_d8},  // odd width
      {Depthwise(8, 5, 6, 3, 1, 1), copt_ops_depthwiseconv_nhwc_3x3_s1x1_d8_V2},
      {Depthwise(16, 5, 6, 3, 1, 1, false), copt_ops_depthwiseconv_nhwc_generic},  // no bias
      {Depthwise(8, 9, 9, 3, 2, 1), copt_ops_depthwiseconv_nhwc_3x3_s2x2_d8},
      {Depthwise(12, 5, 6, 3, 1, 1), copt_ops_depthwiseconv_nhwc_generic},  // not a multiple of 8
      {Depthwise(8, 7, 7, 5, 1, 2), copt_ops_depthwiseconv_nhwc_generic},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s.str());
    Layer layer(c.s, 1);
    EXPECT_EQ(copt::depthwise_route(layer.in(), layer.out(), layer.param(), c.s.bias), c.expected);
    // The dispatcher's result is its kernel's.
    EXPECT_TRUE(Same(layer.Run(copt_ops_depthwiseconv_nhwc), layer.Run(c.expected)));
  }
  Shape mixed = Depthwise(8, 9, 9, 3, 1, 1);
  mixed.sw = 2;  // stride 2 across, 1 down
  Layer layer(mixed, 1);
  EXPECT_EQ(copt::depthwise_route(layer.in(), layer.out(), layer.param(), true),
            copt_ops_depthwiseconv_nhwc_generic);
}

TEST(copt_ops_depthwiseconv_nhwc_generic, ClippedWindowsAndChannelBlocks) {
  Check("dw_generic", copt_ops_depthwiseconv_nhwc_generic, ref::copt_ops_depthwiseconv_nhwc_generic,
        {Depthwise(13, 5, 6, 3, 1, 1),  // blocks of 8 and 4, then one single channel
         Depthwise(40, 4, 3, 3, 1, 1),  // two blocks of 16, one of 8
         Depthwise(3, 6, 5, 5, 2, 2), Depthwise(7, 5, 5, 3, 1, 0, false),
         Depthwise(9, 6, 6, 3, 2, 1, true, 2)});
}

TEST(copt_ops_depthwiseconv_nhwc_3x3_s1x1_d8, OddWidths) {
  Shape pad0 = Depthwise(8, 6, 7, 3, 1, 0);  // no padding: output row y reads input rows y .. y + 2
  Shape pad2 =
      Depthwise(16, 4, 3, 3, 1, 2);  // two rows of padding: no input row past the last is read
  Check("dw_s1_d8", copt_ops_depthwiseconv_nhwc_3x3_s1x1_d8,
        ref::copt_ops_depthwiseconv_nhwc_3x3_s1x1_d8,
        {Depthwise(8, 5, 5, 3, 1, 1), Depthwise(24, 1, 7, 3, 1, 1), pad0, pad2,
         Depthwise(8, 4, 5, 3, 1, 1, true, 2)});
}

TEST(copt_ops_depthwiseconv_nhwc_3x3_s1x1_d8_V2, EvenWidthsInTasks) {
  Shape pad0 = Depthwise(8, 9, 8, 3, 1, 0);
  Shape top2 = Depthwise(8, 12, 6, 3, 1, 1);
  top2.pt = 2, top2.pb = 0;
  Check("dw_s1_d8_V2", copt_ops_depthwiseconv_nhwc_3x3_s1x1_d8_V2,
        ref::copt_ops_depthwiseconv_nhwc_3x3_s1x1_d8_V2,
        {Depthwise(8, 12, 4, 3, 1, 1),  // 12 rows on 4 threads: 3 per task is below 4, one task
         Depthwise(8, 16, 6, 3, 1, 1),  // 16 rows: four tasks of 4
         Depthwise(16, 3, 2, 3, 1, 1), pad0, top2, Depthwise(8, 16, 4, 3, 1, 1, true, 2)});
}

TEST(copt_ops_depthwiseconv_nhwc_3x3_s2x2_d8, StrideTwoInTasks) {
  Check("dw_s2_d8", copt_ops_depthwiseconv_nhwc_3x3_s2x2_d8,
        ref::copt_ops_depthwiseconv_nhwc_3x3_s2x2_d8,
        {Depthwise(8, 9, 9, 3, 2, 1),   // odd height: the last window's bottom row is padding
         Depthwise(8, 64, 5, 3, 2, 1),  // 32 rows: four tasks of 8
         Depthwise(16, 8, 8, 3, 2, 0), Depthwise(8, 30, 7, 3, 2, 1),
         Depthwise(8, 9, 9, 3, 2, 1, true, 2)});
}

// With the activation on and no bound, only the stride-1 task form caps at 1e8.
TEST(copt_ops_depthwiseconv_nhwc, OpenBoundCapOnlyInTheStrideOneTaskForm) {
  struct Case {
    Kernel kernel;
    Shape s;
    bool capped;
  } cases[] = {
      {copt_ops_depthwiseconv_nhwc_3x3_s1x1_d8_V2, Depthwise(8, 4, 4, 3, 1, 1), true},
      {copt_ops_depthwiseconv_nhwc_3x3_s1x1_d8, Depthwise(8, 4, 5, 3, 1, 1), false},
      {copt_ops_depthwiseconv_nhwc_3x3_s2x2_d8, Depthwise(8, 8, 8, 3, 2, 1), false},
      {copt_ops_depthwiseconv_nhwc_generic, Depthwise(8, 4, 4, 3, 1, 1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s.str());
    Layer layer(c.s, 1);
    float* x = f32(layer.in(), 2, 0);
    for (uint32_t i = 0; i < element_count(layer.in()); ++i) x[i] = 1.0e5f;
    float* w = f32(layer.weights(), 2, 0);
    for (uint32_t i = 0; i < element_count(layer.weights()); ++i) w[i] = 1.0e4f;
    std::vector<float> y = layer.Run(c.kernel, 1, -1.0f);
    const float top = *std::max_element(y.begin(), y.end());
    if (c.capped)
      EXPECT_EQ(top, 1.0e8f);
    else
      EXPECT_GT(top, 1.0e8f);
  }
}

}  // namespace
