// net_test.cpp: the network context: creation, impl_init's filter rules and default backend,
// argument refusals, teardown with and without a memory pool, and network input and output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/znrt/znrt_test_util.h"
#include "znrt/libznrt.h"
#include "znrt/znrt_worker_pool.h"

using znrttest::Hex;
using znrttest::Logged;
using znrttest::NoForward;
using znrttest::NoInit;
using znrttest::NoRelease;
using znrttest::OwnedNet;

TEST(create_net, EmptyContext) {
  OwnedNet net;
  EXPECT_EQ(net->ops_spec, 0);
  EXPECT_EQ(net->nthread, 0);
  EXPECT_EQ(net->status, 0);
  EXPECT_EQ(net->layer_count, 0);
  EXPECT_EQ(net->pool, nullptr);
  EXPECT_STREQ(net->net_name, "");
  EXPECT_EQ(net->init_callback, nullptr);
  ASSERT_NE(net->backend_state, nullptr);
  EXPECT_EQ(net->backend_state->thread_groups, nullptr);
  EXPECT_TRUE(net->backend_state->qopt_pools.empty());
  ASSERT_NE(net->spare_tensor, nullptr);
  EXPECT_EQ(net->spare_tensor->owner, nullptr);
  for (const auto& table : net->kernel_tables) EXPECT_TRUE(table.empty());
}

TEST(impl_init, FilterTokensChooseBackendsAndDefault) {
  struct Case {
    const char* filter;
    int32_t result, ops_spec;
    bool stored, float_backend, qopt_backend;
  } cases[] = {
      {"QOPT|COPT", 0, 30, true, true, true},
      {"QOPT", 0, 30, true, false, true},
      {"COPT|QOPT", 0, 28, true, true, true},
      {"copt", 0, 27, true, true, false},
      {"COPT", 0, 28, true, true, false},
      {"|QOPT", 0, 30, true, false, true},
      {"QOPT|", 0, 30, true, false, true},
      {"QOPT||COPT", 0, 30, true, true, true},
      {"QOPTX|COPT", 0, 28, true, true, true},  // the first token is not supported
      {"qopt", ZNRT_E_INVALID_ARG, 0, false, false, false},
      {"", ZNRT_E_INVALID_ARG, 0, false, false, false},
      {"|||", ZNRT_E_INVALID_ARG, 0, false, false, false},
      {"OPT", ZNRT_E_INVALID_ARG, 0, true, false, false},  // supported token, no backend name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    OwnedNet net;
    EXPECT_EQ(impl_init(net.net(), NoInit, NoForward, NoRelease, c.filter, 1, nullptr, 0),
              c.result);
    EXPECT_EQ(net->ops_spec, c.ops_spec);
    EXPECT_EQ(net->init_callback != nullptr, c.stored);
    EXPECT_EQ(net->nthread, c.stored ? 1 : 0);
    EXPECT_EQ(net->backend_state->thread_groups != nullptr, c.float_backend);
    EXPECT_EQ(net->backend_state->qopt_pools.count(0) == 1, c.qopt_backend);
    EXPECT_EQ(group0(net.net()) != nullptr, c.float_backend);
  }
}

TEST(impl_init, RefusalLines) {
  kaztest::LogCapture cap;
  {
    OwnedNet net;
    impl_init(net.net(), NoInit, NoForward, NoRelease, "qopt", 1, nullptr, 0);
  }
  EXPECT_TRUE(
      Logged(cap, "filter qopt not support, Errorcode = 0xf0000003 support: QOPT|copt|COPT"));
  cap.clear();
  {
    OwnedNet net;
    impl_init(net.net(), NoInit, NoForward, NoRelease, "OPT", 1, nullptr, 0);
  }
  EXPECT_TRUE(Logged(cap, "default ops_spc not init Errorcode = 0xf0000003"));
}

TEST(impl_init, InfoLinesOfASuccessfulInit) {
  znrttest::VerboseLog verbose;
  kaztest::LogCapture cap;
  OwnedNet net;
  ASSERT_EQ(impl_init(net.net(), NoInit, NoForward, NoRelease, "QOPT|COPT", 1, nullptr, 0), 0);
  auto m = znrttest::Messages(cap);
  // The 8-bit registration adds one line per gemmlowp context it creates.
  ASSERT_EQ(m.size(), 8u);
  EXPECT_EQ(m[0], "Enter filter = QOPT|COPT, nthread = 1");
  EXPECT_EQ(m[1], "set COPT success");
  for (int g = 0; g < 4; ++g)
    EXPECT_EQ(m[2 + g], "set group " + std::to_string(g) + " GEMMLOWP thread num = 1");
  EXPECT_EQ(m[6], "set QOPT success");
  char leave[128];
  snprintf(leave, sizeof leave, "Leave Status = 0x0 Success ops_spec 30, workpad = %p",
           static_cast<void*>(net.net()));
  EXPECT_EQ(m[7], leave);
}

TEST(impl_init, ThreadCountIsAtLeastOne) {
  for (auto c :
       {std::make_pair(0, 1), std::make_pair(-3, 1), std::make_pair(1, 1), std::make_pair(4, 4)}) {
    OwnedNet net;
    impl_init(net.net(), NoInit, NoForward, NoRelease, "QOPT", c.first, nullptr, 0);
    EXPECT_EQ(net->nthread, c.second) << c.first;
  }
}

TEST(impl_init, NullNetOrCallbackStoresNothing) {
  kaztest::LogCapture cap;
  OwnedNet net;
  EXPECT_EQ(impl_init(nullptr, NoInit, NoForward, NoRelease, "QOPT", 1, nullptr, 0),
            ZNRT_E_NULL_ARG);
  EXPECT_EQ(impl_init(net.net(), nullptr, NoForward, NoRelease, "QOPT", 1, nullptr, 0),
            ZNRT_E_NULL_ARG);
  EXPECT_EQ(impl_init(net.net(), NoInit, nullptr, NoRelease, "QOPT", 1, nullptr, 0),
            ZNRT_E_NULL_ARG);
  EXPECT_EQ(impl_init(net.net(), NoInit, NoForward, nullptr, "QOPT", 1, nullptr, 0),
            ZNRT_E_NULL_ARG);
  EXPECT_EQ(net->init_callback, nullptr);
  EXPECT_EQ(net->nthread, 0);
  EXPECT_EQ(znrttest::Messages(cap).size(), 4u);
  EXPECT_TRUE(Logged(cap, "return error 0xf0000018 in moudle 0"));
}

TEST(run_init_callback, WithoutCallbackIsRefusedNotCalled) {
  OwnedNet net;
  EXPECT_EQ(run_init_callback(net.net()), ZNRT_E_NULL_ARG);
  EXPECT_EQ(run_net(net.net()), 1);
  EXPECT_EQ(prepare_run(net.net()), 1);
  run_release_callback(net.net());
  EXPECT_EQ(get_status(net.net()), 0);
}

namespace {

int g_forward_calls = 0;
int g_release_calls = 0;
int32_t CountingForward(znrt_net* net, int32_t reserved) {
  EXPECT_EQ(reserved, 0);
  ++g_forward_calls;
  return 0;
}
void CountingRelease() { ++g_release_calls; }
int32_t InitReturning7(znrt_net* net) { return 7; }

}  // namespace

TEST(Lifecycle, CallbacksAreCalledAsDocumented) {
  OwnedNet net;
  g_forward_calls = g_release_calls = 0;
  ASSERT_EQ(
      impl_init(net.net(), InitReturning7, CountingForward, CountingRelease, "QOPT", 1, nullptr, 0),
      0);
  EXPECT_EQ(run_init_callback(net.net()), 7);
  EXPECT_EQ(run_net(net.net()), 1);
  EXPECT_EQ(prepare_run(net.net()), 1);
  net->gpu_mode = 1;
  EXPECT_EQ(prepare_run(net.net()), 1);  // a GPU build's prepare pass calls nothing
  EXPECT_EQ(g_forward_calls, 2);
  run_release_callback(net.net());
  EXPECT_EQ(g_release_calls, 1);
}

TEST(impl_uninit, ReleasesWeightsTensorsAndBackends) {
  OwnedNet net;
  ASSERT_EQ(impl_init(net.net(), NoInit, NoForward, NoRelease, "QOPT|COPT", 1, nullptr, 0), 0);
  static float w[4] = {1, 2, 3, 4};
  net->weights.push_back(new _vtensor_(net.net(), w, "w"));
  net->weights.back()->n = 1, net->weights.back()->c = 2, net->weights.back()->h = 2;
  net->weights.back()->w = 1;
  ASSERT_NE(f32(net->weights.back(), 2, 0), nullptr);  // a private copy to release
  net->weights.push_back(net->spare_tensor);           // never deleted through weights
  net->weights.push_back(nullptr);
  net->blobs.resize(3, _vtensor_(net.net()));
  net->inputs.push_back(_vtensor_(net.net(), 1, 3, 2, 2));
  ASSERT_NE(u8(&net->inputs[0], 1, 0), nullptr);
  net.uninit();  // ASan sees any leak or double free
  EXPECT_TRUE(net->weights.empty());
  EXPECT_TRUE(net->blobs.empty());
  EXPECT_TRUE(net->inputs.empty());
  EXPECT_EQ(net->backend_state->thread_groups, nullptr);
  EXPECT_TRUE(net->backend_state->qopt_pools.empty());
  EXPECT_EQ(w[1], 2.0f);
}

TEST(impl_uninit, NullNetOnlyLogsEnter) {
  znrttest::VerboseLog verbose;
  kaztest::LogCapture cap;
  impl_uninit(nullptr);
  auto m = znrttest::Messages(cap);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0], "Enter (nil)");
}

TEST(impl_uninit, PoolServesTheTensorsAndGoesLast) {
  alignas(32) static uint8_t block[8192];
  OwnedNet net;
  ASSERT_EQ(impl_init(net.net(), NoInit, NoForward, NoRelease, "COPT", 1, block, sizeof block), 0);
  ASSERT_NE(net->pool, nullptr);
  EXPECT_EQ(net->pool->owns_block, 0u);
  net->blobs.push_back(_vtensor_(net.net(), 1, 4, 4, 4));
  uint8_t* p = u8(&net->blobs[0], 2, 0);
  EXPECT_GE(p, block);
  EXPECT_LT(p, block + sizeof block);
  net->backend_state->thread_groups->largest_weight_count = 10;
  uint8_t* scratch = static_cast<uint8_t*>(group_scratch(net.net()));
  EXPECT_GE(scratch, block);
  EXPECT_LT(scratch, block + sizeof block);
  net.uninit();
  EXPECT_EQ(net->pool, nullptr);
}

TEST(EngineTexts, NamesAndVersion) {
  EXPECT_STREQ(gpu_name(), "Unkown");
  EXPECT_EQ(znrt_version(), "libznrt_0.9.12.2_Adapter_Adreno650_Nov 26 2019_16:48:37");
  EXPECT_EQ(znrt_version().size(), 55u);
  EXPECT_EQ(znrt_init(1, 0, 0), 0);
  znrttest::VerboseLog verbose;
  kaztest::LogCapture cap;
  znrt_init(1, 0, 1);
  EXPECT_TRUE(Logged(cap, "Enter nthread = 1, enable_hvx = 0, enable_gpu = 1"));
  EXPECT_TRUE(Logged(cap, "Leave"));
  EXPECT_EQ(host_to_cl_u8(), 0);
  EXPECT_TRUE(Logged(cap, "These is only on GPU Version host_to_cl_u8"));
}

class NetIo : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(impl_init(net_.net(), NoInit, NoForward, NoRelease, "QOPT", 1, nullptr, 0), 0);
  }
  znrt_net* net() { return net_.net(); }
  OwnedNet net_;
};

TEST_F(NetIo, Img2tensorSplitsChannelsIntoPlanes) {
  // 2 x 2 RGB with a 2-byte row pad: R0 G0 B0 R1 G1 B1 . . / R2 G2 B2 R3 G3 B3 . .
  const uint8_t img[16] = {1, 11, 21, 2, 12, 22, 99, 99, 3, 13, 23, 4, 14, 24, 99, 99};
  _vtensor_ t(net(), 1, 3, 2, 2);
  img2tensor(&t, img, 2, 2, 8, 3);
  EXPECT_EQ(t.layout, 1u);
  EXPECT_EQ(std::vector<uint8_t>(t.data_u8, t.data_u8 + 12),
            (std::vector<uint8_t>{1, 2, 3, 4, 11, 12, 13, 14, 21, 22, 23, 24}));
  _vtensor_ nhwc(net(), 1, 3, 2, 2);
  img2tensor_nhwc(&nhwc, img, 2, 2, 8, 3);
  EXPECT_EQ(nhwc.layout, 2u);
  EXPECT_EQ(std::vector<uint8_t>(nhwc.data_u8, nhwc.data_u8 + 12),
            (std::vector<uint8_t>{1, 11, 21, 2, 12, 22, 3, 13, 23, 4, 14, 24}));
  _vtensor_* made = img2tensor_new(net(), img, 2, 2, 8, 3);
  EXPECT_EQ(made->c, 3);
  EXPECT_EQ(made->data_u8[4], 11);
  delete made;
  made = img2tensor_nhwc_new(net(), img, 2, 2, 8, 3);
  EXPECT_EQ(made->data_u8[1], 11);
  delete made;
}

TEST_F(NetIo, Img2tensorEdgeCases) {
  const uint8_t img[24] = {};
  kaztest::LogCapture cap;
  _vtensor_ t(net(), 1, 3, 2, 2);
  img2tensor(&t, img, 2, 2, 6, 0);  // no channels: nothing copied, layout still set
  EXPECT_EQ(t.layout, 1u);
  EXPECT_TRUE(Logged(cap, "tensor_img->c = 3, c = 0"));
  cap.clear();
  _vtensor_ two(net(), 2, 3, 2, 2);
  img2tensor(&two, img, 2, 2, 6, 3);
  EXPECT_TRUE(Logged(cap, "tensor_img->n = 2, n = 1"));
  EXPECT_EQ(two.layout, 1u);
  cap.clear();
  img2tensor(nullptr, img, 2, 2, 6, 3);
  char expected[64];
  snprintf(expected, sizeof expected, "img2tensor tensor_img = (nil), img = %p",
           static_cast<const void*>(img));
  EXPECT_TRUE(Logged(cap, expected));
}

TEST_F(NetIo, Img2tensorRefusesAnImageLargerThanTheTensor) {
  std::vector<uint8_t> img(3 * 4 * 4, 5);
  kaztest::LogCapture cap;
  _vtensor_ t(net(), 1, 3, 2, 2);
  ASSERT_NE(u8(&t, 1, 0), nullptr);
  memset(t.data_u8, 0, 12);
  img2tensor(&t, img.data(), 4, 4, 12, 3);
  EXPECT_TRUE(Logged(cap, "tensor_img->h = 2, h = 4"));
  for (int i = 0; i < 12; ++i) EXPECT_EQ(t.data_u8[i], 0);  // nothing written, not even in bounds
  // A net that has already failed gets no copy either.
  net()->status = ZNRT_E_OUT_OF_MEMORY;
  img2tensor(&t, img.data(), 2, 2, 6, 3);
  EXPECT_EQ(t.data_u8[0], 0);
}

TEST_F(NetIo, LoadInputDataByIndex) {
  net()->inputs.push_back(_vtensor_(net(), 1, 3, 2, 2));
  const uint8_t img[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const int32_t shape[4] = {1, 3, 2, 2};
  kaztest::LogCapture cap;
  EXPECT_EQ(loadinputdata(net(), 1, img, shape, 6), ZNRT_E_INVALID_ARG);
  EXPECT_EQ(loadinputdata(net(), -1, img, shape, 6), ZNRT_E_INVALID_ARG);
  EXPECT_TRUE(Logged(cap, "ZNRT_LoadInputData Error -268435453, wrong index -1"));
  EXPECT_EQ(loadinputdata(net(), 0, img, nullptr, 6), ZNRT_E_NULL_ARG);
  EXPECT_EQ(loadinputdata(net(), 0, img, shape, 6), 0);
  EXPECT_EQ(net()->inputs[0].data_u8[1], 4);
  const int32_t big[4] = {1, 3, 4, 4};
  EXPECT_EQ(loadinputdata(net(), 0, img, big, 12), ZNRT_E_INVALID_ARG);

  const float f[12] = {0.5f, 1.5f};
  EXPECT_EQ(loadinputdata(net(), 0, f, shape), 0);
  EXPECT_EQ(net()->inputs[0].data_f32[1], 1.5f);
  EXPECT_EQ(net()->inputs[0].layout, 1u);
  EXPECT_EQ(loadinputdata(net(), 0, f, big), ZNRT_E_INVALID_ARG);
}

TEST_F(NetIo, GetOutputDataByTypeAndLayout) {
  net()->outputs.push_back(_vtensor_(net(), 1, 2, 1, 2));
  float* f = f32(&net()->outputs[0], 2, 0);
  for (int i = 0; i < 4; ++i) f[i] = static_cast<float>(i);  // NHWC 0 1 / 2 3
  int32_t shape[4] = {};
  void* data = nullptr;
  EXPECT_EQ(getoutputdata(net(), 0, shape, &data, 2, 3), 0);  // code 3: always NCHW
  EXPECT_EQ(net()->outputs[0].layout, 1u);
  const float* nchw = static_cast<const float*>(data);
  EXPECT_EQ(std::vector<float>(nchw, nchw + 4), (std::vector<float>{0, 2, 1, 3}));
  EXPECT_EQ(shape[1], 2);
  EXPECT_EQ(shape[3], 2);
  int32_t shape6[4] = {};
  EXPECT_EQ(getoutputdata(net(), 0, shape6, &data, 1, 6), ZNRT_E_ARG_NOT_IMPLEMENTED);
  EXPECT_EQ(shape6[1], 2);  // written before the type is checked
  EXPECT_EQ(getoutputdata(net(), 0, shape, &data, 1, -1), ZNRT_E_ARG_NOT_IMPLEMENTED);
  EXPECT_EQ(getoutputdata(net(), 1, shape, &data, 1, 2), ZNRT_E_INVALID_ARG);
  EXPECT_EQ(getoutputdata(net(), 0, nullptr, &data, 1, 2), ZNRT_E_NULL_ARG);
  EXPECT_EQ(getoutputdata(net(), 0, shape, nullptr, 1, 2), ZNRT_E_NULL_ARG);
  // A buffer that cannot be had is a failure, not a success with a null pointer.
  net()->outputs.push_back(_vtensor_(net(), 1, 0, 1, 1));
  EXPECT_EQ(getoutputdata(net(), 1, shape, &data, 1, 2), ZNRT_E_OUT_OF_MEMORY);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(getoutputdata(net(), 0, shape, &data, 1, 4), 0);
  EXPECT_EQ(static_cast<int32_t*>(data)[0], 0);
}

TEST_F(NetIo, InputShapesGrowWithZeros) {
  const int32_t shape[4] = {1, 3, 64, 64};
  set_input_shape(net(), 2, shape);
  ASSERT_EQ(net()->input_shapes.size(), 3u);
  EXPECT_EQ(net()->input_shapes[0].c, 0);
  EXPECT_EQ(net()->input_shapes[2].h, 64);
  set_input_shape(net(), -1, shape);  // refused
  EXPECT_EQ(net()->input_shapes.size(), 3u);
}
