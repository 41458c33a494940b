// failing_alloc.h: an allocation-failure hook for tests. A test binary links one of the two object
// libraries of tests/util/CMakeLists.txt: kaz::test_failing_new replaces operator new in all its
// forms (safe beside a sanitizer's allocator, which keeps malloc); kaz::test_failing_alloc also
// interposes malloc, calloc, realloc, posix_memalign, aligned_alloc and memalign, so the C calls of
// the library and of the system libraries fail too (not beside a sanitizer).
//
// While counting, every allocation of every thread is counted; the armed one fails as the call
// fails when memory is short (null and ENOMEM, std::bad_alloc from a throwing new). Frees are not
// counted.
#ifndef KAZ_TESTS_UTIL_FAILING_ALLOC_H
#define KAZ_TESTS_UTIL_FAILING_ALLOC_H

namespace kaztest {

// Starts counting from 0 and arms the nth allocation from now to fail (1-based; 0: none fails).
void StartAllocationCount(long failNth);
// Stops counting (and failing); answers the allocations counted since the start.
long StopAllocationCount();
// Allocations made to fail since the last start (0 or 1).
long AllocationsFailed();

}  // namespace kaztest

#endif
