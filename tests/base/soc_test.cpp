// soc_test.cpp: SoC codes from saved CPU descriptions and fallback files, recommended worker
// counts, big-core ranges, and the masks the binding calls hand to the system.
#include "base/kaz_soc.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/base/soc_emulation.h"

namespace {

using kaztest::AffinityRecorder;
using kaztest::PhoneEmulation;

std::vector<int> Range(int first, int last) {
  std::vector<int> v;
  for (int i = first; i <= last; ++i) v.push_back(i);
  return v;
}

// A CPU description with two processor blocks and the given Hardware value, in the test's
// temporary folder.
std::string WriteCpuinfo(const std::string& hardware) {
  // ctest runs every case in its own process at the same time: the pid keeps the files apart.
  static int serial = 0;
  std::string path = testing::TempDir() + "kaz_cpuinfo_" + std::to_string(getpid()) + "_" +
                     std::to_string(++serial) + ".txt";
  std::ofstream f(path);
  f << "processor\t: 0\nCPU part\t: 0xd05\n\nprocessor\t: 1\nCPU part\t: 0xd05\n\n"
    << "Hardware\t: " << hardware << "\n";
  return path;
}

struct CodeCase {
  const char* cpuinfo;
  const char* fallback;
  kazSocType code;
};

TEST(kazGetSocType, SavedCpuDescriptions) {
  const CodeCase cases[] = {
      {"cpuinfo_sdm845.txt", "", 7},
      {"cpuinfo_sm8150.txt", "", 8},
      {"cpuinfo_sdm845.txt", "soc1_cpu_type_980.txt", 7},  // a listed model ignores the fallback
      // Unlisted Qualcomm model: what the lines before the Hardware line left, the fallback code.
      {"cpuinfo_qcom_unlisted.txt", "", 0},
      {"cpuinfo_qcom_unlisted.txt", "soc1_cpu_type_615.txt", 1},
      {"cpuinfo_qcom_unlisted.txt", "soc1_cpu_type_845.txt", 7},
      // ...and 0 when the Hardware line comes first, whatever the fallback holds.
      {"cpuinfo_hardware_first.txt", "soc1_cpu_type_845.txt", 0},
      {"cpuinfo_mt6771v.txt", "", 131},
      {"cpuinfo_mt_unlisted.txt", "soc1_cpu_type_845.txt", 128},
      {"cpuinfo_other_vendor.txt", "soc1_cpu_type_980.txt", 257},
      {"cpuinfo_other_vendor.txt", "", 0},
      {"cpuinfo_no_word.txt", "soc1_cpu_type_665.txt", 2},
      {"cpuinfo_no_hardware.txt", "soc1_cpu_type_6150.txt", 4},
      {"cpuinfo_no_hardware.txt", "soc1_cpu_type_blank_then_855.txt", 8},
      {"cpuinfo_no_hardware.txt", "", 0},
      {"cpuinfo_blank.txt", "soc1_cpu_type_845.txt", 0},  // no non-empty line at all
      {"", "soc1_cpu_type_845.txt", 0},                   // no CPU description
      {"cpuinfo_tabs.txt", "", 2},
      // A 700-byte line before, and a model word running past the 512-byte piece.
      {"cpuinfo_long_lines.txt", "", 131},
  };
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(std::string(c.cpuinfo) + " / " + c.fallback);
    PhoneEmulation phone(8, c.cpuinfo, c.fallback);
    EXPECT_EQ(kazGetSocType(), c.code);
  }
}

TEST(kazGetSocTypeFromSysfs, FallbackFiles) {
  const std::pair<const char*, kazSocType> cases[] = {
      {"soc1_cpu_type_6150.txt", 4},  {"soc1_cpu_type_615.txt", 1},
      {"soc1_cpu_type_665.txt", 2},   {"soc1_cpu_type_980.txt", 257},
      {"soc1_cpu_type_845.txt", 7},   {"soc1_cpu_type_blank.txt", 0},
      {"soc1_cpu_type_blank_then_855.txt", 8}, {"", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    PhoneEmulation phone(8, "cpuinfo_sdm845.txt", c.first);
    EXPECT_EQ(kazGetSocTypeFromSysfs(), c.second);
  }
}

struct ModelCase {
  const char* hardware;
  const char* fallback;
  kazSocType code;
  int32_t threads;
  int32_t first, last, known;  // on eight CPUs
};

TEST(kazGetSocType, EveryCodeWithItsThreadsAndBigCores) {
  const ModelCase cases[] = {
      {"Qualcomm Technologies, Inc SDM660", "", 2, 4, 4, 7, 1},
      {"Qualcomm Technologies, Inc SDM710", "", 3, 2, 6, 7, 1},
      {"Qualcomm Technologies, Inc SDM670", "", 3, 2, 6, 7, 1},
      {"Qualcomm Technologies, Inc SM6150", "", 4, 2, 6, 7, 1},
      {"Qualcomm Technologies, Inc SDM636", "", 5, 4, 4, 7, 1},
      {"Qualcomm Technologies, Inc SDM439", "", 6, 4, 0, 3, 1},
      {"Qualcomm Technologies, Inc SDM712", "", 3, 2, 6, 7, 1},
      {"Qualcomm Technologies, Inc SDM845", "", 7, 4, 4, 7, 1},
      {"Qualcomm Technologies, Inc SDM855", "", 8, 4, 4, 7, 1},
      {"Qualcomm Technologies, Inc SM8150", "", 8, 4, 4, 7, 1},
      {"Qualcomm", "", 0, 0, 0, 7, 0},  // the model scan fails: the word stays "Qualcomm"
      {"Qualcomm Technologies, Inc SM7250", "soc1_cpu_type_615.txt", 1, 0, 0, 7, 0},
      {"MT6762", "", 129, 4, 0, 3, 1},
      {"MT6765", "", 130, 4, 0, 3, 1},
      {"MT6771", "", 131, 4, 4, 7, 1},
      {"MT6885", "", 132, 4, 4, 7, 1},
      {"MT6799", "", 128, 0, 0, 7, 0},
      {"MT67", "", 128, 0, 0, 7, 0},  // shorter than the six compared characters
      {"ExampleBoard", "soc1_cpu_type_980.txt", 257, 2, 6, 7, 1},
  };
  for (const ModelCase& c : cases) {
    SCOPED_TRACE(c.hardware);
    PhoneEmulation phone(8, WriteCpuinfo(c.hardware), c.fallback);
    EXPECT_EQ(kazGetSocType(), c.code);
    EXPECT_EQ(kazGetRecommendedThreadNum(), c.threads);
    int32_t first = -1, last = -1;
    EXPECT_EQ(kazGetBigCoreRange(&first, &last), c.known);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(last, c.last);
  }
}

TEST(kazGetBigCoreRange, OtherCpuCountsUseEveryCpu) {
  for (const char* cpuinfo : {"cpuinfo_sdm845.txt", "cpuinfo_mt_unlisted.txt"}) {
    for (long cpus : {1L, 4L, 6L, 12L}) {
      SCOPED_TRACE(std::string(cpuinfo) + " cpus " + std::to_string(cpus));
      PhoneEmulation phone(cpus, cpuinfo, "");
      int32_t first = -1, last = -1;
      EXPECT_EQ(kazGetBigCoreRange(&first, &last), 1);
      EXPECT_EQ(first, 0);
      EXPECT_EQ(last, cpus - 1);
      EXPECT_EQ(kazGetCpuNum(), cpus);
    }
  }
}

TEST(kazGetSocType, ComputedOncePerProcess) {
  PhoneEmulation phone(8, "cpuinfo_sdm845.txt", "");
  EXPECT_EQ(kazGetSocType(), 7);
  EXPECT_EQ(kazGetCpuNum(), 8);
  // New files and counts are not looked at until the caches are reset.
  kazPlatformSetSocFilePath(KAZ_SOC_FILE_CPUINFO, PhoneEmulation::Path("cpuinfo_mt6771v.txt").c_str());
  kazPlatformSetCpuCounts(6, 6);
  EXPECT_EQ(kazGetSocType(), 7);
  EXPECT_EQ(kazGetCpuNum(), 8);
  kazSocResetCache();
  EXPECT_EQ(kazGetSocType(), 131);
  EXPECT_EQ(kazGetCpuNum(), 6);
}

TEST(kazGetSocType, ConcurrentFirstCallersSeeTheOneResult) {
  PhoneEmulation phone(8, "cpuinfo_no_hardware.txt", "soc1_cpu_type_6150.txt");
  std::vector<int32_t> seen(8, -1);
  std::vector<std::thread> callers;
  for (size_t i = 0; i < seen.size(); ++i)
    callers.emplace_back([&seen, i] { seen[i] = kazGetRecommendedThreadNum() * 1000 + kazGetSocType(); });
  for (auto& t : callers) t.join();
  for (int32_t v : seen) EXPECT_EQ(v, 2 * 1000 + 4);
}

TEST(kazBindCpuMask, RefusalsAndMasks) {
  PhoneEmulation phone(8, "cpuinfo_sdm845.txt", "");
  AffinityRecorder rec;
  const uint8_t bytes[64] = {0, 1, 0, 1, 0, 0, 0, 7};
  EXPECT_EQ(kazBindCpuMask(bytes, 65), 3);
  EXPECT_EQ(kazBindCpuMask(bytes, -1), 3);
  EXPECT_EQ(kazBindCpuMask(nullptr, 8), 0);
  EXPECT_TRUE(rec.requests().empty());

  EXPECT_EQ(kazBindCpuMask(bytes, 8), 0);
  EXPECT_EQ(kazBindCpuMask(bytes, 3), 0);  // bytes past the length do not count
  std::vector<uint8_t> all(64, 1);
  EXPECT_EQ(kazBindCpuMask(all.data(), 64), 0);
  auto r = rec.requests();
  ASSERT_EQ(r.size(), 3u);
  for (const auto& q : r) EXPECT_EQ(q.mask.size(), 128u);
  EXPECT_EQ(r[0].Cpus(), (std::vector<int>{1, 3, 7}));
  EXPECT_EQ(r[1].Cpus(), (std::vector<int>{1}));
  EXPECT_EQ(r[2].Cpus(), Range(0, 63));
}

TEST(kazBind, MasksAndReturnValues) {
  PhoneEmulation phone(8, "cpuinfo_sdm845.txt", "");  // big cores 4 to 7
  AffinityRecorder rec(-1);                              // the system refuses everything
  struct Case {
    const char* call;
    int32_t result;
    int32_t want;  // the system's answer where it is returned, else 0
    std::vector<int> cpus;
  };
  const Case cases[] = {
      {"kazBindCpu(2)", kazBindCpu(2), -1, {2}},
      {"kazBindCpu(2000)", kazBindCpu(2000), -1, {}},  // beyond the 1024-CPU mask: nothing set
      {"kazBindCpuRange(1, 3)", kazBindCpuRange(1, 3), -1, {1, 2, 3}},
      {"kazBindCpuRange(5, 2)", kazBindCpuRange(5, 2), -1, {}},
      {"kazBindCpuRange(1020, 2000)", kazBindCpuRange(1020, 2000), -1, Range(1020, 1023)},
      {"kazBindBigCores()", kazBindBigCores(), 0, Range(4, 7)},
      {"kazBindBigCore(-1)", kazBindBigCore(-1), 0, {4}},
      {"kazBindBigCore(1)", kazBindBigCore(1), 0, {5}},
      {"kazBindBigCore(9)", kazBindBigCore(9), 0, {7}},
  };
  auto r = rec.requests();
  ASSERT_EQ(r.size(), std::size(cases));
  for (size_t i = 0; i < r.size(); ++i) {
    SCOPED_TRACE(cases[i].call);
    EXPECT_EQ(cases[i].result, cases[i].want);
    EXPECT_EQ(r[i].Cpus(), cases[i].cpus);
  }
}

TEST(kazBindBigCores, UnlistedEightCoreSocUsesEveryCpu) {
  PhoneEmulation phone(8, "cpuinfo_mt_unlisted.txt", "");
  AffinityRecorder rec;
  EXPECT_EQ(kazBindBigCores(), 0);
  ASSERT_EQ(rec.requests().size(), 1u);
  EXPECT_EQ(rec.requests()[0].Cpus(), Range(0, 7));
}

TEST(kazBindLittleCores, CpusOutsideTheBigRange) {
  struct Case {
    std::string cpuinfo;
    long cpus;
    bool binds;
    std::vector<int> little;
  };
  const Case cases[] = {
      {PhoneEmulation::Path("cpuinfo_sdm845.txt"), 8, true, Range(0, 3)},    // big 4..7
      {WriteCpuinfo("Qualcomm Technologies, Inc SDM439"), 8, true, Range(4, 7)},  // big 0..3
      {WriteCpuinfo("Qualcomm Technologies, Inc SDM710"), 8, true, Range(0, 5)},  // big 6..7
      {PhoneEmulation::Path("cpuinfo_sdm845.txt"), 6, false, {}},             // 0..5 is every CPU
      {PhoneEmulation::Path("cpuinfo_mt_unlisted.txt"), 8, false, {}},        // 0..7 is every CPU
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cpuinfo + " cpus " + std::to_string(c.cpus));
    PhoneEmulation phone(c.cpus, c.cpuinfo, "");
    AffinityRecorder rec;
    EXPECT_EQ(kazBindLittleCores(), 0);
    auto r = rec.requests();
    ASSERT_EQ(r.size(), c.binds ? 1u : 0u);
    if (c.binds) {
      EXPECT_EQ(r[0].Cpus(), c.little);
    }
  }
}

}  // namespace
