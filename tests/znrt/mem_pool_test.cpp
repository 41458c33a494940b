// mem_pool_test.cpp: the cell pool's arithmetic (set-up, first fit, split, merge), its refusals,
// the checked heap wrappers and the net-level pair mem_alloc / mem_free.
#include <gtest/gtest.h>

#include <vector>

#include "tests/znrt/znrt_test_util.h"
#include "znrt/libznrt.h"
#include "znrt/znrt_mem_pool.h"

using znrttest::Logged;

namespace {

// A 4096-byte block whose start is 32-byte aligned (the pool is built over a part of it).
struct Block {
  // The extra 64 bytes leave room for the pool that starts one byte in and ends at 4097, and for
  // the test pointer at offset 4136.
  alignas(32) uint8_t bytes[4096 + 64];
};

// The cells of a pool as (payload size, in use) pairs, end marker excluded.
std::vector<std::pair<uint32_t, uint32_t>> Cells(const znrt_memp& pool) {
  // Walks the pool by its own sizes: each header takes 32 bytes and the next one follows its
  // payload. A wrong size would send the walk astray, so comparing the list also checks that the
  // cells join up. A pool without a first cell gives an empty list.
  std::vector<std::pair<uint32_t, uint32_t>> out;
  CellHeader* h = pool.first_cell;
  while (h && h->size != kCellEndMarker) {
    out.push_back({h->size, h->in_use});
    h = reinterpret_cast<CellHeader*>(reinterpret_cast<uint8_t*>(h) + 32 + h->size);
  }
  return out;
}

using CellList = std::vector<std::pair<uint32_t, uint32_t>>;

}  // namespace

TEST(znrt_memp, FreshBlockIsOneFreeCellAndAnEndMarker) {
  Block b;
  znrt_memp pool(b.bytes, 4096);
  ASSERT_EQ(static_cast<void*>(pool.first_cell), static_cast<void*>(b.bytes));
  EXPECT_EQ(pool.owns_block, 0u);
  // 4096 less 32 bytes for the cell's header and 32 for the end marker leaves 4032.
  EXPECT_EQ(Cells(pool), (CellList{{4032, 0}}));
  auto* end = reinterpret_cast<CellHeader*>(b.bytes + 32 + 4032);
  EXPECT_EQ(end->size, kCellEndMarker);
  EXPECT_EQ(end->in_use, 0u);
}

TEST(znrt_memp, AllocationRoundsToCellsAndSplitsWhenTheRestHoldsACell) {
  // Requests round up to a multiple of 32, and a split costs another 32-byte header: 33 becomes
  // 64, and 4032 - 64 - 32 = 3936 stays free. For 3969 the rounded size is 4000, and the 32 bytes
  // over would hold a header but no payload.
  struct Case {
    int64_t request;
    CellList after;
  } cases[] = {
      {1, {{32, 1}, {3968, 0}}},  {32, {{32, 1}, {3968, 0}}},
      {33, {{64, 1}, {3936, 0}}}, {3968, {{3968, 1}, {32, 0}}},  // 32 bytes left: a cell of its own
      {3969, {{4032, 1}}},  // the rest would be below a cell: whole cell taken
      {4000, {{4032, 1}}},        {4032, {{4032, 1}}},
  };
  for (const Case& c : cases) {
    Block b;
    znrt_memp pool(b.bytes, 4096);
    void* p = just_alloc(&pool, c.request);
    ASSERT_EQ(p, b.bytes + 32) << c.request;
    EXPECT_EQ(Cells(pool), c.after) << c.request;
  }
}

TEST(znrt_memp, RefusalsAreLoggedAndReturnNull) {
  Block b;
  znrt_memp pool(b.bytes, 4096);
  kaztest::LogCapture cap;
  // One byte more than the single free cell holds.
  EXPECT_EQ(just_alloc(&pool, 4033), nullptr);
  EXPECT_TRUE(Logged(cap, "ZNRT Alloc failed."));
  EXPECT_EQ(just_alloc(&pool, 0), nullptr);
  EXPECT_EQ(just_alloc(&pool, -5), nullptr);
  EXPECT_EQ(znrttest::Messages(cap).size(), 3u);
  EXPECT_EQ(znrttest::Messages(cap)[1].rfind("dwSize = 0, pCellHeader = ", 0), 0u);
  just_free(&pool, nullptr);
  // "(nil)" is how glibc prints a null pointer with %p.
  EXPECT_EQ(znrttest::Messages(cap).back().rfind("ptr = (nil), pCellHeader = ", 0), 0u);
  EXPECT_EQ(Cells(pool), (CellList{{4032, 0}}));
}

TEST(znrt_memp, FirstFitTakesTheFirstLargeEnoughFreeCell) {
  Block b;
  znrt_memp pool(b.bytes, 4096);
  void* a = just_alloc(&pool, 64);
  void* x = just_alloc(&pool, 32);
  void* c = just_alloc(&pool, 128);
  just_free(&pool, a);                                                    // a 64-byte hole in front
  // c's payload ends where the next header starts, so the new payload lies 128 + 32 bytes after c.
  EXPECT_EQ(just_alloc(&pool, 96), static_cast<uint8_t*>(c) + 128 + 32);  // too big for the hole
  EXPECT_EQ(just_alloc(&pool, 64), a);
  just_free(&pool, x);
}

TEST(znrt_memp, FreeMergesWithBothNeighbours) {
  Block b;
  znrt_memp pool(b.bytes, 4096);
  void* first = just_alloc(&pool, 32);
  void* middle = just_alloc(&pool, 32);
  void* last = just_alloc(&pool, 32);
  EXPECT_EQ(Cells(pool), (CellList{{32, 1}, {32, 1}, {32, 1}, {3840, 0}}));
  just_free(&pool, middle);
  EXPECT_EQ(Cells(pool), (CellList{{32, 1}, {32, 0}, {32, 1}, {3840, 0}}));
  // The freed cell takes in its free neighbour together with that neighbour's header: 32 + 32 + 32
  // = 96.
  just_free(&pool, first);
  EXPECT_EQ(Cells(pool), (CellList{{96, 0}, {32, 1}, {3840, 0}}));
  // Free cells now lie on both sides, and two headers are absorbed: 96 + 32 + 32 + 32 + 3840 =
  // 4032, the fresh pool again.
  just_free(&pool, last);
  EXPECT_EQ(Cells(pool), (CellList{{4032, 0}}));
}

TEST(znrt_memp, PointerInsideAPayloadChangesNothing) {
  Block b;
  znrt_memp pool(b.bytes, 4096);
  uint8_t* p = static_cast<uint8_t*>(just_alloc(&pool, 64));
  kaztest::LogCapture cap;
  // A release works only with the exact address just_alloc returned. Other non-null pointers are
  // passed over without a log line, unlike null.
  just_free(&pool, p + 8);
  just_free(&pool, b.bytes + 4096 + 40);  // past the end marker
  EXPECT_EQ(Cells(pool), (CellList{{64, 1}, {3936, 0}}));
  EXPECT_TRUE(cap.lines().empty());
}

TEST(znrt_memp, SmallestBlockAndUnalignedStart) {
  Block b;
  kaztest::LogCapture cap;
  {
    // 96 is the least a pool can use: a header, one 32-byte payload and the end marker. Below
    // that, first_cell stays null and every request has to cope with it.
    znrt_memp pool(b.bytes, 95);
    EXPECT_EQ(pool.first_cell, nullptr);
    EXPECT_TRUE(Logged(cap, "[FATALERROR] znrt_memp: mSize is not large enough"));
    EXPECT_EQ(just_alloc(&pool, 1), nullptr);
  }
  {
    znrt_memp pool(b.bytes, 96);
    EXPECT_EQ(Cells(pool), (CellList{{32, 0}}));
  }
  {
    // Starting 1 byte past a boundary skips 31 bytes: 4096 - 31 - 64 rounds down to 4000.
    znrt_memp pool(b.bytes + 1, 4096);
    EXPECT_EQ(static_cast<void*>(pool.first_cell), static_cast<void*>(b.bytes + 32));
    EXPECT_EQ(Cells(pool), (CellList{{4000, 0}}));
    void* p = just_alloc(&pool, 10);
    // Headers are 32 bytes long and payloads are multiples of 32, so aligning the first cell
    // aligns every payload.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 32, 0u);
  }
}

TEST(znrt_memp, OwnBlockIsAllocatedAlignedAndFreed) {
  znrt_memp pool(nullptr, 1000);
  ASSERT_NE(pool.block, nullptr);
  EXPECT_EQ(pool.owns_block, 1u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(pool.first_cell) % 32, 0u);
  // 1000 - 64 = 936, rounded down to a multiple of 32 is 928.
  EXPECT_EQ(Cells(pool), (CellList{{928, 0}}));
}

TEST(znrt_memp, OwnBlockThatCannotBeAllocatedIsReportedTwice) {
  kaztest::LogCapture cap;
  znrt_memp pool(nullptr, 0);
  EXPECT_EQ(pool.first_cell, nullptr);
  auto m = znrttest::Messages(cap);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0], "[FATALERROR] znrt_memp alloc failed.");
  EXPECT_EQ(m[1], "[FATALERROR] znrt_memp alloc failed.");
  // The address only has to be non-null here; the pool has no cells to search.
  just_free(&pool, &pool);  // logged, nothing else
  EXPECT_EQ(cap.lines().size(), 3u);
}

TEST(CheckedHeap, ZeroSizeAndDoubleRelease) {
  EXPECT_EQ(checked_malloc(0, "f", "fn", 1), nullptr);
  void* p = checked_malloc(10, "f", "fn", 1);
  ASSERT_NE(p, nullptr);
  // Takes the address of the pointer and clears it, which is what makes the second release
  // harmless.
  checked_free(&p, "f", "fn", 1);
  EXPECT_EQ(p, nullptr);
  checked_free(&p, "f", "fn", 1);  // a null pointer is left alone
  checked_free(nullptr, "f", "fn", 1);
}

TEST(mem_alloc, HeapAndPoolPaths) {
  // No impl_init is called on this net, so it has no pool and its memory comes from the heap.
  znrttest::OwnedNet heap_net;
  EXPECT_EQ(mem_alloc(heap_net.net(), 0), nullptr);
  EXPECT_EQ(mem_alloc(heap_net.net(), -1), nullptr);
  void* p = mem_alloc(heap_net.net(), 100);
  ASSERT_NE(p, nullptr);
  void* keep = p;
  mem_free(heap_net.net(), p);
  EXPECT_EQ(p, keep);  // the caller's variable keeps its value

  // Declared before pool_net and therefore destroyed after it, since the net's pool keeps its
  // cells in this block.
  Block b;
  znrttest::OwnedNet pool_net;
  ASSERT_EQ(impl_init(pool_net.net(), znrttest::NoInit, znrttest::NoForward, znrttest::NoRelease,
                      "QOPT", 1, b.bytes, 4096),
            0);
  ASSERT_NE(pool_net->pool, nullptr);
  kaztest::LogCapture cap;
  EXPECT_EQ(mem_alloc(pool_net.net(), 0), nullptr);
  EXPECT_EQ(cap.lines().size(), 1u);  // the pool's own refusal line
  void* q = mem_alloc(pool_net.net(), 100);
  EXPECT_EQ(q, b.bytes + 32);
  // 100 rounds up to 128, and 4032 - 128 - 32 leaves 3872.
  EXPECT_EQ(Cells(*pool_net->pool), (CellList{{128, 1}, {3872, 0}}));
  mem_free(pool_net.net(), q);
  EXPECT_EQ(Cells(*pool_net->pool), (CellList{{4032, 0}}));
}
