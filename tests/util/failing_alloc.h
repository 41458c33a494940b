// failing_alloc.h: an allocation-failure hook for tests. A test binary links one of the two object
// libraries of tests/util/CMakeLists.txt: kaz::test_failing_new replaces operator new in all its
// forms (safe beside a sanitizer's allocator, which keeps malloc); kaz::test_failing_alloc also
// interposes malloc, calloc, realloc, posix_memalign, aligned_alloc and memalign, so the C calls of
// the library and of the system libraries fail too (not beside a sanitizer).
//
// While counting, the allocations of every thread are counted; the armed one fails as the call
// fails when memory is short (null and ENOMEM, std::bad_alloc from a throwing new). Frees are not
// counted.
#ifndef KAZ_TESTS_UTIL_FAILING_ALLOC_H
#define KAZ_TESTS_UTIL_FAILING_ALLOC_H

namespace kaztest {

// Which allocations count.
enum class AllocationScope {
  kAll,  // every allocation of the process
  // Only those the test binary's own code makes (the library is linked into it statically),
  // directly or through the C and C++ runtime (libc, libstdc++, libgcc, libm, the dynamic
  // loader) working for it. Every other shared object's are left alone: a GL driver's
  // allocations are not the library's to mend, and a driver may abort on them.
  kTestBinary,
};

// Starts counting from 0 and arms the nth allocation from now to fail (1-based; 0: none fails).
void StartAllocationCount(long failNth, AllocationScope scope = AllocationScope::kAll);
// Stops counting (and failing); answers the allocations counted since the start.
long StopAllocationCount();
// Allocations made to fail since the last start (0 or 1).
long AllocationsFailed();

}  // namespace kaztest

#endif
