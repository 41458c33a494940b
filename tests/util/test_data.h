// test_data.h: seeded random bytes and the path of the fixture folder tests/data.
#ifndef KAZ_TESTS_UTIL_TEST_DATA_H
#define KAZ_TESTS_UTIL_TEST_DATA_H

#include <stdint.h>

#include <random>
#include <string>
#include <vector>

namespace kaztest {

// Path of a file under tests/data.
std::string DataPath(const std::string& name);

// The seed of this run: GoogleTest's --gtest_random_seed when set, else a fixed value, so a failing
// case can be replayed. Tests print it with their failures through SCOPED_TRACE.
uint32_t Seed();

inline std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(0, 255);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(d(rng));
  return v;
}

}  // namespace kaztest

#endif
