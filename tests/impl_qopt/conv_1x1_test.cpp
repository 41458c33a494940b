// conv_1x1_test.cpp: the 8-bit 1x1 convolutions against their references, the generic kernel
// and themselves on four threads: input channels 1, 3, 4, 8, 9, 17, output channels around the
// 4- and 8-channel blocks, pixel counts that leave single pixels, strides, batches, fused ReLU.
#include <gtest/gtest.h>

#include "tests/impl_qopt/conv_test_util.h"
#include "tests/util/test_data.h"

namespace {

using convtest::Case;
using convtest::CheckKernel;

Case Pw(int H, int W, int C, int OC, int s = 1) {
  Case c{H, W, C, OC, 1, 1};
  c.sh = c.sw = s;
  return c;
}

TEST(qopt_ops_conv_nhwc_1x1_s1x1_common, ChannelsStridesAndBias) {
  Case shapes[] = {Pw(5, 7, 1, 6),  Pw(7, 5, 3, 7),    Pw(4, 4, 9, 9),   Pw(3, 5, 17, 3),
                   Pw(9, 7, 8, 64), Pw(7, 9, 4, 5, 2), Pw(6, 6, 3, 8, 3)};
  Case unbiased = Pw(5, 5, 17, 12);
  unbiased.bias = false;
  Case mixed = Pw(7, 8, 9, 6);
  mixed.sh = 2;  // stride 2 down, 1 across
  Case batch = Pw(4, 3, 9, 6);
  batch.n = 2;
  uint32_t seed = kaztest::Seed() + 1000;
  for (const Case& c : shapes)
    CheckKernel(QOPT_CONV_ID_qopt_ops_conv_nhwc_1x1_s1x1_common, c, ++seed);
  for (const Case& c : {unbiased, mixed, batch})
    CheckKernel(QOPT_CONV_ID_qopt_ops_conv_nhwc_1x1_s1x1_common, c, ++seed);
}

TEST(qopt_ops_conv_nhwc_1x1_s1x1_packed_n8_c4_w4_0, AgainstReferenceAndGeneric) {
  Case shapes[] = {Pw(4, 5, 4, 8), Pw(7, 4, 8, 16), Pw(1, 8, 16, 24), Pw(6, 6, 36, 8),
                   Pw(2, 2, 4, 8)};
  Case batch = Pw(3, 4, 8, 16);
  batch.n = 2;
  uint32_t seed = kaztest::Seed() + 1100;
  for (const Case& c : shapes)
    CheckKernel(QOPT_CONV_ID_qopt_ops_conv_nhwc_1x1_s1x1_packed_n8_c4_w4_0, c, ++seed);
  CheckKernel(QOPT_CONV_ID_qopt_ops_conv_nhwc_1x1_s1x1_packed_n8_c4_w4_0, batch, ++seed);
}

TEST(qopt_ops_conv_nhwc_1x1_s1x1_packed_n4, GroupsAndSinglePixels) {
  // 15 and 10 pixels: groups of 4, then single pixels in every task.
  Case shapes[] = {Pw(5, 3, 1, 4), Pw(5, 2, 3, 12), Pw(3, 3, 9, 20), Pw(4, 4, 17, 4),
                   Pw(7, 9, 8, 12)};
  Case batch = Pw(3, 3, 5, 8);
  batch.n = 2;
  uint32_t seed = kaztest::Seed() + 1200;
  for (const Case& c : shapes)
    CheckKernel(QOPT_CONV_ID_qopt_ops_conv_nhwc_1x1_s1x1_packed_n4, c, ++seed);
  CheckKernel(QOPT_CONV_ID_qopt_ops_conv_nhwc_1x1_s1x1_packed_n4, batch, ++seed);
}

TEST(qopt_ops_conv_nhwc_1x1_s1x1_packed_n4, NarrowInputsIntoWideOutputs) {
  // Few input channels, even and odd, into many output channels (the widening layers of the
  // landmark network), and wide inputs over an odd pixel count; the pairs of input channels
  // and the zero past an odd count off Arm.
  Case shapes[] = {Pw(6, 7, 6, 36), Pw(5, 5, 15, 96), Pw(3, 7, 14, 20), Pw(7, 7, 48, 48),
                   Pw(3, 3, 2, 4)};
  uint32_t seed = kaztest::Seed() + 1250;
  for (const Case& c : shapes)
    CheckKernel(QOPT_CONV_ID_qopt_ops_conv_nhwc_1x1_s1x1_packed_n4, c, ++seed);
}

TEST(qopt_ops_conv_nhwc_1x1_s2x2_packed_n4_w4_ch3, AgainstReferenceAndGeneric) {
  Case shapes[] = {Pw(9, 7, 3, 4, 2), Pw(8, 16, 3, 36, 2), Pw(1, 8, 3, 12, 2)};
  Case batch = Pw(5, 8, 3, 8, 2);
  batch.n = 2;
  uint32_t seed = kaztest::Seed() + 1300;
  for (const Case& c : shapes)
    CheckKernel(QOPT_CONV_ID_qopt_ops_conv_nhwc_1x1_s2x2_packed_n4_w4_ch3, c, ++seed);
  CheckKernel(QOPT_CONV_ID_qopt_ops_conv_nhwc_1x1_s2x2_packed_n4_w4_ch3, batch, ++seed);
}

// Nothing selects the second 8-channel form; it is held to the same results, pixel counts that
// are not multiples of 4 and enough channel blocks to split included.
TEST(qopt_ops_conv_nhwc_1x1_s1x1_packed_n8_c4_w4_1, AgainstReferenceAndGeneric) {
  Case shapes[] = {Pw(4, 5, 4, 8), Pw(3, 5, 8, 16), Pw(2, 3, 4, 256)};
  uint32_t seed = kaztest::Seed() + 1400;
  for (const Case& c : shapes)
    CheckKernel(QOPT_CONV_ID_qopt_ops_conv_nhwc_1x1_s1x1_packed_n8_c4_w4_1, c, ++seed);
}

TEST(qopt_ops_conv_nhwc_1x1, FusedActivationOnThePackedKernels) {
  const convtest::Fuse same{convtest::kOutZp, 0.5f}, other{3, 0.8f};
  uint32_t seed = kaztest::Seed() + 1500;
  for (const convtest::Fuse* f : {&same, &other}) {
    CheckKernel(QOPT_CONV_ID_qopt_ops_conv_nhwc_1x1_s1x1_packed_n8_c4_w4_0, Pw(4, 6, 8, 16), ++seed,
                f);
    CheckKernel(QOPT_CONV_ID_qopt_ops_conv_nhwc_1x1_s1x1_packed_n4, Pw(5, 3, 9, 12), ++seed, f);
    // The common kernel applies none: the record changes nothing.
    CheckKernel(QOPT_CONV_ID_qopt_ops_conv_nhwc_1x1_s1x1_common, Pw(5, 3, 9, 6), ++seed, f);
  }
}

// Task splits: pixel groups for the 8-channel kernel, pixels for the 4-channel one, output
// channels for the common one; with too little work one task on the calling thread.
TEST(qopt_ops_conv_nhwc_1x1, TaskSplits) {
  struct Row {
    qopt_conv_id id;
    Case c;
    int threads;
    size_t workers;
  } rows[] = {
      {QOPT_CONV_ID_qopt_ops_conv_nhwc_1x1_s1x1_packed_n8_c4_w4_0, Pw(2, 4, 4, 8), 4, 0},  // G 2
      {QOPT_CONV_ID_qopt_ops_conv_nhwc_1x1_s1x1_packed_n8_c4_w4_0, Pw(4, 4, 4, 8), 4, 3},
      {QOPT_CONV_ID_qopt_ops_conv_nhwc_1x1_s1x1_packed_n4, Pw(1, 3, 4, 4), 4, 0},  // 3 pixels
      {QOPT_CONV_ID_qopt_ops_conv_nhwc_1x1_s1x1_packed_n4, Pw(2, 5, 4, 4), 2, 1},
      {QOPT_CONV_ID_qopt_ops_conv_nhwc_1x1_s1x1_common, Pw(3, 3, 5, 6), 4, 0},  // 6 / 4 < 8
      {QOPT_CONV_ID_qopt_ops_conv_nhwc_1x1_s1x1_common, Pw(3, 3, 5, 64), 4, 3},
  };
  for (const Row& r : rows) {
    convtest::QoptNet net(r.threads);
    convtest::Layer layer(net.net(), r.c, 11);
    ASSERT_EQ(qopt_conv_entry_of(r.id).fn("pw", net.net(), layer.in, layer.out, layer.w, layer.b,
                                          &layer.param),
              0);
    EXPECT_EQ(net.workers(), r.workers) << qopt_conv_entry_of(r.id).name << " " << r.c.Label();
  }
}

}  // namespace
