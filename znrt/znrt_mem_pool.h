// znrt_mem_pool.h: the first-fit memory pool znrt_memp over one block of 32-byte cells, and the
// checked heap wrappers that serve a net without a pool.
#ifndef KAZ_ZNRT_ZNRT_MEM_POOL_H
#define KAZ_ZNRT_ZNRT_MEM_POOL_H

#include <stddef.h>
#include <stdint.h>

// Header of one cell; the payload starts 32 bytes after it, so it is 32-byte aligned.
struct CellHeader {
  uint32_t size;    // payload bytes, a multiple of 32; 0xFFFFFFFF marks the end of the block
  uint32_t in_use;  // 1 used, 0 free
  uint8_t unused[24];
};
static_assert(sizeof(CellHeader) == 32, "cell headers are 32 bytes");

constexpr uint32_t kCellEndMarker = 0xFFFFFFFFu;

struct znrt_memp {
  void* block = nullptr;             // the caller's block, or the one the pool allocated
  CellHeader* first_cell = nullptr;  // null when setting up the pool failed
  uint32_t owns_block = 0;           // 1: the pool allocated the block and frees it

  // With a null block the pool allocates size bytes itself (32-byte aligned).
  znrt_memp(void* block, int64_t size);
  ~znrt_memp();
  znrt_memp(const znrt_memp&) = delete;
  znrt_memp& operator=(const znrt_memp&) = delete;
};

// A 32-byte-aligned payload of at least size bytes (rounded up to 32), or null.
void* just_alloc(znrt_memp* pool, int64_t size);
// Releases the cell whose payload starts at ptr and merges it with free neighbours; a pointer
// that is not a payload start changes nothing.
void just_free(znrt_memp* pool, void* ptr);

// malloc of size bytes, null for 0; the call site is not used.
void* checked_malloc(size_t size, const char* file, const char* func, int line);
// Frees *ptr and nulls it when both are non-null.
void checked_free(void** ptr, const char* file, const char* func, int line);

#define ZNRT_MALLOC(size) checked_malloc((size), __FILE__, __func__, __LINE__)
#define ZNRT_FREE(pptr) checked_free(reinterpret_cast<void**>(pptr), __FILE__, __func__, __LINE__)

#endif
