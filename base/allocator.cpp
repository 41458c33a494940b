// allocator.cpp: the guarded allocator over the system heap, the allocator handle and the
// page-mapping routines.
#include "base/kaz_alloc.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#include <atomic>

#include "base/alloc_internal.h"
#include "base/kaz_log.h"

namespace {

// Armed by kazAllocFailNth; 0 (the usual case) costs one relaxed load per system allocation.
std::atomic<int32_t> g_fail_countdown{0};

bool ShouldFail() {
  int32_t v = g_fail_countdown.load(std::memory_order_relaxed);
  while (v > 0) {
    if (g_fail_countdown.compare_exchange_weak(v, v - 1, std::memory_order_relaxed)) return v == 1;
  }
  return false;
}

void* SystemMalloc(size_t bytes) { return ShouldFail() ? nullptr : malloc(bytes); }

bool SizeFits(int32_t n) { return n >= 0 && n <= INT32_MAX - KAZ_ALLOC_OVERHEAD; }

}  // namespace

void kazGuardWrite(uint8_t* user, int32_t n) {
  memcpy(user - KAZ_ALLOC_HEADER, &n, sizeof n);
  for (int i = 0; i < KAZ_ALLOC_GUARD; ++i) {
    user[i - KAZ_ALLOC_GUARD] = static_cast<uint8_t>(2 * (i + 1));
    user[n + i] = static_cast<uint8_t>(2 * (i + 1));
  }
}

void kazGuardCheck(const uint8_t* user) {
  int32_t n;
  memcpy(&n, user - KAZ_ALLOC_HEADER, sizeof n);
  // Head and tail reports interleave by position, as the readers of the log expect.
  for (int i = 0; i < KAZ_ALLOC_GUARD; ++i) {
    int want = 2 * (i + 1);
    int head = user[i - KAZ_ALLOC_GUARD];
    if (head != want) KAZ_LOG_DBG("iac memory overflow head %d to %d\n", want, head);
    int tail = user[n + i];
    if (tail != want) KAZ_LOG_DBG("iac memory overflow tail %d to %d\n", want, tail);
  }
}

void* iacMalloc(int32_t n) {
  if (!SizeFits(n)) return nullptr;
  auto* block = static_cast<uint8_t*>(SystemMalloc(static_cast<size_t>(n) + KAZ_ALLOC_OVERHEAD));
  if (block == nullptr) return nullptr;
  kazGuardWrite(block + KAZ_ALLOC_HEADER, n);
  return block + KAZ_ALLOC_HEADER;
}

void* iacRealloc(void* p, int32_t n) {
  if (p == nullptr) return iacMalloc(n);
  if (!SizeFits(n) || ShouldFail()) return nullptr;
  auto* old = static_cast<uint8_t*>(p) - KAZ_ALLOC_HEADER;
  auto* block = static_cast<uint8_t*>(realloc(old, static_cast<size_t>(n) + KAZ_ALLOC_OVERHEAD));
  if (block == nullptr) return nullptr;
  kazGuardWrite(block + KAZ_ALLOC_HEADER, n);
  return block + KAZ_ALLOC_HEADER;
}

void iacFree(void* p) {
  if (p == nullptr) return;
  kazGuardCheck(static_cast<const uint8_t*>(p));
  free(static_cast<uint8_t*>(p) - KAZ_ALLOC_HEADER);
}

// The handle is a guarded block of 56 bytes whose last 16 are cleared; nobody reads it.
kazAllocator kazAllocatorCreate(void) {
  enum { kHandleBytes = 56, kClearedBytes = 16 };
  auto* block = static_cast<uint8_t*>(SystemMalloc(kHandleBytes + KAZ_ALLOC_OVERHEAD));
  if (block == nullptr) return nullptr;
  uint8_t* user = block + KAZ_ALLOC_HEADER;
  kazGuardWrite(user, kHandleBytes);
  memset(user + kHandleBytes - kClearedBytes, 0, kClearedBytes);
  return reinterpret_cast<kazAllocator>(user);
}

void kazAllocatorDestroy(kazAllocator a) { iacFree(a); }

void* kazAllocatorMalloc(kazAllocator a, int32_t n) {
  void* p = iacMalloc(n);
  if (p == nullptr) {
    __k_android_log_print(KAZ_LOG_PRIO_ERROR, "LOG_DBG", "Malloc Creat Error!\n");
    puts("Malloc Creat Error!");
  }
  return p;
}

void kazAllocatorFree(kazAllocator a, void* p) {
  if (a != nullptr && p != nullptr) iacFree(p);
}

void* kazMapAlloc(int32_t n) {
  if (n < 0 || n > INT32_MAX - 4 || ShouldFail()) return nullptr;
  int32_t len = n + 4;
  void* map = mmap(nullptr, static_cast<size_t>(len), PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) return nullptr;
  memcpy(map, &len, sizeof len);
  return static_cast<uint8_t*>(map) + 4;
}

void kazMapFree(void* p) {
  if (p == nullptr) return;
  uint8_t* map = static_cast<uint8_t*>(p) - 4;
  int32_t len;
  memcpy(&len, map, sizeof len);
  munmap(map, static_cast<size_t>(len));
}

int32_t kazMapInit(void) { return 0; }

void kazAllocFailNth(int32_t nth) {
  g_fail_countdown.store(nth > 0 ? nth : 0, std::memory_order_relaxed);
}
