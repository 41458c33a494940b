// failing_alloc.cpp: the hook of tests/util/failing_alloc.h. Built twice: with
// KAZ_FAILING_ALLOC_C_CALLS the C allocation calls are interposed and count (operator new then
// allocates through malloc); without it operator new counts by itself.
#include "tests/util/failing_alloc.h"

#include <errno.h>
#include <stdlib.h>

#include <atomic>
#include <new>

#include "tests/util/libc_allocator.h"

namespace {

std::atomic<bool> g_counting{false};
std::atomic<long> g_count{0};
std::atomic<long> g_failAt{0};
std::atomic<long> g_failed{0};

// Counts one allocation; true when it is the armed one.
bool ShouldFail() {
  if (!g_counting.load(std::memory_order_acquire)) return false;
  const long n = g_count.fetch_add(1, std::memory_order_relaxed) + 1;
  if (n != g_failAt.load(std::memory_order_relaxed)) return false;
  g_failed.fetch_add(1, std::memory_order_relaxed);
  return true;
}

}  // namespace

namespace kaztest {

void StartAllocationCount(long failNth) {
  g_counting.store(false, std::memory_order_release);
  g_count.store(0);
  g_failed.store(0);
  g_failAt.store(failNth > 0 ? failNth : 0);
  g_counting.store(true, std::memory_order_release);
}

long StopAllocationCount() {
  g_counting.store(false, std::memory_order_release);
  return g_count.load();
}

long AllocationsFailed() { return g_failed.load(); }

}  // namespace kaztest

#if KAZ_FAILING_ALLOC_C_CALLS

// The interposed calls forward to glibc's own allocator.
extern "C" {

// The armed call fails as the C library's would: null with errno ENOMEM.
static bool Refused() {
  if (!ShouldFail()) return false;
  errno = ENOMEM;
  return true;
}

void* malloc(size_t n) { return Refused() ? nullptr : __libc_malloc(n); }
void* calloc(size_t count, size_t n) { return Refused() ? nullptr : __libc_calloc(count, n); }
// A failed realloc leaves the old block as it was.
void* realloc(void* p, size_t n) { return Refused() ? nullptr : __libc_realloc(p, n); }
void free(void* p) { __libc_free(p); }
void* memalign(size_t alignment, size_t n) {
  return Refused() ? nullptr : __libc_memalign(alignment, n);
}
void* aligned_alloc(size_t alignment, size_t n) { return memalign(alignment, n); }

int posix_memalign(void** out, size_t alignment, size_t n) {
  if ((alignment & (alignment - 1)) != 0 || alignment < sizeof(void*)) return EINVAL;
  if (ShouldFail()) return ENOMEM;
  void* p = __libc_memalign(alignment, n);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}
}  // extern "C"

constexpr bool kNewCounts = false;  // operator new allocates through the counting calls

#else

constexpr bool kNewCounts = true;

#endif

namespace {

void* Allocate(size_t n) {
  if (kNewCounts && ShouldFail()) return nullptr;
  return malloc(n != 0 ? n : 1);
}

void* AllocateAligned(size_t n, size_t alignment) {
  if (kNewCounts && ShouldFail()) return nullptr;
  void* p = nullptr;
  const size_t a = alignment < sizeof(void*) ? sizeof(void*) : alignment;
  return posix_memalign(&p, a, n != 0 ? n : 1) == 0 ? p : nullptr;
}

}  // namespace

// Every form of operator new and delete; all blocks come from malloc or posix_memalign and go
// back through free.
void* operator new(size_t n) {
  if (void* p = Allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n) { return operator new(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new(size_t n, std::align_val_t a) {
  if (void* p = AllocateAligned(n, static_cast<size_t>(a))) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n, std::align_val_t a) { return operator new(n, a); }
void* operator new(size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return AllocateAligned(n, static_cast<size_t>(a));
}
void* operator new[](size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return AllocateAligned(n, static_cast<size_t>(a));
}

void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { free(p); }
void operator delete(void* p, std::align_val_t) noexcept { free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { free(p); }
