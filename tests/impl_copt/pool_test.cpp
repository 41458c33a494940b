// pool_test.cpp: float max pooling (the "pool5" shape over channel counts around the 16-, 8- and
// 4-lane blocks, padded and empty windows, ties and positions, the NCHW row bands and vector
// columns against the plain rule), the average-pooling entries, and unpooling by positions.
#include <gtest/gtest.h>

#include "impl_copt/copt_kernels.h"
#include "impl_copt/copt_ops_internal.h"
#include "impl_copt/ref/copt_ops_ref.h"
#include "tests/impl_copt/ops_util.h"

namespace {

using opstest::kNchw;
using opstest::kNhwc;
using opstest::kSentinel;
using opstest::Net;
using opstest::Same;
using opstest::Values;

constexpr float kLowest = -3.4028235e38f;

pool_param Pool(int k, int s, int pad) { return {k, k, s, s, pad, pad, {0, 0}}; }

// The landmark network's pool5: 8 x 8 to 4 x 4, window 2, stride 2, no padding; one thread
// against four, and against the scalar reference.
TEST(copt_ops_maxpooling_nhwc_no_indics, Pool5ShapeForEveryChannelBlock) {
  const pool_param p = Pool(2, 2, 0);
  for (int nc : {1, 3, 4, 5, 8, 9, 12, 16, 17, 31, 38, 64}) {
    SCOPED_TRACE(testing::Message() << "channels " << nc);
    const std::vector<float> x = opstest::Random(nc * 64, kaztest::Seed() + nc);
    std::vector<float> want(nc * 16);
    for (int oy = 0; oy < 4; ++oy)
      for (int ox = 0; ox < 4; ++ox)
        for (int c = 0; c < nc; ++c) {
          float m = kLowest;
          for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx)
              m = std::max(m, x[((oy * 2 + dy) * 8 + ox * 2 + dx) * nc + c]);
          want[(oy * 4 + ox) * nc + c] = m;
        }
    for (int threads : {1, 4}) {
      Net net(threads);
      _vtensor_* in = net.Tensor(1, nc, 8, 8, x, kNhwc);
      _vtensor_* out = net.Output(1, nc, 4, 4, kNhwc);
      ASSERT_EQ(copt_ops_maxpooling_nhwc("pool5", net.get(), in, out, nullptr, &p), 0);
      EXPECT_TRUE(Same(Values(out, kNhwc), want)) << threads << " threads";
      _vtensor_* r = net.Output(1, nc, 4, 4, kNhwc);
      ASSERT_EQ(ref::copt_ops_maxpooling_nhwc_no_indics("pool5", net.get(), in, r, &p), 0);
      EXPECT_TRUE(Same(Values(r, kNhwc), want));
    }
  }
}

TEST(copt_ops_maxpooling_nhwc_no_indics, OddShapesPadsAndStridesEqualReference) {
  struct Case {
    int c, ih, iw, oh, ow, k, s, pad;
  };
  const Case cases[] = {
      {7, 9, 11, 5, 6, 3, 2, 1}, {20, 5, 5, 5, 5, 3, 1, 1}, {4, 7, 7, 3, 3, 3, 3, 1},
      {33, 6, 9, 2, 3, 3, 3, 0}, {9, 4, 4, 2, 2, 5, 3, 2},  {3, 6, 6, 8, 8, 3, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.c << "x" << c.ih << "x" << c.iw << " k" << c.k << " s"
                                    << c.s << " pad " << c.pad);
    const pool_param p = Pool(c.k, c.s, c.pad);
    const std::vector<float> x = opstest::Random(2 * c.c * c.ih * c.iw, kaztest::Seed() + c.c);
    std::vector<float> got[2], want;
    for (int run = 0; run < 3; ++run) {
      Net net(run == 2 ? 4 : 1);
      _vtensor_* in = net.Tensor(2, c.c, c.ih, c.iw, x, kNhwc);  // two images: both pooled
      _vtensor_* out = net.Output(2, c.c, c.oh, c.ow, kNhwc);
      if (run == 0) {
        ASSERT_EQ(ref::copt_ops_maxpooling_nhwc_no_indics("p", net.get(), in, out, &p), 0);
        want = Values(out, kNhwc);
      } else {
        ASSERT_EQ(copt_ops_maxpooling_nhwc_no_indics("p", net.get(), in, out, &p), 0);
        got[run - 1] = Values(out, kNhwc);
      }
    }
    EXPECT_TRUE(Same(got[0], want));
    EXPECT_TRUE(Same(got[1], want));
  }
}

// Input 2 x 2 padded by 1 with a 1 x 1 window: the border windows hold no input value.
TEST(copt_ops_maxpooling, WindowsPartlyOrWhollyOutsideTheInput) {
  for (uint32_t layout : {kNchw, kNhwc}) {
    Net net;
    _vtensor_* in = net.Tensor(1, 1, 2, 2, {-5.0f, -6.0f, -7.0f, -8.0f}, layout);
    const pool_param one = Pool(1, 1, 1);
    _vtensor_* out = net.Output(1, 1, 4, 4, layout);
    auto run = layout == kNchw ? copt_ops_maxpooling_nchw : copt_ops_maxpooling_nhwc;
    ASSERT_EQ(run("p", net.get(), in, out, nullptr, &one), 0);
    const float L = kLowest;
    EXPECT_TRUE(Same(Values(out, layout), {L, L, L, L, L, -5, -6, L, L, -7, -8, L, L, L, L, L}));
    // A 3 x 3 window at the corner with pad 1 sees the whole (negative) input.
    const pool_param three = Pool(3, 2, 1);
    _vtensor_* corner = net.Output(1, 1, 1, 1, layout);
    ASSERT_EQ(run("p", net.get(), in, corner, nullptr, &three), 0);
    EXPECT_TRUE(Same(Values(corner, layout), {-5.0f}));
  }
}

// Ties go to the first value in row-major order; positions are plane positions in layout 1 and
// (h * W + w) * C + c in layout 2.
TEST(copt_ops_maxpooling, PositionsNameTheFirstOfEqualMaxima) {
  const pool_param p = Pool(2, 2, 0);
  {
    Net net;
    _vtensor_* in = net.Tensor(1, 1, 2, 4, {1, 3, 2, 2, 3, 0, 2, 2}, kNchw);
    _vtensor_* out = net.Output(1, 1, 1, 2, kNchw);
    _vtensor_* idx = net.Output(1, 1, 1, 2, kNchw);
    ASSERT_EQ(copt_ops_maxpooling_nchw("p", net.get(), in, out, idx, &p), 0);
    EXPECT_TRUE(Same(Values(out, kNchw), {3, 2}));
    EXPECT_TRUE(Same(Values(idx, kNchw), {1, 2}));
  }
  {
    Net net;
    // Two channels of a 2 x 2 image, negative values: channel 1's maximum is -1 at (1, 0).
    _vtensor_* in = net.Tensor(1, 2, 2, 2, {-4, -9, -3, -8, -3, -1, -5, -1}, kNhwc);
    _vtensor_* out = net.Output(1, 2, 1, 1, kNhwc);
    _vtensor_* idx = net.Output(1, 2, 1, 1, kNhwc);
    set_out_quant(out, 7, -1.0f, 1.0f, 0.5f);
    ASSERT_EQ(copt_ops_maxpooling_nhwc("p", net.get(), in, out, idx, &p), 0);
    EXPECT_TRUE(Same(Values(out, kNhwc), {-3, -1}));
    EXPECT_EQ(idx->layout, static_cast<uint32_t>(ZNRT_LAYOUT_INDEX_NHWC));
    const float* pos = f32(idx, ZNRT_LAYOUT_INDEX_NHWC, 0);
    EXPECT_EQ(pos[0], 2.0f);  // pixel 1, channel 0 (ahead of the equal -3 at pixel 2)
    EXPECT_EQ(pos[1], 5.0f);  // pixel 2, channel 1 (ahead of the equal -1 at pixel 3)
    EXPECT_EQ(idx->index_flag, 1);
    EXPECT_EQ(idx->index_c, 2);
    EXPECT_EQ(idx->index_h, 2);
    EXPECT_EQ(idx->index_w, 2);
    EXPECT_EQ(out->zero_point, 7);  // the pending quantisation was committed
  }
}

// Row bands and four-column vector groups (output wider than 32) against the plain rule,
// including a geometry whose bands would reach below the input.
TEST(copt_ops_maxpooling_nchw_no_indics, BandsAndVectorColumnsEqualReference) {
  struct Case {
    int ih, iw, oh, ow, k, s, pad;
  };
  const Case cases[] = {
      {12, 40, 12, 40, 3, 1, 1}, {11, 37, 9, 35, 3, 1, 0}, {13, 70, 6, 34, 3, 2, 0},
      {12, 68, 6, 34, 3, 2, 1},  {9, 33, 9, 33, 2, 1, 0},  {10, 45, 10, 45, 5, 1, 2},
      {8, 30, 8, 30, 3, 1, 1},   {6, 36, 10, 38, 3, 1, 1}, {16, 73, 8, 36, 2, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ih << "x" << c.iw << " -> " << c.oh << "x" << c.ow << " k"
                                    << c.k << " s" << c.s << " pad " << c.pad);
    const pool_param p = Pool(c.k, c.s, c.pad);
    const std::vector<float> x = opstest::Random(3 * c.ih * c.iw, kaztest::Seed() + c.iw);
    std::vector<float> got, want;
    for (int pass = 0; pass < 2; ++pass) {
      Net net;
      _vtensor_* in = net.Tensor(1, 3, c.ih, c.iw, x, kNchw);
      _vtensor_* out = net.Output(1, 3, c.oh, c.ow, kNchw);
      const int32_t st = pass == 0
                             ? copt_ops_maxpooling_nchw_no_indics("p", net.get(), in, out, &p)
                             : ref::copt_ops_maxpooling_nchw_no_indics("p", net.get(), in, out, &p);
      ASSERT_EQ(st, 0);
      (pass == 0 ? got : want) = Values(out, kNchw);
    }
    EXPECT_TRUE(Same(got, want));
  }
}

TEST(copt_ops_maxpooling, RefusesTensorsThatDoNotMatch) {
  Net net;
  const pool_param p = Pool(2, 2, 0);
  _vtensor_* in = net.Tensor(1, 4, 4, 4, opstest::Iota(64), kNhwc);
  _vtensor_* fewer = net.Output(1, 2, 2, 2, kNhwc);  // fewer channels than the input
  EXPECT_EQ(copt_ops_maxpooling_nhwc("p", net.get(), in, fewer, nullptr, &p), ZNRT_E_INVALID_ARG);
  EXPECT_TRUE(Same(Values(fewer, kNhwc), std::vector<float>(8, kSentinel)));
  _vtensor_* out = net.Output(1, 4, 2, 2, kNhwc);
  _vtensor_* small = net.Output(1, 1, 1, 1, kNhwc);
  EXPECT_EQ(copt_ops_maxpooling_nhwc("p", net.get(), in, out, small, &p), ZNRT_E_INVALID_ARG);
  EXPECT_EQ(copt_ops_maxpooling_nchw("p", net.get(), in, fewer, nullptr, &p), ZNRT_E_INVALID_ARG);
}

TEST(copt_ops_avgpooling, CornerWindowDividesByTheValuesInside) {
  const pool_param p = Pool(3, 1, 1);
  for (uint32_t layout : {kNchw, kNhwc}) {
    Net net;
    _vtensor_* in = net.Tensor(1, 1, 3, 3, opstest::Iota(9), layout);
    _vtensor_* out = net.Output(1, 1, 3, 3, layout);
    auto run = layout == kNchw ? copt_ops_avgpooling_nchw : copt_ops_avgpooling_nhwc;
    ASSERT_EQ(run("avg", net.get(), in, out, &p), 0);
    const std::vector<float> v = Values(out, layout);
    EXPECT_FLOAT_EQ(v[0], (1 + 2 + 4 + 5) / 4.0f);
    EXPECT_FLOAT_EQ(v[4], 5.0f);
  }
}

// Pooling with positions, then unpooling through them: each maximum returns to its place and
// every other output value is 0.
TEST(copt_ops_upsampling_nchw, RestoresMaximaAtTheirPositions) {
  Net net;
  const pool_param p = Pool(2, 2, 0);
  _vtensor_* in = net.Tensor(2, 2, 4, 4, opstest::Random(64, kaztest::Seed()), kNchw);
  _vtensor_* pooled = net.Output(2, 2, 2, 2, kNchw);
  _vtensor_* idx = net.Output(2, 2, 2, 2, kNchw);
  ASSERT_EQ(copt_ops_maxpooling_nchw("p", net.get(), in, pooled, idx, &p), 0);
  _vtensor_* up = net.Output(2, 2, 4, 4, kNchw);
  ASSERT_EQ(copt_ops_upsampling_nchw("u", net.get(), pooled, up, idx), 0);
  const std::vector<float> x = Values(in, kNchw), u = Values(up, kNchw);
  const std::vector<float> m = Values(pooled, kNchw), pos = Values(idx, kNchw);
  std::vector<float> want(64, 0.0f);
  for (int q = 0; q < 4; ++q)
    for (int i = 0; i < 4; ++i) want[q * 16 + static_cast<int>(pos[q * 4 + i])] = m[q * 4 + i];
  EXPECT_TRUE(Same(u, want));
  for (int i = 0; i < 64; ++i)
    if (u[i] != 0.0f) {
      EXPECT_EQ(u[i], x[i]);
    }
  // The unregistered second entry makes the same call.
  _vtensor_* up2 = net.Output(2, 2, 4, 4, kNchw);
  ASSERT_EQ(copt_ops_upsampling_nhwc("u", net.get(), pooled, up2, idx), 0);
  EXPECT_TRUE(Same(Values(up2, kNchw), want));
}

TEST(copt_ops_upsampling_nchw, PositionsOutsideThePlaneAreSkippedAndReported) {
  Net net;
  _vtensor_* in = net.Tensor(1, 1, 1, 4, {1, 2, 3, 4}, kNchw);
  _vtensor_* idx = net.Tensor(1, 1, 1, 4, {0.0f, 4.0f, -1.0f, NAN}, kNchw);
  _vtensor_* out = net.Output(1, 1, 2, 2, kNchw);
  EXPECT_EQ(copt_ops_upsampling_nchw("u", net.get(), in, out, idx), ZNRT_E_INVALID_ARG);
  EXPECT_TRUE(Same(Values(out, kNchw), {1, 0, 0, 0}));
}

TEST(copt_pool, PreparePassWritesNothing) {
  Net net;
  const pool_param p = Pool(2, 2, 0);
  _vtensor_* in = net.Tensor(1, 1, 2, 2, {1, 2, 3, 4}, kNchw);
  _vtensor_* idx = net.Output(1, 1, 1, 1, kNchw);
  _vtensor_* out = net.Output(1, 1, 1, 1, kNchw);
  net->prepare_mode = 1;
  EXPECT_EQ(copt_ops_maxpooling_nchw("p", net.get(), in, out, nullptr, &p), 0);
  EXPECT_EQ(copt_ops_maxpooling_nchw("p", net.get(), in, out, idx, &p), 0);
  EXPECT_EQ(copt_ops_maxpooling_nhwc("p", net.get(), in, out, nullptr, &p), 0);
  EXPECT_EQ(copt_ops_maxpooling_nhwc("p", net.get(), in, out, idx, &p), 0);
  EXPECT_EQ(copt_ops_upsampling_nchw("u", net.get(), out, in, idx), 0);
  EXPECT_TRUE(Same(Values(out, kNchw), {kSentinel}));
  EXPECT_TRUE(Same(Values(in, kNchw), {1, 2, 3, 4}));
}

}  // namespace
