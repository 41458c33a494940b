// registration_test.cpp: what impl_init enters for the float backends: the kernel of each op
// kind under 27 ("copt") and 28 ("COPT"), nothing under other keys, and one shared thread-group
// registry with an empty group-0 pool.
#include <gtest/gtest.h>

#include <map>

#include "impl_copt/copt_kernels.h"
#include "impl_copt/impl_copt.h"
#include "tests/znrt/znrt_test_util.h"
#include "znrt/znrt_ops.h"
#include "znrt/znrt_worker_pool.h"

namespace {

using znrttest::NoForward;
using znrttest::NoInit;
using znrttest::NoRelease;
using znrttest::OwnedNet;

// Kernels of different op kinds have different signatures, so each is cast to the common pointer
// type that the tables hold. The result serves only to compare addresses; calling through it
// without casting back to the real signature would be undefined behaviour.
template <class F>
znrt_kernel K(F f) {
  return reinterpret_cast<znrt_kernel>(f);
}

// A null in a column means that the key must be absent from the kind's map, not that it maps to
// null: ExpectColumns checks for a count of 0 there.
struct Row {
  int kind;
  znrt_kernel nchw;  // entry under 27, null for none
  znrt_kernel nhwc;  // entry under 28, null for none
};

// The registration table of both float backends.
std::vector<Row> Table() {
  // Twenty kinds have both kernels, two only the one for 27, five only the one for 28 and five
  // neither, which gives the totals 20 + 2 = 22 and 20 + 5 = 25 in ExpectColumns. The NCHW
  // space/depth functions exist only as stubs, so their column is null here. A newly registered
  // kernel needs its row and the matching total changed together.
  return {
      {ZNRT_OP_DATA, K(copt_ops_data_nchw), K(copt_ops_data_nhwc)},
      {ZNRT_OP_CONV, K(copt_ops_conv_nchw), K(copt_ops_conv_nhwc)},
      {ZNRT_OP_BATCHNORM, K(copt_ops_batchnorm_nchw), K(copt_ops_batchnorm_nhwc)},
      {ZNRT_OP_SCALE, K(copt_ops_scale_nchw), K(copt_ops_scale_nhwc)},
      {ZNRT_OP_RELU, K(copt_ops_relu_nchw), K(copt_ops_relu_nhwc)},
      {ZNRT_OP_MAXPOOLING, K(copt_ops_maxpooling_nchw), K(copt_ops_maxpooling_nhwc)},
      {ZNRT_OP_ESUM, K(copt_ops_esum_nchw), K(copt_ops_esum_nhwc)},
      {ZNRT_OP_INTERP, K(copt_ops_interp_nchw), K(copt_ops_interp_nhwc)},
      {ZNRT_OP_SOFTMAX, K(copt_ops_softmax_nchw), K(copt_ops_softmax_nhwc)},
      {ZNRT_OP_CONCAT, K(copt_ops_concat_nchw), K(copt_ops_concat_nhwc)},
      {ZNRT_OP_PRELU, K(copt_ops_prelu_nchw), K(copt_ops_prelu_nhwc)},
      {ZNRT_OP_POWER, K(copt_ops_power_nchw), K(copt_ops_power_nhwc)},
      {ZNRT_OP_PADDING, K(copt_ops_padding_nchw), nullptr},
      {ZNRT_OP_DECONV, nullptr, nullptr},
      {ZNRT_OP_UPSAMPLING, K(copt_ops_upsampling_nchw), nullptr},
      {ZNRT_OP_AVGPOOLING, K(copt_ops_avgpooling_nchw), K(copt_ops_avgpooling_nhwc)},
      {ZNRT_OP_LEAKY_RELU, nullptr, nullptr},
      {ZNRT_OP_REORG, nullptr, nullptr},
      {ZNRT_OP_INNERPRODUCT, K(copt_ops_innerproduct_nchw), K(copt_ops_innerproduct_nhwc)},
      {ZNRT_OP_NOLINEAR_MAP, K(copt_ops_nolinear_map_nchw), K(copt_ops_nolinear_map_nhwc)},
      {ZNRT_OP_EMUL, nullptr, K(copt_ops_emul_nhwc)},
      {ZNRT_OP_RESHAPE, K(copt_ops_reshape_nchw), K(copt_ops_reshape_nhwc)},
      {ZNRT_OP_MUL, nullptr, K(copt_ops_mul_nhwc)},
      {ZNRT_OP_RCNN_PROPOSAL, nullptr, nullptr},
      {ZNRT_OP_MASK_POSTPROCESSOR, nullptr, nullptr},
      {ZNRT_OP_RELUMA, nullptr, K(copt_ops_reluma_nhwc)},
      {ZNRT_OP_DEPTH2SPACE, nullptr, K(copt_ops_depth2space_nhwc)},
      {ZNRT_OP_TENSORFLOW_SPLIT, K(copt_ops_tensorflow_split_nchw),
       K(copt_ops_tensorflow_split_nhwc)},
      {ZNRT_OP_PAD, K(copt_ops_pad_nchw), K(copt_ops_pad_nhwc)},
      {ZNRT_OP_SHUFFLECHANNEL, K(copt_ops_shufflechannel_nchw), K(copt_ops_shufflechannel_nhwc)},
      {ZNRT_OP_SPACE2DEPTH, nullptr, K(copt_ops_space2depth_nhwc)},
      {ZNRT_OP_SWISH, K(copt_ops_swish_nchw), K(copt_ops_swish_nhwc)},
  };
}

// The pointer is borrowed and stays null while neither float column is registered. backend_state
// is read without a check, so it must exist.
ZNRT::thread_groups* Groups(znrt_net* net) { return net->backend_state->thread_groups; }

// A failed ASSERT leaves only this helper; the calling test carries on with a net that may lack
// its entries.
void Init(znrt_net* net, const char* filter) {
  ASSERT_EQ(impl_init(net, NoInit, NoForward, NoRelease, filter, 1, nullptr, 0), 0) << filter;
}

// Every kind's map holds exactly the expected float entries (and 30 when the 8-bit backend is
// registered too, which this test does not look into).
void ExpectColumns(znrt_net* net, bool nchw, bool nhwc) {
  const std::vector<Row> table = Table();
  // A lost row would silently shorten the loop below, so the size is pinned before it runs.
  ASSERT_EQ(table.size(), 32u);
  int n27 = 0, n28 = 0;
  for (const Row& r : table) {
    SCOPED_TRACE(r.kind);
    const auto& m = net->kernel_tables[r.kind];
    // Key 30 is let through without comparing its kernel; an entry under some other backend's key
    // fails here.
    for (const auto& e : m) EXPECT_TRUE(e.first == 27 || e.first == 28 || e.first == 30) << e.first;
    if (nchw && r.nchw != nullptr) {
      ASSERT_EQ(m.count(27), 1u);
      EXPECT_EQ(m.at(27), r.nchw);
      ++n27;
    } else {
      EXPECT_EQ(m.count(27), 0u);
    }
    if (nhwc && r.nhwc != nullptr) {
      ASSERT_EQ(m.count(28), 1u);
      EXPECT_EQ(m.at(28), r.nhwc);
      ++n28;
    } else {
      EXPECT_EQ(m.count(28), 0u);
    }
  }
  // If a kernel vanished from both the registration and Table(), every row would still agree; the
  // totals show the loss.
  EXPECT_EQ(n27, nchw ? 22 : 0);
  EXPECT_EQ(n28, nhwc ? 25 : 0);
}

// Registration creates the pool object but starts no workers and allocates no scratch. The ASSERTs
// stand before the lines that dereference what they check.
void ExpectOneEmptyGroup(znrt_net* net) {
  ZNRT::thread_groups* g = Groups(net);
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->pools.size(), 1u);
  ASSERT_EQ(g->pools.count(0), 1u);
  ASSERT_NE(g->pools.at(0), nullptr);
  EXPECT_TRUE(g->pools.at(0)->workers.empty());
  EXPECT_EQ(g->pools.at(0)->pending.load(), 0u);
  EXPECT_EQ(g->scratch, nullptr);
  EXPECT_EQ(g->largest_weight_count, 0);
}

TEST(impl_copt_init, FilterChoosesTheColumns) {
  struct Case {
    const char* filter;
    bool nchw, nhwc;
  } cases[] = {
      {"QOPT|COPT", false, true},  // the landmark network
      {"QOPT", false, false},      // the face-normalisation network
      {"copt", true, false},      {"COPT", false, true},
      {"copt|COPT", true, true},  {"QOPT|Copt", false, false},  // case-sensitive
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    // Each case gets a fresh net, since entries left by an earlier filter would break the checks
    // for absent keys.
    OwnedNet net;
    Init(net.net(), c.filter);
    ExpectColumns(net.net(), c.nchw, c.nhwc);
    if (c.nchw || c.nhwc)
      ExpectOneEmptyGroup(net.net());
    else
      EXPECT_EQ(Groups(net.net()), nullptr);
  }
}

TEST(impl_copt_init, SecondRegistrationKeepsEntriesAndRegistry) {
  OwnedNet net;
  Init(net.net(), "copt|COPT");
  ZNRT::thread_groups* g = Groups(net.net());
  ZNRT::WorkerPool* pool = g->pools.at(0);
  // The 77 is only a mark. Registering again must neither replace the registry nor reset it, so
  // both saved pointers and this value are compared at the end.
  g->largest_weight_count = 77;
  // Both registrations again, and an entry of another backend that must stay.
  register_kernel<ZNRT_OP_RELU>(net.net(), 5, copt_ops_relu_nhwc);
  impl_copt_init(net.net());
  impl_copt_nhwc_init(net.net());
  EXPECT_EQ(net->kernel_tables[ZNRT_OP_RELU].count(5), 1u);
  // ExpectColumns accepts no keys but 27, 28 and 30, so the foreign entry has to go before it
  // runs.
  net->kernel_tables[ZNRT_OP_RELU].erase(5);
  ExpectColumns(net.net(), true, true);
  EXPECT_EQ(Groups(net.net()), g);
  EXPECT_EQ(g->pools.at(0), pool);
  EXPECT_EQ(g->largest_weight_count, 77);
}

TEST(impl_copt_init, ReplacesAnEntryStoredUnderItsOwnKey) {
  OwnedNet net;
  // The generic kernel is put under 28 beforehand. A registration that filled only free keys, as
  // std::map::insert does, would leave it there and fail the check.
  register_kernel<ZNRT_OP_CONV>(net.net(), 28, copt_ops_conv_nhwc_generic);
  impl_copt_nhwc_init(net.net());
  EXPECT_EQ(net->kernel_tables[ZNRT_OP_CONV].at(28), K(copt_ops_conv_nhwc));
}

TEST(impl_copt_init, UninitFreesTheRegistry) {
  OwnedNet net;
  Init(net.net(), "COPT");
  ASSERT_NE(group0(net.net()), nullptr);
  // The count is 0 after registration, so it is raised before the scratch is requested. With pool
  // and scratch both present, uninit has both to free.
  Groups(net.net())->largest_weight_count = 100;
  ASSERT_NE(group_scratch(net.net()), nullptr);
  net.uninit();  // frees pools and scratch; ASan would report a leak otherwise
  // backend_state is still readable after uninit, and its registry pointer must be null rather
  // than point at freed memory.
  EXPECT_EQ(net->backend_state->thread_groups, nullptr);
}

TEST(impl_copt_init, NullNetIsIgnored) {
  // There is nothing to compare: the test passes if both calls return without dereferencing the
  // null net.
  impl_copt_init(nullptr);
  impl_copt_nhwc_init(nullptr);
}

}  // namespace
