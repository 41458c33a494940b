// failing_alloc.cpp: the hook of tests/util/failing_alloc.h. Built twice: with
// KAZ_FAILING_ALLOC_C_CALLS the C allocation calls are interposed and count beside operator new;
// without it operator new counts by itself. Every entry point judges its own caller, so that a
// block the C++ runtime asks for on behalf of a shared object is that object's.
#include "tests/util/failing_alloc.h"

#include <errno.h>
#include <link.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unwind.h>

#include <atomic>
#include <new>

#include "tests/util/libc_allocator.h"

namespace {

std::atomic<bool> g_counting{false};
std::atomic<long> g_count{0};
std::atomic<long> g_failAt{0};
std::atomic<long> g_failed{0};
std::atomic<kaztest::AllocationScope> g_scope{kaztest::AllocationScope::kAll};

// --- Whose code a return address lies in

enum class Owner { kTestBinary, kRuntime, kOther };

struct Range {
  uintptr_t lo, hi;
  Owner owner;
};

// The executable segments of the test binary and of the runtime libraries, read once before the
// first count; anything loaded later (a GL driver) lies outside them and is another's.
Range g_ranges[64];
int g_rangeCount = 0;
bool g_rangesRead = false;

bool IsRuntimeLibrary(const char* path) {
  const char* slash = strrchr(path, '/');
  const char* base = slash != nullptr ? slash + 1 : path;
  static const char* const kRuntime[] = {"libc.so",   "libstdc++.so", "libgcc_s.so", "libm.so",
                                         "ld-linux",  "libpthread.so", "libdl.so",   "libasan.so",
                                         "libubsan.so", "libtsan.so", "liblsan.so"};
  for (const char* name : kRuntime)
    if (strncmp(base, name, strlen(name)) == 0) return true;
  return false;
}

int ReadRange(struct dl_phdr_info* info, size_t, void* firstObject) {
  // The first object reported is the executable itself.
  bool& first = *static_cast<bool*>(firstObject);
  const Owner owner = first                                ? Owner::kTestBinary
                      : IsRuntimeLibrary(info->dlpi_name) ? Owner::kRuntime
                                                           : Owner::kOther;
  first = false;
  if (owner == Owner::kOther) return 0;
  for (int i = 0; i < info->dlpi_phnum && g_rangeCount < 64; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD || (ph.p_flags & PF_X) == 0) continue;
    const uintptr_t lo = info->dlpi_addr + ph.p_vaddr;
    g_ranges[g_rangeCount++] = Range{lo, lo + ph.p_memsz, owner};
  }
  return 0;
}

void ReadRanges() {
  if (g_rangesRead) return;
  g_rangesRead = true;
  bool first = true;
  dl_iterate_phdr(ReadRange, &first);
}

Owner OwnerOf(uintptr_t address) {
  for (int i = 0; i < g_rangeCount; ++i)
    if (address >= g_ranges[i].lo && address < g_ranges[i].hi) return g_ranges[i].owner;
  return Owner::kOther;
}

// A walk of the stack is in progress on this thread: what the unwinder itself allocates is not
// counted.
thread_local bool t_walking = false;

struct Walk {
  bool inRuntime = false;  // past the hook's own frames, inside the runtime's
  bool decided = false;
  bool testBinary = false;
};

_Unwind_Reason_Code WalkFrame(struct _Unwind_Context* context, void* arg) {
  Walk& w = *static_cast<Walk*>(arg);
  const Owner owner = OwnerOf(static_cast<uintptr_t>(_Unwind_GetIP(context)));
  if (!w.inRuntime) {
    // The hook's frames, then the runtime's that called it.
    if (owner == Owner::kRuntime) w.inRuntime = true;
    return _URC_NO_REASON;
  }
  if (owner == Owner::kRuntime) return _URC_NO_REASON;
  w.decided = true;
  w.testBinary = owner == Owner::kTestBinary;
  return _URC_END_OF_STACK;
}

// Whether an allocation called from caller counts in the scope.
bool InScope(const void* caller) {
  if (g_scope.load(std::memory_order_relaxed) == kaztest::AllocationScope::kAll) return true;
  switch (OwnerOf(reinterpret_cast<uintptr_t>(caller))) {
    case Owner::kTestBinary: return true;
    case Owner::kOther: return false;
    case Owner::kRuntime: break;
  }
  // The runtime works for someone: the first frame above it outside the runtime tells whom.
  if (t_walking) return false;
  t_walking = true;
  Walk w;
  _Unwind_Backtrace(WalkFrame, &w);
  t_walking = false;
  return w.decided && w.testBinary;
}

// Counts one allocation made for caller; true when it is the armed one.
bool ShouldFail(const void* caller) {
  if (!g_counting.load(std::memory_order_acquire)) return false;
  if (!InScope(caller)) return false;
  const long n = g_count.fetch_add(1, std::memory_order_relaxed) + 1;
  if (n != g_failAt.load(std::memory_order_relaxed)) return false;
  g_failed.fetch_add(1, std::memory_order_relaxed);
  return true;
}

}  // namespace

namespace kaztest {

void StartAllocationCount(long failNth, AllocationScope scope) {
  g_counting.store(false, std::memory_order_release);
  ReadRanges();
  g_count.store(0);
  g_failed.store(0);
  g_failAt.store(failNth > 0 ? failNth : 0);
  g_scope.store(scope);
  g_counting.store(true, std::memory_order_release);
}

long StopAllocationCount() {
  g_counting.store(false, std::memory_order_release);
  return g_count.load();
}

long AllocationsFailed() { return g_failed.load(); }

}  // namespace kaztest

#if KAZ_FAILING_ALLOC_C_CALLS

// The interposed calls forward to glibc's own allocator. The armed call fails as the C library's
// would: null with errno ENOMEM.
namespace {

bool Refused(const void* caller) {
  if (!ShouldFail(caller)) return false;
  errno = ENOMEM;
  return true;
}

void* Memalign(size_t alignment, size_t n, const void* caller) {
  return Refused(caller) ? nullptr : __libc_memalign(alignment, n);
}

}  // namespace

extern "C" {

void* malloc(size_t n) { return Refused(__builtin_return_address(0)) ? nullptr : __libc_malloc(n); }
void* calloc(size_t count, size_t n) {
  return Refused(__builtin_return_address(0)) ? nullptr : __libc_calloc(count, n);
}
// A failed realloc leaves the old block as it was.
void* realloc(void* p, size_t n) {
  return Refused(__builtin_return_address(0)) ? nullptr : __libc_realloc(p, n);
}
void free(void* p) { __libc_free(p); }
void* memalign(size_t alignment, size_t n) {
  return Memalign(alignment, n, __builtin_return_address(0));
}
void* aligned_alloc(size_t alignment, size_t n) {
  return Memalign(alignment, n, __builtin_return_address(0));
}

int posix_memalign(void** out, size_t alignment, size_t n) {
  if ((alignment & (alignment - 1)) != 0 || alignment < sizeof(void*)) return EINVAL;
  if (ShouldFail(__builtin_return_address(0))) return ENOMEM;
  void* p = __libc_memalign(alignment, n);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}
}  // extern "C"

namespace {
// operator new counts for its own caller and takes glibc's blocks directly.
void* RawAllocate(size_t n) { return __libc_malloc(n); }
void* RawAllocateAligned(size_t alignment, size_t n) { return __libc_memalign(alignment, n); }
}  // namespace

#else

namespace {
// malloc belongs to glibc or a sanitizer and counts nothing.
void* RawAllocate(size_t n) { return malloc(n); }
void* RawAllocateAligned(size_t alignment, size_t n) {
  void* p = nullptr;
  return posix_memalign(&p, alignment, n) == 0 ? p : nullptr;
}
}  // namespace

#endif

namespace {

void* Allocate(size_t n, const void* caller) {
  if (ShouldFail(caller)) return nullptr;
  return RawAllocate(n != 0 ? n : 1);
}

void* AllocateAligned(size_t n, std::align_val_t alignment, const void* caller) {
  if (ShouldFail(caller)) return nullptr;
  const size_t a = static_cast<size_t>(alignment);
  return RawAllocateAligned(a < sizeof(void*) ? sizeof(void*) : a, n != 0 ? n : 1);
}

void* OrThrow(void* p) {
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

// Every form of operator new and delete; all blocks come from malloc or posix_memalign and go
// back through free.
#define KAZ_CALLER __builtin_return_address(0)
void* operator new(size_t n) { return OrThrow(Allocate(n, KAZ_CALLER)); }
void* operator new[](size_t n) { return OrThrow(Allocate(n, KAZ_CALLER)); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return Allocate(n, KAZ_CALLER); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return Allocate(n, KAZ_CALLER); }
void* operator new(size_t n, std::align_val_t a) { return OrThrow(AllocateAligned(n, a, KAZ_CALLER)); }
void* operator new[](size_t n, std::align_val_t a) {
  return OrThrow(AllocateAligned(n, a, KAZ_CALLER));
}
void* operator new(size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return AllocateAligned(n, a, KAZ_CALLER);
}
void* operator new[](size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return AllocateAligned(n, a, KAZ_CALLER);
}
#undef KAZ_CALLER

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
