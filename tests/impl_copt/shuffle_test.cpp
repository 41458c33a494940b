// shuffle_test.cpp: float channel shuffle (the worked 6-channel case, the refusal and its
// message, a group count of 0), and the space/depth reorderings in NHWC with their NCHW stubs.
#include <gtest/gtest.h>

#include "impl_copt/copt_kernels.h"
#include "tests/impl_copt/ops_util.h"
#include "tests/util/log_capture.h"

namespace {

using opstest::kNchw;
using opstest::kNhwc;
using opstest::kSentinel;
using opstest::Net;
using opstest::Same;
using opstest::Values;

// The constant does not fit a positive int32_t; the cast gives the negative value that the kernels
// return as their status.
constexpr int32_t kInvalidGroup = static_cast<int32_t>(0xF0009003u);

// Six channels in two groups: output channels 0..5 take input channels 0, 3, 1, 4, 2, 5.
TEST(copt_ops_shufflechannel, SixChannelsInTwoGroups) {
  // With 2 groups of 3, output channel k takes input channel (k % 2) * 3 + k / 2: k = 3 gives 3 +
  // 1 = 4. The entries are floats so that they go straight into the expected values.
  const std::vector<float> order = {0, 3, 1, 4, 2, 5};
  {
    Net net;
    _vtensor_* in = net.Tensor(2, 6, 1, 2, opstest::Iota(24, 0.0f), kNchw);
    _vtensor_* out = net.Output(2, 6, 1, 2, kNchw);
    ASSERT_EQ(copt_ops_shufflechannel_nchw("shuffle", net.get(), in, out, 2), 0);
    std::vector<float> want;
    // A plane holds 2 floats and starts at (b * 6 + c) * 2, so input channel 3 of the second image
    // is 18, 19. Two images also check the step from one batch to the next.
    for (int b = 0; b < 2; ++b)
      for (float c : order) want.insert(want.end(), {(b * 6 + c) * 2, (b * 6 + c) * 2 + 1});
    EXPECT_TRUE(Same(Values(out, kNchw), want));
  }
  {
    Net net;
    _vtensor_* in = net.Tensor(1, 6, 1, 2, opstest::Iota(12, 0.0f), kNhwc);  // pixel p: 6p .. 6p+5
    _vtensor_* out = net.Output(1, 6, 1, 2, kNhwc);
    ASSERT_EQ(copt_ops_shufflechannel_nhwc("shuffle", net.get(), in, out, 2), 0);
    std::vector<float> want;
    // Here the channels move within each pixel: pixel 1, holding 6 .. 11, becomes 6, 9, 7, 10, 8,
    // 11.
    for (int p = 0; p < 2; ++p)
      for (float c : order) want.push_back(p * 6 + c);
    EXPECT_TRUE(Same(Values(out, kNhwc), want));
  }
}

TEST(copt_ops_shufflechannel, GroupsThatDoNotDivideTheChannelsFail) {
  struct Case {
    int group;
    const char* message;
  };
  // Group 4 gives 6 / 4 = 1 column, and 4 * 1 is not 6. Group 0 must be caught before the
  // division. Group -3 divides 6 without remainder, so a remainder test alone would let it pass;
  // for it, as for 0, the column count is reported as 0.
  const Case cases[] = {{4, "group_column = 1, group_row = 4, chs = 6"},
                        {0, "group_column = 0, group_row = 0, chs = 6"},
                        {-3, "group_column = 0, group_row = -3, chs = 6"}};
  for (const Case& c : cases)
    for (bool nhwc : {false, true}) {
      Net net;
      // Both kernels get NCHW tensors. With a single pixel the channel order in memory is the same
      // in either layout, so one set of expectations serves both.
      _vtensor_* in = net.Tensor(1, 6, 1, 1, opstest::Iota(6), kNchw);
      _vtensor_* out = net.Output(1, 6, 1, 1, kNchw);
      kaztest::LogCapture cap;
      const int32_t st = nhwc ? copt_ops_shufflechannel_nhwc("s", net.get(), in, out, c.group)
                              : copt_ops_shufflechannel_nchw("s", net.get(), in, out, c.group);
      EXPECT_EQ(st, kInvalidGroup) << c.group;
      EXPECT_TRUE(znrttest::Logged(cap, c.message)) << c.message;
      // The output still holds the fill value, so the refusal comes before the first write.
      EXPECT_TRUE(Same(Values(out, kNchw), std::vector<float>(6, kSentinel)));
      const std::vector<std::string> lines = cap.texts("LOG_ZNRT");
      ASSERT_FALSE(lines.empty());
      // Each kernel must name itself in the last line logged. The tag is matched as literal text,
      // number included, so a change to it in the kernel has to be repeated here.
      const std::string site = nhwc ? "[copt_shuffle|copt_ops_shufflechannel_nhwc|81]"
                                    : "[copt_shuffle|copt_ops_shufflechannel_nchw|33]";
      EXPECT_NE(lines.back().find(site), std::string::npos) << lines.back();
    }
}

TEST(copt_ops_shufflechannel, PreparePassNeitherChecksNorWrites) {
  Net net;
  _vtensor_* in = net.Tensor(1, 6, 1, 1, opstest::Iota(6), kNchw);
  _vtensor_* out = net.Output(1, 6, 1, 1, kNchw);
  // Group 4, refused in a normal pass, returns 0 here: in prepare mode the kernel leaves before
  // its group check.
  net->prepare_mode = 1;
  EXPECT_EQ(copt_ops_shufflechannel_nchw("s", net.get(), in, out, 4), 0);
  EXPECT_TRUE(Same(Values(out, kNchw), std::vector<float>(6, kSentinel)));
}

// A 1 x 1 x 2 x 2 image (1 2 / 3 4) becomes one pixel (1, 2, 3, 4), and back.
TEST(copt_ops_space2depth, BlockOfTwoAndBack) {
  Net net;
  const block_param b = {2};
  _vtensor_* img = net.Tensor(1, 1, 2, 2, {1, 2, 3, 4}, kNhwc);
  // The block's pixels become channels row by row: (0, 0), (0, 1), (1, 0), (1, 1). With one block
  // and one channel the memory order stays 1 2 3 4; the next test covers data that really moves.
  _vtensor_* px = net.Output(1, 4, 1, 1, kNhwc);
  ASSERT_EQ(copt_ops_space2depth_nhwc("s2d", net.get(), img, px, &b), 0);
  EXPECT_TRUE(Same(Values(px, kNhwc), {1, 2, 3, 4}));
  _vtensor_* back = net.Output(1, 1, 2, 2, kNhwc);
  ASSERT_EQ(copt_ops_depth2space_nhwc("d2s", net.get(), px, back, &b), 0);
  EXPECT_TRUE(Same(Values(back, kNhwc), {1, 2, 3, 4}));
}

// Several channels, blocks of 3, two images: the round trip returns the input.
TEST(copt_ops_space2depth, RoundTripWithChannelsAndBatches) {
  Net net;
  const block_param b = {3};
  const std::vector<float> x = opstest::Random(2 * 5 * 6 * 9, kaztest::Seed());
  _vtensor_* img = net.Tensor(2, 5, 6, 9, x, kNhwc);
  // 5 * 3 * 3 = 45 channels, 6 / 3 = 2 rows and 9 / 3 = 3 columns.
  _vtensor_* deep = net.Output(2, 45, 2, 3, kNhwc);
  ASSERT_EQ(copt_ops_space2depth_nhwc("s2d", net.get(), img, deep, &b), 0);
  // A round trip alone would accept any two orders that undo each other, so the last output pixel
  // is checked against the input directly. For i = 0, j = 1, c = 2 it compares d[11 * 45 + 7] =
  // d[502] with x[(9 * 9 + 7) * 5 + 2] = x[442].
  const std::vector<float> d = Values(deep, kNhwc);
  // Output (n 1, y 1, x 2) channel (i * 3 + j) * 5 + c from input (n 1, 3 + i, 6 + j, c).
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int c = 0; c < 5; ++c)
        EXPECT_EQ(d[((1 * 2 + 1) * 3 + 2) * 45 + (i * 3 + j) * 5 + c],
                  x[((1 * 6 + 3 + i) * 9 + 6 + j) * 5 + c]);
  _vtensor_* back = net.Output(2, 5, 6, 9, kNhwc);
  ASSERT_EQ(copt_ops_depth2space_nhwc("d2s", net.get(), deep, back, &b), 0);
  EXPECT_TRUE(Same(Values(back, kNhwc), x));
}

TEST(copt_ops_space2depth, RefusesBlocksThatDoNotFit) {
  Net net;
  _vtensor_* img = net.Tensor(1, 1, 3, 3, opstest::Iota(9), kNhwc);
  _vtensor_* px = net.Output(1, 4, 1, 1, kNhwc);
  // A side of 3 is no multiple of 2, and one pixel of 4 channels unfolds to 2 x 2, not 3 x 3. A
  // block of 0 must be refused before it is used as a divisor.
  const block_param two = {2}, zero = {0};
  EXPECT_EQ(copt_ops_space2depth_nhwc("s2d", net.get(), img, px, &two), ZNRT_E_INVALID_ARG);
  EXPECT_EQ(copt_ops_depth2space_nhwc("d2s", net.get(), px, img, &two), ZNRT_E_INVALID_ARG);
  EXPECT_EQ(copt_ops_space2depth_nhwc("s2d", net.get(), img, px, &zero), ZNRT_E_INVALID_ARG);
  // px is the output of the two space2depth calls and the input of the other, so it must still
  // hold its fill value.
  EXPECT_TRUE(Same(Values(px, kNhwc), std::vector<float>(4, kSentinel)));
}

// The NCHW forms are not implemented: a message, and a status that stops the net instead of a
// success over an unwritten output.
TEST(copt_ops_space2depth_nchw, StubsSayTheyAreNotImplemented) {
  Net net;
  const block_param b = {2};
  _vtensor_* img = net.Tensor(1, 1, 2, 2, {1, 2, 3, 4}, kNchw);
  _vtensor_* px = net.Output(1, 4, 1, 1, kNchw);
  const int32_t not_implemented = static_cast<int32_t>(0xF0000007u);
  kaztest::LogCapture cap;
  EXPECT_EQ(copt_ops_space2depth_nchw("s2d", net.get(), img, px, &b), not_implemented);
  EXPECT_EQ(copt_ops_depth2space_nchw("d2s", net.get(), px, img, &b), not_implemented);
  const std::vector<std::string> lines = cap.texts("LOG_ZNRT");
  // One line per call, in call order. The ASSERT protects the indexing that follows.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("Please implement function"), std::string::npos);
  EXPECT_NE(lines[0].find("[copt_space2depth|copt_ops_space2depth_nchw|11]"), std::string::npos);
  EXPECT_NE(lines[1].find("[copt_depth2space|copt_ops_depth2space_nchw|10]"), std::string::npos);
  // In the prepare pass the same stubs report success, so a net that contains them is stopped only
  // when it runs forward.
  net->prepare_mode = 1;
  EXPECT_EQ(copt_ops_space2depth_nchw("s2d", net.get(), img, px, &b), 0);
  EXPECT_EQ(copt_ops_depth2space_nchw("d2s", net.get(), px, img, &b), 0);
}

}  // namespace
