// concat_test.cpp: float concatenation along channels (NHWC tasks for up to four inputs, the
// single-thread path for more, NCHW image by image), split into slices along each axis, and
// reshape in layout-2 order.
#include <gtest/gtest.h>

#include "impl_copt/copt_kernels.h"
#include "tests/impl_copt/ops_util.h"

namespace {

using opstest::kNchw;
using opstest::kNhwc;
using opstest::kSentinel;
using opstest::Net;
using opstest::Same;
using opstest::Values;

// Each output pixel of an NHWC concat is its input pixels one after the other.
std::vector<float> ConcatPixels(const std::vector<std::vector<float>>& xs,
                                const std::vector<int>& cs, int pixels) {
  // Input i supplies cs[i] consecutive floats per pixel. With channels 2, 3, 1, pixel 1 takes
  // floats 2 and 3 of the first input, 3 to 5 of the second and 1 of the third.
  std::vector<float> out;
  for (int p = 0; p < pixels; ++p)
    for (size_t i = 0; i < xs.size(); ++i)
      out.insert(out.end(), xs[i].begin() + p * cs[i], xs[i].begin() + (p + 1) * cs[i]);
  return out;
}

TEST(copt_ops_concat_nhwc, TaskAndSingleThreadPathsGiveThePixelConcatenation) {
  // The sets cover three inputs, a lone input that is a plain copy, the full four, and five, which
  // is one too many for the task path. Their totals are 6, 4, 17 and 9 channels.
  const std::vector<std::vector<int>> channel_sets = {
      {2, 3, 1}, {4}, {5, 8, 1, 3}, {1, 2, 3, 1, 2}};
  for (const auto& cs : channel_sets)
    for (int threads : {1, 4}) {
      SCOPED_TRACE(testing::Message() << cs.size() << " inputs, " << threads << " threads");
      // Channels are innermost in NHWC, so images, rows and columns collapse into one run of 2 * 3
      // * 5 = 30 pixels.
      const int n = 2, h = 3, w = 5, pixels = n * h * w;
      int total = 0;
      std::vector<std::vector<float>> xs;
      Net net(threads);
      tensor_list ins;
      for (size_t i = 0; i < cs.size(); ++i) {
        xs.push_back(opstest::Random(pixels * cs[i], kaztest::Seed() + i));
        ins.push_back(net.Tensor(n, cs[i], h, w, xs.back(), kNhwc));
        total += cs[i];
      }
      _vtensor_* out = net.Output(n, total, h, w, kNhwc);
      ASSERT_EQ(copt_ops_concat_nhwc("cat", net.get(), &ins, out), 0);
      EXPECT_TRUE(Same(Values(out, kNhwc), ConcatPixels(xs, cs, pixels)));
    }
}

TEST(copt_ops_concat_nchw, ChannelsFollowEachOtherInEveryImage) {
  Net net;
  _vtensor_* a = net.Tensor(2, 1, 1, 2, {1, 2, 3, 4}, kNchw);
  _vtensor_* b = net.Tensor(2, 2, 1, 2, {10, 20, 30, 40, 50, 60, 70, 80}, kNchw);
  tensor_list ins = {a, b};
  _vtensor_* out = net.Output(2, 3, 1, 2, kNchw);
  ASSERT_EQ(copt_ops_concat_nchw("cat", net.get(), &ins, out), 0);
  // Image 0 is complete, 1 2 from a and 10 to 40 from b, before image 1 begins with 3 4. Appending
  // b whole after a would put 3 4 third.
  EXPECT_TRUE(Same(Values(out, kNchw), {1, 2, 10, 20, 30, 40, 3, 4, 50, 60, 70, 80}));
}

TEST(copt_ops_concat, RefusesChannelsThatDoNotAddUpOrSizesThatDiffer) {
  Net net;
  _vtensor_* a = net.Tensor(1, 2, 2, 2, opstest::Iota(8), kNhwc);
  _vtensor_* b = net.Tensor(1, 3, 2, 2, opstest::Iota(12), kNhwc);
  _vtensor_* small = net.Tensor(1, 1, 1, 2, opstest::Iota(2), kNhwc);
  tensor_list ins = {a, b};
  // The inputs carry 2 + 3 = 5 channels, one more than this output holds.
  _vtensor_* four = net.Output(1, 4, 2, 2, kNhwc);
  EXPECT_EQ(copt_ops_concat_nhwc("cat", net.get(), &ins, four), ZNRT_E_INVALID_ARG);
  EXPECT_EQ(copt_ops_concat_nchw("cat", net.get(), &ins, four), ZNRT_E_INVALID_ARG);
  tensor_list mixed = {a, small};
  // 2 + 1 channels do add up to 3 here, so the refusal comes from the 1 x 2 image against 2 x 2.
  _vtensor_* three = net.Output(1, 3, 2, 2, kNhwc);
  EXPECT_EQ(copt_ops_concat_nhwc("cat", net.get(), &mixed, three), ZNRT_E_INVALID_ARG);
  // All 12 values are still sentinels: sizes are checked before the first input is copied.
  EXPECT_TRUE(Same(Values(three, kNhwc), std::vector<float>(12, kSentinel)));
}

TEST(copt_ops_tensorflow_split, ChannelSlicesInListOrder) {
  // 1 x 6 x 2 x 2 into 2 and 4 channels: channels 0-1, then 2-5.
  const std::vector<float> x = opstest::Iota(24);
  {
    Net net;
    _vtensor_* in = net.Tensor(1, 6, 2, 2, x, kNchw);
    tensor_list outs = {net.Output(1, 2, 2, 2, kNchw), net.Output(1, 4, 2, 2, kNchw)};
    ASSERT_EQ(copt_ops_tensorflow_split_nchw("split", net.get(), in, &outs, 1), 0);
    // A channel is 2 x 2 = 4 floats, so the first slice is floats 0 to 7 and the second the
    // remaining 16.
    EXPECT_TRUE(Same(Values(outs[0], kNchw), std::vector<float>(x.begin(), x.begin() + 8)));
    EXPECT_TRUE(Same(Values(outs[1], kNchw), std::vector<float>(x.begin() + 8, x.end())));
  }
  {
    Net net;
    _vtensor_* in = net.Tensor(1, 6, 2, 2, x, kNchw);  // converted to layout 2 by the kernel
    tensor_list outs = {net.Output(1, 2, 2, 2, kNhwc), net.Output(1, 4, 2, 2, kNhwc)};
    ASSERT_EQ(copt_ops_tensorflow_split_nhwc("split", net.get(), in, &outs, 1), 0);
    // Reading the NHWC slices back in layout 1 allows the same expected values as above.
    EXPECT_TRUE(Same(Values(outs[0], kNchw), std::vector<float>(x.begin(), x.begin() + 8)));
    EXPECT_TRUE(Same(Values(outs[1], kNchw), std::vector<float>(x.begin() + 8, x.end())));
  }
}

TEST(copt_ops_tensorflow_split, RowAndBatchSlices) {
  Net net;
  const std::vector<float> x = opstest::Iota(2 * 1 * 3 * 2);  // n 2, c 1, h 3, w 2
  _vtensor_* in = net.Tensor(2, 1, 3, 2, x, kNchw);
  tensor_list rows = {net.Output(2, 1, 1, 2, kNchw), net.Output(2, 1, 2, 2, kNchw)};
  ASSERT_EQ(copt_ops_tensorflow_split_nchw("split", net.get(), in, &rows, 2), 0);
  // Axis 2 cuts every image: row 0 is 1 2 in image 0 and 7 8 in image 1. The second slice then
  // takes rows 1 and 2 of each.
  EXPECT_TRUE(Same(Values(rows[0], kNchw), {1, 2, 7, 8}));
  EXPECT_TRUE(Same(Values(rows[1], kNchw), {3, 4, 5, 6, 9, 10, 11, 12}));
  tensor_list images = {net.Output(1, 1, 3, 2, kNhwc), net.Output(1, 1, 3, 2, kNhwc)};
  ASSERT_EQ(copt_ops_tensorflow_split_nhwc("split", net.get(), in, &images, 0), 0);
  // Axis 0 hands out whole images, so the second output is the input's last six values.
  EXPECT_TRUE(Same(Values(images[1], kNchw), {7, 8, 9, 10, 11, 12}));
}

TEST(copt_ops_tensorflow_split, RefusesABadAxisOrSlicesPastTheInput) {
  Net net;
  _vtensor_* in = net.Tensor(1, 4, 1, 1, opstest::Iota(4), kNchw);
  // 2 + 3 channels would run one past the input's 4.
  tensor_list outs = {net.Output(1, 2, 1, 1, kNchw), net.Output(1, 3, 1, 1, kNchw)};
  EXPECT_EQ(copt_ops_tensorflow_split_nchw("split", net.get(), in, &outs, 1), ZNRT_E_INVALID_ARG);
  // The axes are 0 to 3, so 4 and -1 both fall outside.
  EXPECT_EQ(copt_ops_tensorflow_split_nchw("split", net.get(), in, &outs, 4), ZNRT_E_INVALID_ARG);
  EXPECT_EQ(copt_ops_tensorflow_split_nhwc("split", net.get(), in, &outs, -1), ZNRT_E_INVALID_ARG);
  // The first slice would have fitted by itself, yet it is unwritten: the request is judged as a
  // whole before copying starts.
  EXPECT_TRUE(Same(Values(outs[0], kNchw), {kSentinel, kSentinel}));
}

// Both backends copy in layout-2 order: an NCHW input is reordered first.
TEST(copt_ops_reshape, CopiesInLayoutTwoOrderOnBothBackends) {
  for (int backend = 0; backend < 2; ++backend) {
    Net net;
    _vtensor_* in = net.Tensor(1, 2, 1, 2, {1, 2, 3, 4}, kNchw);  // pixels (1, 3), (2, 4)
    _vtensor_* out = net.Output(1, 4, 1, 1, kNchw);
    const int32_t st = backend == 0 ? copt_ops_reshape_nchw("r", net.get(), in, out)
                                    : copt_ops_reshape_nhwc("r", net.get(), in, out);
    EXPECT_EQ(st, 0);
    // The output is a single pixel of four channels, so its order is the copy order. Copying the
    // NCHW memory as it lies would give 1, 2, 3, 4.
    EXPECT_TRUE(Same(Values(out, kNhwc), {1, 3, 2, 4}));
  }
  Net net;
  _vtensor_* in = net.Tensor(1, 1, 1, 2, {1, 2}, kNhwc);
  // Four elements cannot be filled from two, and a reshape must keep the element count.
  _vtensor_* big = net.Output(1, 4, 1, 1, kNhwc);
  EXPECT_EQ(copt_ops_reshape_nhwc("r", net.get(), in, big), ZNRT_E_INVALID_ARG);
}

}  // namespace
