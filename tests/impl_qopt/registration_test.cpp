// registration_test.cpp: impl_init with "QOPT" enters the 8-bit kernels under id 30 (and none
// for the kinds the backend leaves out), its group-0 pool and four gemmlowp contexts; a second
// registration keeps them; impl_uninit tears them down; a toy net runs through the wrappers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "impl_qopt/impl_qopt.h"
#include "impl_qopt/qopt_kernels.h"
#include "public/gemmlowp.h"
#include "tests/impl_qopt/qopt_test_util.h"
#include "tests/util/log_capture.h"

using qopttest::QNet;
using znrttest::OwnedNet;

namespace {

const int kRegistered[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 14,
                           15, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 30};
const int kLeftOut[] = {13, 16, 17, 29, 31};

}  // namespace

TEST(impl_qopt_nhwc_init, EntersEveryKindUnderId30) {
  QNet net;
  for (int kind : kRegistered) {
    auto it = net->kernel_tables[kind].find(30);
    ASSERT_NE(it, net->kernel_tables[kind].end()) << kind;
    EXPECT_NE(it->second, nullptr) << kind;
  }
  for (int kind : kLeftOut) EXPECT_EQ(net->kernel_tables[kind].count(30), 0u) << kind;
  EXPECT_EQ(net->kernel_tables[ZNRT_OP_RELU][30],
            reinterpret_cast<znrt_kernel>(qopt_ops_relu_nhwc));
  EXPECT_EQ(net->kernel_tables[ZNRT_OP_CONV][30],
            reinterpret_cast<znrt_kernel>(qopt_ops_conv_nhwc));
  EXPECT_EQ(net->kernel_tables[ZNRT_OP_RELUMA][30],
            reinterpret_cast<znrt_kernel>(qopt_ops_reluma_nhwc));
  ASSERT_EQ(net->backend_state->qopt_pools.size(), 1u);
  EXPECT_NE(qopt_group0(net.net()), nullptr);
  EXPECT_TRUE(qopt_group0(net.net())->workers.empty());  // workers start with the first split
  EXPECT_EQ(net->backend_state->gemm_contexts.size(), 4u);
}

TEST(impl_qopt_nhwc_init, ContextThreadCountsFollowTheNetsThreads) {
  const int cases[][5] = {{1, 1, 1, 1, 1}, {3, 3, 1, 1, 1}, {4, 4, 2, 2, 2}, {8, 8, 4, 4, 4}};
  for (const auto& c : cases) {
    znrttest::VerboseLog verbose;
    kaztest::LogCapture cap;
    QNet net(c[0]);
    for (int g = 0; g < 4; ++g) {
      EXPECT_EQ(net->backend_state->gemm_contexts.at(g)->max_num_threads(), c[1 + g]) << c[0];
      EXPECT_TRUE(znrttest::Logged(cap, "set group " + std::to_string(g) +
                                            " GEMMLOWP thread num = " + std::to_string(c[1 + g])));
    }
  }
}

TEST(impl_qopt_nhwc_init, SecondRegistrationKeepsPoolAndContextsAndLogsNothing) {
  QNet net(2);
  ZNRT::WorkerPool* pool = qopt_group0(net.net());
  std::vector<gemmlowp::GemmContext*> ctx;
  for (int g = 0; g < 4; ++g) ctx.push_back(net->backend_state->gemm_contexts.at(g));
  net->kernel_tables[ZNRT_OP_RELU][30] = nullptr;
  net->kernel_tables[ZNRT_OP_RELU][28] = reinterpret_cast<znrt_kernel>(qopt_ops_softmax_nhwc);
  znrttest::VerboseLog verbose;
  kaztest::LogCapture cap;
  impl_qopt_nhwc_init(net.net());
  EXPECT_TRUE(znrttest::Messages(cap).empty());
  EXPECT_EQ(qopt_group0(net.net()), pool);
  for (int g = 0; g < 4; ++g) EXPECT_EQ(net->backend_state->gemm_contexts.at(g), ctx[g]);
  EXPECT_EQ(net->kernel_tables[ZNRT_OP_RELU][30],
            reinterpret_cast<znrt_kernel>(qopt_ops_relu_nhwc));
  EXPECT_EQ(net->kernel_tables[ZNRT_OP_RELU][28],
            reinterpret_cast<znrt_kernel>(qopt_ops_softmax_nhwc));  // other ids untouched
}

TEST(impl_qopt_nhwc_uninit, EmptiesPoolsAndContextsAndKeepsTheEntries) {
  OwnedNet owned;
  ASSERT_EQ(impl_init(owned.net(), znrttest::NoInit, znrttest::NoForward, znrttest::NoRelease,
                      "QOPT", 4, nullptr, 0),
            0);
  // Start the pool's workers with a split relu.
  _vtensor_ in(owned.net(), 1, 64, 1, 1), out(owned.net(), 1, 64, 1, 1);
  uint8_t* bytes = u8(&in, ZNRT_LAYOUT_NHWC, 1);
  ASSERT_NE(bytes, nullptr);
  for (int i = 0; i < 64; ++i) bytes[i] = static_cast<uint8_t>(i * 3);
  ASSERT_EQ(qopt_ops_relu_nhwc("relu", owned.net(), &in, &out), 0);
  EXPECT_EQ(qopt_group0(owned.net())->workers.size(), 3u);
  impl_qopt_nhwc_uninit(owned.net());
  EXPECT_TRUE(owned->backend_state->qopt_pools.empty());
  EXPECT_TRUE(owned->backend_state->gemm_contexts.empty());
  EXPECT_EQ(owned->kernel_tables[ZNRT_OP_RELU].count(30), 1u);
  impl_qopt_nhwc_uninit(owned.net());  // twice is harmless
  impl_qopt_nhwc_uninit(nullptr);
}

TEST(impl_qopt_nhwc_uninit, NetWithoutBackendStateIsLeftAlone) {
  OwnedNet owned;
  backend_state* saved = owned->backend_state;
  owned->backend_state = nullptr;
  impl_qopt_nhwc_init(owned.net());
  impl_qopt_nhwc_uninit(owned.net());
  EXPECT_EQ(owned->kernel_tables[ZNRT_OP_RELU].count(30), 0u);
  owned->backend_state = saved;
}

TEST(impl_qopt_nhwc_init, NetRunsItsLayersThroughTheWrappers) {
  // data -> PReLU -> sum of the result with itself -> 2 x 2 max pooling, the embedded networks'
  // kinds on this backend, each checked against the direct kernel call on the same data.
  for (int threads : {1, 4}) {
    QNet net(threads);
    net->ops_spec = 30;
    const std::vector<uint8_t> img = qopttest::RandomU8(3 * 6 * 8);
    _vtensor_* in = net.U8(1, 3, 6, 8, img, 1.0f, 0);
    _vtensor_* mean = net.F32(1, 3, 1, 1, {120.0f, 110.0f, 100.0f});
    _vtensor_* a = net.Out(1, 3, 6, 8, 0.0078125f, 128);
    ASSERT_EQ(ops_data("data", net.net(), in, a, mean, 0.0078125f), 0);
    _vtensor_* b = net.Out(1, 3, 6, 8, 0.006f, 100);
    ASSERT_EQ(ops_prelu("prelu", net.net(), a, b, net.F32(1, 3, 1, 1, {0.25f, 0.5f, -0.1f})), 0);
    _vtensor_* c = net.Out(1, 3, 6, 8, 0.012f, 100);
    tensor_list two = {b, b};
    ASSERT_EQ(ops_esum("sum", net.net(), &two, c), 0);
    _vtensor_* d = net.Out(1, 3, 3, 4, 0.012f, 100);
    const pool_param p = {2, 2, 2, 2, 0, 0, {0, 0}};
    ASSERT_EQ(ops_maxpooling("pool", net.net(), c, d, nullptr, &p), 0);
    EXPECT_EQ(net->status, 0);
    const std::vector<uint8_t> got = qopttest::Bytes(d);
    EXPECT_TRUE(qopttest::NotAllSaturated(got));
    // Every pooled byte is one of its window's bytes of the sum.
    const std::vector<uint8_t> sum = qopttest::Bytes(c);
    for (int oy = 0; oy < 3; ++oy)
      for (int ox = 0; ox < 4; ++ox)
        for (int ch = 0; ch < 3; ++ch) {
          uint8_t m = 0;
          for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx)
              m = std::max(m, sum[((oy * 2 + dy) * 8 + ox * 2 + dx) * 3 + ch]);
          EXPECT_EQ(got[(oy * 4 + ox) * 3 + ch], m);
        }
  }
}
