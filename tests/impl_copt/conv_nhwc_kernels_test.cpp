// conv_nhwc_kernels_test.cpp: every non-depthwise float NHWC convolution kernel against its scalar
// reference (exactly: the summation order is pinned and nothing is fused), against a plain
// double convolution and the generic kernel (within the rounding bound of a float sum), on 1 and
// 4 threads, over channel counts around the 4- and 8-lane blocks, odd sizes, padding, strides,
// batches, the fused activation, and the landmark network's float layers.
#include <gtest/gtest.h>

#include <vector>

#include "impl_copt/copt_kernels.h"
#include "impl_copt/ref/copt_conv_nhwc_ref.h"
#include "tests/impl_copt/conv_nhwc_util.h"

namespace {

using convtest::Conv;
using convtest::Kernel;
using convtest::Layer;
using convtest::Near;
using convtest::Plain;
using convtest::Same;
using convtest::Shape;

struct Act {
  int enabled;
  float bound;
};
const Act kActs[] = {{0, -1.0f}, {1, -1.0f}, {1, 0.5f}, {1, 0.0f}};

// One kernel over its shapes: equal to its reference on each thread count, near the plain
// convolution, near the generic kernel without activation, and the same on 1 and 4 threads
// unless the kernel's results depend on its task ranges.
// The generic kernel applies no activation: its plain reference has none either.
void Check(const char* name, Kernel kernel, Kernel reference, const std::vector<Shape>& shapes,
           bool same_across_threads = true, bool clamps = true) {
  for (const Shape& s : shapes) {
    for (const Act& a : kActs) {
      SCOPED_TRACE(std::string(name) + " " + s.str() + " act " + std::to_string(a.enabled) + "/" +
                   std::to_string(a.bound));
      std::vector<float> by_threads[2];
      for (int t = 0; t < 2; ++t) {
        const int threads = t == 0 ? 1 : 4;
        Layer layer(s, threads);
        by_threads[t] = layer.Run(kernel, a.enabled, a.bound);
        EXPECT_TRUE(Same(by_threads[t], layer.Run(reference, a.enabled, a.bound))) << threads;
        EXPECT_TRUE(
            Near(by_threads[t], clamps ? layer.Reference(a.enabled, a.bound) : layer.Reference()))
            << threads;
        if (a.enabled == 0 && t == 0) {
          Plain generic = layer.Reference();
          std::vector<float> g = layer.Run(copt_ops_conv_nhwc_generic);
          generic.value.assign(g.begin(), g.end());
          EXPECT_TRUE(Near(by_threads[t], generic, 2.0));
        }
      }
      if (same_across_threads) {
        EXPECT_TRUE(Same(by_threads[0], by_threads[1]));
      }
    }
  }
}

TEST(copt_ops_conv_nhwc_generic, ChannelsAroundTheBlocksPaddingStrides) {
  std::vector<Shape> shapes;
  for (int ci : {1, 3, 4, 5, 7, 8, 9, 17})
    for (int co : {1, 3, 4, 5, 9}) shapes.push_back(Conv(ci, 5, 6, co, 3, 3, 1, 1, 1));
  shapes.push_back(Conv(8, 7, 5, 6, 1, 3, 2, 1, 0));           // one row wide, strides apart
  shapes.push_back(Conv(5, 9, 9, 7, 5, 5, 2, 2, 2));           // 5x5 stride 2
  shapes.push_back(Conv(4, 6, 7, 4, 2, 2, 1, 1, 0, false));    // no bias: the sums as they are
  shapes.push_back(Conv(3, 6, 6, 4, 3, 3, 1, 1, 1, true, 2));  // two images, each padded
  Check("generic", copt_ops_conv_nhwc_generic, ref::copt_ops_conv_nhwc_generic, shapes, true,
        false);
}

TEST(copt_ops_conv_nhwc_generic, EightFourAndSingleChannelBlocks) {
  // Blocks of eight filters first, then of four, then single ones: 8, 12, 13, 16 and 38 (the
  // landmark network's 3x3 over 256 channels, at a smaller depth) output channels.
  std::vector<Shape> shapes;
  for (int co : {8, 12, 13, 16}) shapes.push_back(Conv(6, 5, 5, co, 3, 3, 1, 1, 1));
  shapes.push_back(Conv(20, 5, 5, 38, 3, 3, 1, 1, 1));
  shapes.push_back(Conv(17, 3, 3, 16, 3, 3, 1, 1, 0));  // one pixel, a 1-channel tail per tap
  Check("generic", copt_ops_conv_nhwc_generic, ref::copt_ops_conv_nhwc_generic, shapes, true,
        false);
}

TEST(copt_ops_conv_nhwc_common_V4, FourChannelBlocks) {
  Check("common_V4", copt_ops_conv_nhwc_common_V4, ref::copt_ops_conv_nhwc_common_V4,
        {Conv(8, 3, 2, 8, 3, 3, 1, 1, 1),  // output width 2: too narrow for the 8-channel kernels
         Conv(4, 5, 6, 4, 3, 3, 1, 1, 1), Conv(12, 6, 9, 12, 2, 3, 2, 2, 0),
         Conv(4, 2, 4, 8, 1, 1, 1, 1, 0),             // more threads than output rows
         Conv(8, 4, 6, 4, 3, 3, 1, 1, 1, true, 2)});  // both images computed
}

TEST(copt_ops_conv_nhwc_3x3_s1x1_packed_V8, EightChannelTasks) {
  Check("3x3_s1x1_packed_V8", copt_ops_conv_nhwc_3x3_s1x1_packed_V8,
        ref::copt_ops_conv_nhwc_3x3_s1x1_packed_V8,
        {Conv(4, 3, 6, 8, 3, 3, 1, 1, 0),  // one task covers the single row on one thread
         Conv(4, 6, 4, 8, 3, 3, 1, 1, 1), Conv(8, 7, 8, 16, 3, 3, 1, 1, 1),
         Conv(20, 5, 8, 8, 3, 3, 1, 1, 1), Conv(4, 5, 4, 8, 3, 3, 1, 1, 1, true, 2)});
}

TEST(copt_ops_conv_nhwc_packed_V8, AnyWindowAndStride) {
  Check("packed_V8", copt_ops_conv_nhwc_packed_V8, ref::copt_ops_conv_nhwc_packed_V8,
        {Conv(8, 8, 8, 16, 5, 5, 1, 1, 2), Conv(8, 17, 17, 16, 3, 3, 2, 2, 0),
         Conv(4, 6, 4, 8, 3, 3, 1, 1, 1), Conv(4, 5, 7, 8, 2, 3, 1, 2, 1),
         Conv(8, 6, 6, 8, 3, 3, 1, 1, 0, true, 2),
         Conv(4, 6, 4, 8, 3, 3, 1, 1, 1, true, 2)});  // two padded images: each padded on its own
}

TEST(copt_ops_conv_nhwc_packed_V8, OrdersOfTheTwoEightChannelKernelsDiffer) {
  // Same layer, channel group before kernel column in the task kernel: both within the bound,
  // not necessarily equal.
  Layer layer(Conv(32, 6, 8, 16, 3, 3, 1, 1, 1), 1);
  std::vector<float> a = layer.Run(copt_ops_conv_nhwc_3x3_s1x1_packed_V8);
  std::vector<float> b = layer.Run(copt_ops_conv_nhwc_packed_V8);
  EXPECT_TRUE(Near(a, layer.Reference()));
  EXPECT_TRUE(Near(b, layer.Reference()));
}

TEST(copt_ops_conv_nhwc_3x3_s2x2_ch3_packed_V4, ThreeChannelStrideTwo) {
  Check("3x3_s2x2_ch3", copt_ops_conv_nhwc_3x3_s2x2_ch3_packed_V4,
        ref::copt_ops_conv_nhwc_3x3_s2x2_ch3_packed_V4,
        {Conv(3, 9, 8, 4, 3, 3, 2, 2, 1),  // pad_top 1: row 0's window starts above the input
         Conv(3, 8, 8, 4, 3, 3, 2, 2, 1), Conv(3, 9, 17, 8, 3, 3, 2, 2, 0),
         Conv(3, 17, 15, 12, 3, 3, 2, 2, 1), Conv(3, 8, 8, 4, 3, 3, 2, 2, 1, true, 2)});
}

TEST(copt_ops_conv_nhwc_5x5_s2x2_ch3_packed_V4, ThreeChannelStrideTwo) {
  std::vector<Shape> shapes = {Conv(3, 8, 8, 4, 5, 5, 2, 2, 2),  // input exactly twice the output
                               Conv(3, 16, 15, 8, 5, 5, 2, 2, 2)};
  // An odd height with pads 2: the last window's bottom row is the padding, and the row above
  // it is the input's last (the top-padding-2 form read one row past the input here).
  shapes.push_back(Conv(3, 7, 7, 4, 5, 5, 2, 2, 2));
  Shape top1 = Conv(3, 9, 9, 4, 5, 5, 2, 2, 1);  // pads other than 2
  top1.pb = 3;
  shapes.push_back(top1);
  shapes.push_back(Conv(3, 11, 11, 4, 5, 5, 2, 2, 0));
  shapes.push_back(Conv(3, 8, 8, 4, 5, 5, 2, 2, 2, true, 2));
  Check("5x5_s2x2_ch3", copt_ops_conv_nhwc_5x5_s2x2_ch3_packed_V4,
        ref::copt_ops_conv_nhwc_5x5_s2x2_ch3_packed_V4, shapes);
}

TEST(copt_ops_conv_nhwc_1x1_s1x1_V2, AnyChannelCounts) {
  std::vector<Shape> shapes;
  for (int ci : {1, 3, 4, 5, 8, 9, 17})
    for (int co : {1, 3, 4, 5, 6, 9}) shapes.push_back(Conv(ci, 3, 5, co, 1, 1, 1, 1, 0));
  shapes.push_back(Conv(9, 2, 3, 6, 1, 1, 1, 1, 0, false));  // no bias: treated as zero
  shapes.push_back(Conv(5, 2, 3, 7, 1, 1, 1, 1, 0, true, 2));
  // Its blocks of four start at each task's first channel, so the thread count shows in the
  // last bits: compared with the reference on each count only.
  Check("1x1_V2", copt_ops_conv_nhwc_1x1_s1x1_V2, ref::copt_ops_conv_nhwc_1x1_s1x1_V2, shapes,
        false);
  // Where every task range is a multiple of four, or only the last task has channels, the
  // counts give the same bytes.
  Check("1x1_V2 aligned", copt_ops_conv_nhwc_1x1_s1x1_V2, ref::copt_ops_conv_nhwc_1x1_s1x1_V2,
        {Conv(8, 3, 3, 16, 1, 1, 1, 1, 0), Conv(8, 3, 3, 3, 1, 1, 1, 1, 0)});
}

TEST(copt_ops_conv_nhwc_1x1_s1x1_V2, PixelPairsAndTheLastPixel) {
  // Two pixels a step and a last single one: 25 pixels (the landmark network's 5 x 5 layers, at
  // a smaller depth), one pixel (its last layer), 16 pixels, with and without a channel tail.
  Check("1x1_V2 pixel pairs", copt_ops_conv_nhwc_1x1_s1x1_V2, ref::copt_ops_conv_nhwc_1x1_s1x1_V2,
        {Conv(24, 5, 5, 16, 1, 1, 1, 1, 0), Conv(38, 1, 1, 12, 1, 1, 1, 1, 0),
         Conv(13, 4, 4, 8, 1, 1, 1, 1, 0)},
        false);
}

TEST(copt_ops_conv_nhwc_1x1_s1x1_packed, FourChannelBlocksEveryImage) {
  Check("1x1_packed", copt_ops_conv_nhwc_1x1_s1x1_packed, ref::copt_ops_conv_nhwc_1x1_s1x1_packed,
        {Conv(4, 3, 4, 4, 1, 1, 1, 1, 0), Conv(8, 2, 8, 12, 1, 1, 1, 1, 0),
         Conv(12, 3, 4, 4, 1, 1, 1, 1, 0, true, 2)});
}

TEST(copt_ops_conv_nhwc_1x1_s1x1_packed_V8_0, PixelGroupTasks) {
  Check("1x1_V8_0", copt_ops_conv_nhwc_1x1_s1x1_packed_V8_0,
        ref::copt_ops_conv_nhwc_1x1_s1x1_packed_V8_0,
        {Conv(4, 17, 20, 8, 1, 1, 1, 1, 0), Conv(8, 20, 17, 16, 1, 1, 1, 1, 0),
         Conv(4, 1, 8, 8, 1, 1, 1, 1, 0),  // 2 pixel groups on 4 threads: the last task does all
         Conv(4, 17, 20, 8, 1, 1, 1, 1, 0, true, 2)});
}

TEST(copt_ops_conv_nhwc_1x1_s1x1_packed_V8_1, ChannelBlockTasks) {
  Check("1x1_V8_1", copt_ops_conv_nhwc_1x1_s1x1_packed_V8_1,
        ref::copt_ops_conv_nhwc_1x1_s1x1_packed_V8_1,
        {Conv(4, 4, 4, 8, 1, 1, 1, 1, 0), Conv(12, 5, 4, 24, 1, 1, 1, 1, 0),
         Conv(8, 2, 2, 256, 1, 1, 1, 1, 0),  // 32 blocks: 4 tasks of 8 on 4 threads
         Conv(4, 4, 4, 8, 1, 1, 1, 1, 0, true, 2)});
}

// The landmark network's float convolutions, as the dispatcher runs them (from conv5_1x1 on).
TEST(copt_ops_conv_nhwc, LandmarkFloatLayers) {
  struct Case {
    const char* layer;
    Shape s;
    Kernel reference;
  } cases[] = {
      {"conv5_1x1", Conv(128, 5, 5, 256, 1, 1, 1, 1, 0), ref::copt_ops_conv_nhwc_1x1_s1x1_V2},
      {"conv5_2_3x3", Conv(256, 5, 5, 38, 3, 3, 1, 1, 1), ref::copt_ops_conv_nhwc_generic},
      {"conv5_2_1x1", Conv(38, 5, 5, 256, 1, 1, 1, 1, 0), ref::copt_ops_conv_nhwc_1x1_s1x1_V2},
      {"conv5_4_3x3", Conv(256, 5, 5, 43, 3, 3, 1, 1, 1), ref::copt_ops_conv_nhwc_generic},
      {"conv5_4_1x1", Conv(43, 5, 5, 256, 1, 1, 1, 1, 0), ref::copt_ops_conv_nhwc_1x1_s1x1_V2},
      {"feat_fc1_conv", Conv(256, 3, 3, 504, 3, 3, 1, 1, 0), ref::copt_ops_conv_nhwc_generic},
      {"loc3", Conv(504, 1, 1, 102, 1, 1, 1, 1, 0), ref::copt_ops_conv_nhwc_1x1_s1x1_V2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layer);
    Layer layer(c.s, 1);
    std::vector<float> got = layer.Run(copt_ops_conv_nhwc);
    EXPECT_TRUE(Same(got, layer.Run(c.reference)));
    EXPECT_TRUE(Near(got, layer.Reference()));
  }
}

// The kernels that cap an open bound at 1e8 and those that leave the top open, on sums near
// 1e9 with the activation on and no bound.
TEST(copt_ops_conv_nhwc, OpenBoundCapOnlyWhereTheKernelHasIt) {
  struct Case {
    const char* name;
    Kernel kernel;
    Shape s;
    bool capped;
  } cases[] = {
      {"1x1_V8_1", copt_ops_conv_nhwc_1x1_s1x1_packed_V8_1, Conv(4, 4, 4, 8, 1, 1, 1, 1, 0), true},
      {"3x3_s2x2_ch3", copt_ops_conv_nhwc_3x3_s2x2_ch3_packed_V4, Conv(3, 8, 8, 4, 3, 3, 2, 2, 1),
       true},
      {"5x5_s2x2_ch3", copt_ops_conv_nhwc_5x5_s2x2_ch3_packed_V4, Conv(3, 8, 8, 4, 5, 5, 2, 2, 2),
       true},
      {"1x1_V8_0", copt_ops_conv_nhwc_1x1_s1x1_packed_V8_0, Conv(4, 17, 20, 8, 1, 1, 1, 1, 0),
       false},
      {"1x1_V2", copt_ops_conv_nhwc_1x1_s1x1_V2, Conv(4, 4, 4, 8, 1, 1, 1, 1, 0), false},
      {"1x1_packed", copt_ops_conv_nhwc_1x1_s1x1_packed, Conv(4, 4, 4, 8, 1, 1, 1, 1, 0), false},
      {"common_V4", copt_ops_conv_nhwc_common_V4, Conv(4, 4, 4, 4, 3, 3, 1, 1, 1), false},
      {"3x3_V8", copt_ops_conv_nhwc_3x3_s1x1_packed_V8, Conv(4, 4, 4, 8, 3, 3, 1, 1, 1), false},
      {"packed_V8", copt_ops_conv_nhwc_packed_V8, Conv(4, 4, 4, 8, 3, 3, 1, 1, 1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Layer layer(c.s, 1);
    float* x = f32(layer.in(), 2, 0);
    for (uint32_t i = 0; i < element_count(layer.in()); ++i) x[i] = 1.0e5f;
    float* w = f32(layer.weights(), 2, 0);
    for (uint32_t i = 0; i < element_count(layer.weights()); ++i) w[i] = 1.0e4f;
    for (const Act& a : {Act{1, -1.0f}, Act{0, -1.0f}}) {
      std::vector<float> y = layer.Run(c.kernel, a.enabled, a.bound);
      const float top = *std::max_element(y.begin(), y.end());
      if (c.capped && a.enabled)
        EXPECT_EQ(top, 1.0e8f);
      else
        EXPECT_GT(top, 1.0e8f);
      EXPECT_TRUE(Same(y, layer.Run(c.kernel, a.enabled, a.bound)));
    }
  }
}

}  // namespace
