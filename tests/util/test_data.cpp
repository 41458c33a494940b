// test_data.cpp: fixture paths and the run's seed.
#include "tests/util/test_data.h"

#include <gtest/gtest.h>

namespace kaztest {

std::string DataPath(const std::string& name) { return std::string(KAZ_TEST_DATA_DIR) + "/" + name; }

uint32_t Seed() {
  int s = testing::UnitTest::GetInstance()->random_seed();
  return s != 0 ? static_cast<uint32_t>(s) : 20261226u;
}

}  // namespace kaztest
