// test_data.cpp: fixture paths and the run's seed.
#include "tests/util/test_data.h"

#include <gtest/gtest.h>

namespace kaztest {

std::string DataPath(const std::string& name) { return std::string(KAZ_TEST_DATA_DIR) + "/" + name; }

uint32_t Seed() {
  // The flag, not UnitTest::random_seed(): the latter falls back to a time-based seed, which would
  // make every run see different data.
  int s = GTEST_FLAG_GET(random_seed);
  return s != 0 ? static_cast<uint32_t>(s) : 20261226u;
}

}  // namespace kaztest
