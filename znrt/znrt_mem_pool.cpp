// znrt_mem_pool.cpp: the cell pool znrt_memp (first fit, split on allocation, merge on release)
// and the checked heap wrappers.
#include "znrt/znrt_mem_pool.h"

#include <stdlib.h>

#include <new>

#include "znrt/libznrt_common.h"

namespace {

// Largest payload a cell may describe: sizes are compared as signed 32-bit values.
constexpr int64_t kMaxPayload = 0x7FFFFFE0;

CellHeader* next_cell(CellHeader* h) {
  return reinterpret_cast<CellHeader*>(reinterpret_cast<uint8_t*>(h) + 32 + h->size);
}

void* payload_of(CellHeader* h) { return reinterpret_cast<uint8_t*>(h) + 32; }

CellHeader* write_header(void* at, uint32_t size, uint32_t in_use) {
  CellHeader* h = new (at) CellHeader;  // the 24 spare bytes stay as they were
  h->size = size;
  h->in_use = in_use;
  return h;
}

}  // namespace

znrt_memp::znrt_memp(void* blk, int64_t size) {
  if (blk != nullptr) {
    block = blk;
    owns_block = 0;
  } else {
    void* p = nullptr;
    if (size > 0 && posix_memalign(&p, 32, static_cast<size_t>(size)) == 0) {
      block = p;
      owns_block = 1;
    } else {
      ZNRT_LOGE("[FATALERROR] znrt_memp alloc failed.");
    }
  }
  if (block == nullptr) {
    ZNRT_LOGE("[FATALERROR] znrt_memp alloc failed.");
    return;
  }
  uintptr_t start = reinterpret_cast<uintptr_t>(block);
  uintptr_t aligned = (start + 31) & ~static_cast<uintptr_t>(31);
  int64_t usable = size - static_cast<int64_t>(aligned - start);
  if (usable < 96) {
    ZNRT_LOGE("[FATALERROR] znrt_memp: mSize is not large enough");
    return;
  }
  int64_t payload = ((usable - 64) / 32) * 32;
  // A block beyond what a 32-bit cell can describe serves its first 2 GiB only.
  if (payload > kMaxPayload) payload = kMaxPayload;
  CellHeader* first =
      write_header(reinterpret_cast<void*>(aligned), static_cast<uint32_t>(payload), 0);
  write_header(next_cell(first), kCellEndMarker, 0);
  first_cell = first;
}

znrt_memp::~znrt_memp() {
  if (owns_block) checked_free(&block, __FILE__, __func__, __LINE__);
}

void* just_alloc(znrt_memp* pool, int64_t size) {
  CellHeader* first = pool ? pool->first_cell : nullptr;
  int64_t rounded = size > 0 ? (size + 31) / 32 * 32 : 0;
  if (rounded == 0 || first == nullptr) {
    ZNRT_LOGE("dwSize = %d, pCellHeader = %p", static_cast<int>(rounded),
              static_cast<void*>(first));
    return nullptr;
  }
  for (CellHeader* h = first; h->size != kCellEndMarker; h = next_cell(h)) {
    if (h->in_use || static_cast<int64_t>(h->size) < rounded) continue;
    // Signed: a cell only a little larger than the request gives a negative remainder.
    int64_t remainder = static_cast<int64_t>(h->size) - rounded - 32;
    if (remainder < 32) {
      h->in_use = 1;
    } else {
      write_header(reinterpret_cast<uint8_t*>(payload_of(h)) + rounded,
                   static_cast<uint32_t>(remainder), 0);
      h->size = static_cast<uint32_t>(rounded);
      h->in_use = 1;
    }
    return payload_of(h);
  }
  ZNRT_LOGE("ZNRT Alloc failed.");
  return nullptr;
}

void just_free(znrt_memp* pool, void* ptr) {
  CellHeader* first = pool ? pool->first_cell : nullptr;
  if (ptr == nullptr || first == nullptr) {
    ZNRT_LOGE("ptr = %p, pCellHeader = %p", ptr, static_cast<void*>(first));
    return;
  }
  CellHeader* prev = nullptr;
  CellHeader* h = first;
  while (h->size != kCellEndMarker && payload_of(h) != ptr) {
    prev = h;
    h = next_cell(h);
  }
  if (h->size == kCellEndMarker) return;  // not a payload this pool handed out
  h->in_use = 0;
  CellHeader* next = next_cell(h);
  if (next->size != kCellEndMarker && !next->in_use) h->size += 32 + next->size;
  if (prev != nullptr && !prev->in_use) prev->size += 32 + h->size;
}

void* checked_malloc(size_t size, const char* file, const char* func, int line) {
  if (size == 0) return nullptr;
  return malloc(size);
}

void checked_free(void** ptr, const char* file, const char* func, int line) {
  if (ptr == nullptr || *ptr == nullptr) return;
  free(*ptr);
  *ptr = nullptr;
}
