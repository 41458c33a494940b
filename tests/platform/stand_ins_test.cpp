// stand_ins_test.cpp: the log, property and system seams that stand in for the platform.
#include <stdlib.h>
#include <string.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/android_log.h"
#include "platform/properties.h"
#include "platform/system.h"
#include "tests/util/log_capture.h"

TEST(AndroidLog, HookSeesPriorityTagAndFormattedText) {
  kaztest::LogCapture cap;
  __k_android_log_print(KAZ_LOG_PRIO_ERROR, "LOG_DBG", "%s %d ret=%d\n", "a.cpp", 12, 3);
  std::string longer(700, 'x');  // past the formatter's first buffer
  __k_android_log_print(KAZ_LOG_PRIO_DEBUG, "Lumaveil", "%s", longer.c_str());
  auto lines = cap.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].prio, 6);
  EXPECT_EQ(lines[0].tag, "LOG_DBG");
  EXPECT_EQ(lines[0].text, "a.cpp 12 ret=3\n");
  EXPECT_EQ(lines[1].text, longer);
}

TEST(SystemProperty, StoreOverridesEnvironmentAndClearRestoresIt) {
  char v[KAZ_PROP_VALUE_MAX];
  kazPropertyClearAll();
  kazPropertyUseEnvironment(1);
  setenv("KAZ_PROP_CAMERA_BOKEH_LOG_LEVEL", "4", 1);
  EXPECT_EQ(__system_property_get("camera.bokeh.log_level", v), 1);
  EXPECT_STREQ(v, "4");
  kazPropertySet("camera.bokeh.log_level", "2");
  EXPECT_EQ(__system_property_get("camera.bokeh.log_level", v), 1);
  EXPECT_STREQ(v, "2");
  kazPropertyClear("camera.bokeh.log_level");
  EXPECT_STREQ((__system_property_get("camera.bokeh.log_level", v), v), "4");
  kazPropertyUseEnvironment(0);
  EXPECT_EQ(__system_property_get("camera.bokeh.log_level", v), 0);
  EXPECT_STREQ(v, "");
  unsetenv("KAZ_PROP_CAMERA_BOKEH_LOG_LEVEL");
  kazPropertyUseEnvironment(1);
}

TEST(SystemProperty, LongValueIsCutToTheSystemLimit) {
  char v[KAZ_PROP_VALUE_MAX];
  std::string big(200, 'p');
  kazPropertySet("camera.kelo.dump.portraitlight.path", big.c_str());
  EXPECT_EQ(__system_property_get("camera.kelo.dump.portraitlight.path", v), KAZ_PROP_VALUE_MAX - 1);
  EXPECT_EQ(strlen(v), static_cast<size_t>(KAZ_PROP_VALUE_MAX - 1));
  kazPropertyClearAll();
}

namespace {
int CountingHook(const unsigned char* mask, size_t bytes, void* user) {
  static_cast<std::atomic<int>*>(user)->fetch_add(mask[0] + static_cast<int>(bytes));
  return -1;
}
}  // namespace

TEST(SystemSeams, AffinityHookReplacesTheCallOnEveryThread) {
  std::atomic<int> seen{0};
  kazPlatformSetAffinityHook(&CountingHook, &seen);
  unsigned char mask[128] = {1};
  EXPECT_EQ(kazPlatformSetAffinity(mask, sizeof mask), -1);
  std::thread t([&] { kazPlatformSetAffinity(mask, sizeof mask); });
  t.join();
  kazPlatformSetAffinityHook(nullptr, nullptr);
  EXPECT_EQ(seen.load(), 2 * 129);
}

TEST(SystemSeams, CpuCountsSocPathsAndThreadStartGate) {
  kazPlatformSetCpuCounts(8, 6);
  EXPECT_EQ(kazPlatformCpuCountConfigured(), 8);
  EXPECT_EQ(kazPlatformCpuCountOnline(), 6);
  kazPlatformSetCpuCounts(0, 0);
  EXPECT_GE(kazPlatformCpuCountConfigured(), 1);

  EXPECT_STREQ(kazPlatformSocFilePath(KAZ_SOC_FILE_CPUINFO), "/proc/cpuinfo");
  EXPECT_STREQ(kazPlatformSocFilePath(KAZ_SOC_FILE_FALLBACK), "/sys/devices/soc1/cpu_type");
  kazPlatformSetSocFilePath(KAZ_SOC_FILE_CPUINFO, "/tmp/x");
  EXPECT_STREQ(kazPlatformSocFilePath(KAZ_SOC_FILE_CPUINFO), "/tmp/x");
  kazPlatformSetSocFilePath(KAZ_SOC_FILE_CPUINFO, nullptr);
  EXPECT_STREQ(kazPlatformSocFilePath(KAZ_SOC_FILE_CPUINFO), "/proc/cpuinfo");
  EXPECT_EQ(kazPlatformSocFilePath(2), nullptr);

  kazPlatformFailNthThreadStart(3);
  EXPECT_EQ(kazPlatformThreadStartShouldFail(), 0);
  EXPECT_EQ(kazPlatformThreadStartShouldFail(), 0);
  EXPECT_NE(kazPlatformThreadStartShouldFail(), 0);
  EXPECT_EQ(kazPlatformThreadStartShouldFail(), 0);
}
