// libc_allocator.h: glibc's own allocator under its second names, for test and benchmark binaries
// that interpose malloc and the calls beside it and forward to these.
#ifndef KAZ_TESTS_UTIL_LIBC_ALLOCATOR_H
#define KAZ_TESTS_UTIL_LIBC_ALLOCATOR_H

#include <stddef.h>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

#endif
