// report_test.cpp: the cost and profile reports: backend names, the fastest backend and its
// ceiling, the selection text and its round trip through load_selection, the minimum cost, and
// the exact lines of the sum, time, parameter and MAC tables.
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "tests/znrt/znrt_test_util.h"
#include "znrt/znrt_internal.h"
#include "znrt/znrt_ops.h"

using znrttest::NoForward;
using znrttest::NoInit;
using znrttest::NoRelease;
using znrttest::OwnedNet;

namespace {

const char kSumBanner[] =
    "** -------------------------------- Compute Sum -------------------------------- **";
const char kCostBanner[] =
    "** -------------------------------- Compute Cost -------------------------------- **";
const char kParamBanner[] =
    "** -------------------------------- Compute Parmetr Sum -------------------------------- **";
const char kMacBanner[] =
    "** -------------------------------- Compute Macs Sum -------------------------------- **";
const char kRule[] =
    "** ------------------------------------------------------------------------------ **";

std::string Pad(const std::string& s, size_t width) {
  return s.size() < width ? std::string(width - s.size(), ' ') + s : s;
}
std::string Row(const std::string& first, std::initializer_list<std::string> fields) {
  std::string r = Pad(first, 30);
  for (const std::string& f : fields) r += Pad(f, 16);
  return r;
}

// The messages the report call writes with the logger opened down to DEBUG.
template <class Fn>
std::vector<std::string> Report(Fn fn) {
  kaztest::LogCapture cap;
  znrttest::VerboseLog verbose;
  fn();
  for (const auto& l : cap.lines()) EXPECT_EQ(l.prio, 3) << l.text;  // DEBUG
  return znrttest::Messages(cap);
}

std::string Join(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

class Reports : public ::testing::Test {
 protected:
  znrt_net* net() { return net_.net(); }
  OwnedNet net_;
};

}  // namespace

TEST(ReportNames, BackendNameFallsBackToNull) {
  struct Case {
    int32_t id;
    const char* name;
  } cases[] = {{28, "copt_nhwc"},  {30, "qopt_nhwc"}, {27, "copt"}, {18, "cl_image16"},
               {39, "cl_image32"}, {0, "null"},       {40, "null"}, {-1, "null"}};
  for (const Case& c : cases) EXPECT_STREQ(backend_name(c.id), c.name) << c.id;
  EXPECT_EQ(backend_name(28), backend_names.at(28).c_str());  // the table's own characters
}

TEST_F(Reports, FastestBackendSelectionTextAndMinimumCost) {
  net()->cost_map["a"].times = {{27, 2.5f}, {28, 1.25f}, {30, 1.25f}};  // the lowest id of a tie
  net()->cost_map["b"].times = {{30, 1000.0f}};                         // at the ceiling
  net()->cost_map["c"].sums = {{30, 4.0}};                              // no time at all
  net()->cost_map["d"].times = {{27, NAN}, {28, 3.0f}};                 // NaN never wins
  net()->cost_map["e:x"].times = {{30, 0.5f}};
  net()->cost_map["f"].times = {{28, 999.5f}, {30, 1500.0f}};
  const std::vector<std::string> lines = Report([&] { export_selection(net()); });
  EXPECT_EQ(lines, (std::vector<std::string>{"a:28", "b:0", "c:0", "d:28", "e:x:30", "f:28"}));

  // The text loads back into the same choices; the name holding a colon is skipped.
  OwnedNet other;
  load_selection(other.net(), Join(lines));
  EXPECT_EQ(other->selection_map,
            (std::map<std::string, int32_t>{{"a", 28}, {"b", 0}, {"c", 0}, {"d", 28}, {"f", 28}}));

  // 1.25 + 1000 + 1000 + 3 + 0.5 + 999.5, a layer without a time below the ceiling counting 1000.
  kaztest::LogCapture cap;
  {
    znrttest::VerboseLog verbose;
    print_min_cost(net());
  }
  ASSERT_EQ(cap.lines().size(), 1u);
  const std::string text = cap.lines()[0].text;
  EXPECT_EQ(znrttest::Message(text), "MinCost: 3004.250000");
  EXPECT_NE(text.find("[libznrt.cpp|print_min_cost|935]\n"), std::string::npos);
  EXPECT_EQ(cap.lines()[0].tag, "LOG_ZNRT");
}

TEST_F(Reports, EmptyCostMap) {
  EXPECT_TRUE(Report([&] { export_selection(net()); }).empty());
  EXPECT_EQ(Report([&] { print_min_cost(net()); }),
            (std::vector<std::string>{"MinCost: 0.000000"}));
  net()->tuning_mode = 1;
  EXPECT_EQ(
      Report([&] { print_profile(net()); }),
      (std::vector<std::string>{kCostBanner, Pad("ops_name", 30), kRule, kParamBanner,
                                Pad("ops_name", 30), Row("Parmter Sum:", {"0"}), kRule, kMacBanner,
                                Pad("ops_name", 30), Row("Macs Sum:", {"0"}), kRule}));
}

TEST_F(Reports, ProfileTablesFollowTheModes) {
  net()->cost_map["l"].times = {{30, 1.0f}};
  struct Case {
    int32_t tuning;
    uint8_t stats, gpu;
    std::vector<std::string> banners;
  } cases[] = {
      {0, 1, 0, {}},
      {1, 0, 0, {kCostBanner, kParamBanner, kMacBanner}},
      {1, 1, 1, {kCostBanner, kParamBanner, kMacBanner}},
      {1, 1, 0, {kSumBanner, kCostBanner, kParamBanner, kMacBanner}},
      {2, 1, 0, {kSumBanner, kCostBanner, kParamBanner, kMacBanner}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tuning << int(c.stats) << int(c.gpu));
    net()->tuning_mode = c.tuning, net()->stats_mode = c.stats, net()->gpu_mode = c.gpu;
    std::vector<std::string> banners;
    for (const std::string& m : Report([&] { print_profile(net()); }))
      if (m.compare(0, 5, "** --") == 0 && m != kRule) banners.push_back(m);
    EXPECT_EQ(banners, c.banners);
  }
}

TEST_F(Reports, ProfileLinesAreExact) {
  layer_cost& conv = net()->cost_map["conv1"];
  conv.times = {{28, 0.5f}, {30, 1234.567f}};
  conv.sums = {{27, 3.0}, {28, 1e-05}, {30, 1.5e6}};  // 27 has no time: not a column
  net()->cost_map["relu1"].times = {{30, 0.25f}};
  net()->param_counts = {{"conv1", 864}, {"relu1", 0}};
  net()->mac_counts = {{"conv1", 5}, {"relu1", -3}};
  net()->tuning_mode = 1;
  net()->stats_mode = 1;

  const std::string header = std::string(22, ' ') + "ops_name" + std::string(7, ' ') + "copt_nhwc" +
                             std::string(7, ' ') + "qopt_nhwc";
  ASSERT_EQ(header.size(), 62u);
  const std::string blank(16, ' ');
  const std::vector<std::string> want = {
      kSumBanner,
      header,
      Row("conv1", {"1e-05", "1.5e+06"}),
      Row("relu1", {}) + blank + blank,
      kRule,
      kCostBanner,
      header,
      Pad("conv1", 30) + std::string(13, ' ') + "0.5" + Pad("1234.57", 16),
      Row("relu1", {}) + blank + Pad("0.25", 16),
      kRule,
      kParamBanner,
      Pad("ops_name", 30),
      Row("conv1", {"1728"}),  // twice each stored count
      Row("relu1", {"0"}),
      std::string(18, ' ') + "Parmter Sum:" + Pad("1728", 16),
      kRule,
      kMacBanner,
      Pad("ops_name", 30),
      Row("conv1", {"10"}),
      Row("relu1", {"-6"}),
      std::string(21, ' ') + "Macs Sum:" + Pad("4", 16),
      kRule,
  };
  EXPECT_EQ(Report([&] { print_profile(net()); }), want);
  // The reports change nothing: a second call writes the same lines.
  EXPECT_EQ(Report([&] { print_profile(net()); }), want);
  EXPECT_EQ(net()->param_counts.at("conv1"), 864);

  // Table lines use the short form: the message ends the line, no call site follows.
  kaztest::LogCapture cap;
  {
    znrttest::VerboseLog verbose;
    print_profile_Y(net(), 0);
  }
  ASSERT_EQ(cap.lines().size(), 6u);
  const std::string total = cap.lines()[4].text;
  EXPECT_EQ(total.substr(total.size() - 17), Pad("1728", 16) + "\n");
}

TEST_F(Reports, LongNamesPushTheirRowAlong) {
  const std::string name(35, 'n');
  net()->cost_map[name].times = {{30, 0.5f}};
  const std::vector<std::string> lines =
      Report([&] { print_profile_X(net(), std::set<int32_t>{30}, 1); });
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2], name + Pad("0.5", 16));
  // An id without a name heads its column as "null".
  EXPECT_EQ(Report([&] { print_profile_X(net(), std::set<int32_t>{77}, 1); })[1],
            Row("ops_name", {"null"}));
}

TEST_F(Reports, NothingShowsAtTheDefaultThreshold) {
  net()->cost_map["l"].times = {{30, 1.0f}};
  net()->param_counts["l"] = 1;
  net()->tuning_mode = 1;
  net()->stats_mode = 1;
  kaztest::LogCapture cap;
  export_selection(net());
  print_min_cost(net());
  print_profile(net());
  print_profile_X(net(), {30}, 0);
  print_profile_Y(net(), 1);
  EXPECT_TRUE(cap.lines().empty());
}

namespace {

int g_slow_us = 0;
template <int Spin>
int32_t TimedRelu(const char*, znrt_net* net, _vtensor_*, _vtensor_*) {
  ++net->layer_count;
  const int64_t t0 = znrt_detail::now_us();
  while (znrt_detail::now_us() - t0 < (Spin ? g_slow_us : 0)) {
  }
  return 0;
}

}  // namespace

TEST_F(Reports, TuningRunYieldsASelectionText) {
  ASSERT_EQ(impl_init(net(), NoInit, NoForward, NoRelease, "QOPT|COPT", 1, nullptr, 0), 0);
  net()->kernel_tables[ZNRT_OP_RELU].clear();
  register_kernel<ZNRT_OP_RELU>(net(), 28, &TimedRelu<1>);
  register_kernel<ZNRT_OP_RELU>(net(), 30, &TimedRelu<0>);
  net()->tuning_mode = 1;
  g_slow_us = 3000;
  _vtensor_ t(net(), 1, 1, 1, 4);
  ASSERT_EQ(ops_relu("relu_fast30", net(), &t, &t), 0);
  const std::vector<std::string> text = Report([&] { export_selection(net()); });
  EXPECT_EQ(text, (std::vector<std::string>{"relu_fast30:30"}));
  load_selection(net(), Join(text));
  EXPECT_EQ(net()->selection_map.at("relu_fast30"), 30);
}
