// work_memory.h: the refocus engine's large working blocks, kept between calls.
//
// A fresh multi-megabyte plane costs one page fault per 4 KiB page on first touch, which for a
// 12 MP photo costs more than much of the work done on the planes. The blocks a call gives back
// therefore stay in a process-wide cache of at most kWorkMemoryLimit bytes, and the next plane of
// a fitting size takes one of them instead of fresh memory. A block holds whatever its last user
// left in it; every plane is written before it is read, so no result depends on that.
// kazLumaveilUninit empties the cache (WorkMemoryDrop); so does nothing else, except that a block
// given back when the cache is full is freed.
//
// Blocks have the layout of AlignedMalloc (cpufilters/mat.h): 64-byte aligned, with the slack
// before and after that lets kernels read a row beyond either end of a plane.
#ifndef KAZ_REFOCUS_WORK_MEMORY_H
#define KAZ_REFOCUS_WORK_MEMORY_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "cpufilters/mat.h"
#include "kaz_luma_veil.h"

// The most the cache keeps between calls: the blocks of one 12 MP blur with capture effect
// first (about 110 MiB) and some room for a second photo size.
constexpr size_t kWorkMemoryLimit = size_t{160} << 20;
// Smaller blocks are not kept: the system allocator recycles them without faults.
constexpr size_t kWorkMemoryMinBlock = size_t{256} << 10;

// A block of at least bytes (null when memory is short); give it back with WorkMemoryGive.
uint8_t* WorkMemoryTake(size_t bytes);
// Gives back a block from WorkMemoryTake: kept in the cache, or freed when the cache is full or
// the block is small. False (and nothing done) for any other pointer; null gives true.
bool WorkMemoryGive(const void* block);
// Frees every block the cache keeps; blocks in use stay theirs.
void WorkMemoryDrop();
// Bytes the cache keeps now (blocks not in use).
size_t WorkMemoryKeptBytes();

// The blocks one run takes, all given back when it ends (or one by one before).
class WorkLeases {
 public:
  WorkLeases() = default;
  ~WorkLeases() { GiveAll(); }
  WorkLeases(const WorkLeases&) = delete;
  WorkLeases& operator=(const WorkLeases&) = delete;

  uint8_t* Take(size_t bytes);
  // Gives back a block taken here: true; anything else is left alone: false.
  bool Give(const void* block);
  void GiveAll();

 private:
  std::vector<uint8_t*> blocks_;
};

// m becomes a non-owning rows x cols plane of type over a leased block, as Mat::create sizes it;
// data is null when the size does not fit int32 or memory is short.
void LeaseMat(WorkLeases& leases, Mat& m, int32_t rows, int32_t cols, int32_t type);
// Gives m's block back to leases (when it is one) and empties m.
void ReturnMat(WorkLeases& leases, Mat& m);

// An image of w x h in format 9, 17, 18, 20 or 21 laid out as kazImageCreate lays it out, its
// planes in one working block; the record is all zero when the format, the sides or memory do not
// allow it. Free it with FreeWorkImage.
KAZ_IMAGE CreateWorkImage(int32_t w, int32_t h, int32_t format);
// Gives a CreateWorkImage block back, frees any other image with kazImageFree; data[0] null after.
void FreeWorkImage(KAZ_IMAGE* img);

#endif
