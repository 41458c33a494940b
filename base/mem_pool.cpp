// mem_pool.cpp: the arena pool: a chain of 16-byte headers and bodies inside one guarded block,
// each used body laid out as a guarded block of its own.
#include "base/kaz_mem_pool.h"

#include <stdint.h>
#include <string.h>

#include <algorithm>

#include "base/alloc_internal.h"
#include "base/kaz_alloc.h"

std::mutex kazMemPoolMutex;

namespace {

// size: body bytes (a multiple of 8), kEnd for the end marker; used: 1 while handed out. The first
// header's spare bytes keep the address of the underlying block.
struct Header {
  int32_t size;
  int32_t used;
  uint8_t spare[8];
};
static_assert(sizeof(Header) == 16, "the chain layout needs 16-byte headers");

constexpr int32_t kEnd = -1;
constexpr int32_t kHeader = 16;
// A used body starts with the guarded layout: size word, 12 spare bytes, head guard.
constexpr int32_t kUserOffset = kHeader + KAZ_ALLOC_HEADER;

Header* First(kazMemPool* pool) { return reinterpret_cast<Header*>(pool); }
Header* Next(Header* h) {
  return reinterpret_cast<Header*>(reinterpret_cast<uint8_t*>(h) + kHeader + h->size);
}
uint8_t* User(Header* h) { return reinterpret_cast<uint8_t*>(h) + kUserOffset; }
bool IsFreeBlock(const Header* h) { return h->size != kEnd && h->used == 0; }

// Body for n caller bytes: n + 48 rounded up to 8. False for sizes no body can have.
bool BodyFor(int32_t n, int32_t* need) {
  if (n < 0 || n > INT32_MAX - 55) return false;
  *need = (n + 55) & ~7;
  return true;
}

// Cuts a free block off the end of h's body when what is left after its header is >= min_rest.
bool SplitTail(Header* h, int32_t need, int32_t min_rest) {
  int32_t rest = h->size - need - kHeader;
  if (rest < min_rest) return false;
  h->size = need;
  Header* t = Next(h);
  t->size = rest;
  t->used = 0;
  return true;
}

void MergeNext(Header* h) {
  Header* n = Next(h);
  if (IsFreeBlock(n)) h->size += n->size + kHeader;
}

// The used block whose caller bytes start at p, and its predecessor (null for the first).
Header* FindUsed(kazMemPool* pool, const void* p, Header** prev) {
  Header* before = nullptr;
  for (Header* h = First(pool); h->size != kEnd; before = h, h = Next(h)) {
    if (User(h) == p) {
      if (h->used != 1) return nullptr;
      *prev = before;
      return h;
    }
  }
  return nullptr;
}

void* AllocLocked(kazMemPool* pool, int32_t n) {
  int32_t need;
  if (!BodyFor(n, &need)) return nullptr;
  for (Header* h = First(pool); h->size != kEnd; h = Next(h)) {
    if (h->used == 0 && h->size >= need) {
      SplitTail(h, need, 32);
      h->used = 1;
      kazGuardWrite(User(h), n);
      return User(h);
    }
  }
  return nullptr;
}

void FreeLocked(Header* h, Header* prev) {
  kazGuardCheck(User(h));
  h->used = 0;
  MergeNext(h);
  if (prev != nullptr && prev->used == 0) MergeNext(prev);
}

void* ReallocLocked(kazMemPool* pool, void* p, int32_t n) {
  if (p == nullptr) return AllocLocked(pool, n);
  int32_t need;
  Header* prev = nullptr;
  Header* h = FindUsed(pool, p, &prev);
  if (h == nullptr || !BodyFor(n, &need)) return nullptr;
  if (h->size >= need) {  // shrink in place, giving back a tail worth keeping
    if (SplitTail(h, need, 33)) MergeNext(Next(h));
    kazGuardWrite(User(h), n);
    return p;
  }
  Header* next = Next(h);
  if (IsFreeBlock(next) && h->size + kHeader + next->size >= need) {  // grow into the successor
    h->size += kHeader + next->size;
    SplitTail(h, need, 32);
    kazGuardWrite(User(h), n);
    return p;
  }
  void* q = AllocLocked(pool, n);
  if (q == nullptr) return nullptr;
  int32_t old;
  memcpy(&old, static_cast<uint8_t*>(p) - KAZ_ALLOC_HEADER, sizeof old);
  memcpy(q, p, static_cast<size_t>(std::min(old, n)));
  h = FindUsed(pool, p, &prev);  // the allocation may have split the predecessor
  FreeLocked(h, prev);
  return q;
}

}  // namespace

kazMemPool* kazMemPoolCreate(int32_t size) {
  auto* block = static_cast<uint8_t*>(iacMalloc(size));
  if (block == nullptr) return nullptr;
  uint8_t* start = block + (8 - reinterpret_cast<uintptr_t>(block) % 8) % 8;
  // Room for the first header and the end marker.
  int64_t usable = (static_cast<int64_t>(size) - 2 * kHeader - (start - block)) & ~int64_t{7};
  if (usable < 1) {
    iacFree(block);
    return nullptr;
  }
  auto* first = reinterpret_cast<Header*>(start);
  first->size = static_cast<int32_t>(usable);
  first->used = 0;
  memcpy(first->spare, &block, sizeof block);
  Header* end = Next(first);
  end->size = kEnd;
  end->used = 0;
  return reinterpret_cast<kazMemPool*>(start);
}

void kazMemPoolDestroy(kazMemPool* pool) {
  if (pool == nullptr) return;
  uint8_t* block;
  memcpy(&block, First(pool)->spare, sizeof block);
  iacFree(block);
}

void* kazMemPoolAlloc(kazMemPool* pool, int32_t n) {
  if (pool == nullptr) return iacMalloc(n);
  std::lock_guard<std::mutex> lock(kazMemPoolMutex);
  return AllocLocked(pool, n);
}

void kazMemPoolFree(kazMemPool* pool, void* p) {
  if (pool == nullptr) return iacFree(p);
  std::lock_guard<std::mutex> lock(kazMemPoolMutex);
  Header* prev = nullptr;
  Header* h = FindUsed(pool, p, &prev);
  if (h != nullptr) FreeLocked(h, prev);
}

void* kazMemPoolRealloc(kazMemPool* pool, void* p, int32_t n) {
  if (pool == nullptr) return iacRealloc(p, n);
  if (n == 0) return nullptr;
  std::lock_guard<std::mutex> lock(kazMemPoolMutex);
  return ReallocLocked(pool, p, n);
}

int32_t kazMemPoolGetMaxFree(kazMemPool* pool) {
  if (pool == nullptr) return 3;
  std::lock_guard<std::mutex> lock(kazMemPoolMutex);
  int32_t best = 0;
  for (Header* h = First(pool); h->size != kEnd; h = Next(h))
    if (h->used == 0) best = std::max(best, h->size);
  return best;
}

int32_t kazMemPoolGetUsed(kazMemPool* pool) {
  if (pool == nullptr) return 3;
  std::lock_guard<std::mutex> lock(kazMemPoolMutex);
  int32_t used = 0;
  for (Header* h = First(pool); h->size != kEnd; h = Next(h))
    if (h->used == 1) used += h->size;
  return used;
}
