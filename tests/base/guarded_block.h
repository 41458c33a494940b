// guarded_block.h: checks of the guarded block layout shared by the allocator and arena pool tests.
#ifndef KAZ_TESTS_BASE_GUARDED_BLOCK_H
#define KAZ_TESTS_BASE_GUARDED_BLOCK_H

#include <stdint.h>
#include <string.h>

#include <gtest/gtest.h>

#include "base/kaz_alloc.h"

namespace kaztest {

// The int32 size word 32 bytes before the caller's address.
inline int32_t SizeWord(const void* p) {
  int32_t n;
  memcpy(&n, static_cast<const uint8_t*>(p) - KAZ_ALLOC_HEADER, sizeof n);
  return n;
}

// Size word n, and the guard bytes 2, 4, ..., 32 on both sides of the n caller bytes.
inline void ExpectGuards(const void* p, int32_t n) {
  const auto* u = static_cast<const uint8_t*>(p);
  EXPECT_EQ(SizeWord(p), n);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(u[i - 16], 2 * (i + 1)) << "head " << i;
    EXPECT_EQ(u[n + i], 2 * (i + 1)) << "tail " << i;
  }
}

}  // namespace kaztest

#endif
