// work_memory.cpp: the cache of working blocks: a registry of every block handed out, the kept
// ones among them, and the leases, plane and image forms over it.
#include "refocus/work_memory.h"

#include <string.h>

#include <algorithm>
#include <mutex>

#include "base/kaz_alloc.h"
#include "base/kaz_image.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define KAZ_WORK_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define KAZ_WORK_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define KAZ_WORK_POISON(p, n) ((void)(p), (void)(n))
#define KAZ_WORK_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

// The slack of AlignedMalloc around the data: 4104 bytes or more before, 4096 or more after.
constexpr size_t kBlockAlign = 64;
constexpr size_t kFrontSlack = 4104;
constexpr size_t kBackSlack = 4096;
constexpr size_t kSlack = kBlockAlign + kFrontSlack + kBackSlack;

struct Block {
  void* raw;  // from the guarded allocator, so its failure seam reaches these blocks too
  uint8_t* data;
  size_t capacity;
  bool inUse;
  uint64_t keptAt;  // order in which kept blocks came back; the oldest goes first
};

// Entries for every block handed out and not yet freed: a large call holds about 45 at once.
constexpr int32_t kMaxBlocks = 256;

// Plain static storage (constant-initialised, never destroyed, nothing on the heap): blocks may
// still come back while the process exits, and a library unloaded after its handles are gone
// leaves nothing behind.
struct Registry {
  std::mutex mutex;
  Block blocks[kMaxBlocks];
  int32_t count;
  size_t kept;  // bytes of the blocks not in use
  uint64_t clock;
};
Registry gRegistry{};

// A kept block serves a request it does not exceed by more than a quarter (and 64 KiB), so a
// small plane does not pin a large block.
bool Fits(size_t capacity, size_t bytes) {
  return capacity >= bytes && capacity - bytes <= bytes / 4 + (size_t{64} << 10);
}

int32_t Find(const Registry& r, const void* data) {
  for (int32_t i = 0; i < r.count; ++i)
    if (r.blocks[i].data == data) return i;
  return -1;
}

// Frees entry i (the caller holds the mutex and has taken its bytes out of kept).
void Remove(Registry& r, int32_t i) {
  KAZ_WORK_UNPOISON(r.blocks[i].data, r.blocks[i].capacity);
  iacFree(r.blocks[i].raw);
  r.blocks[i] = r.blocks[--r.count];
}

// Frees the oldest kept blocks until keeping extra more bytes stays within the limit (and, with
// entry, until an entry is free). The caller holds the mutex.
void MakeRoom(Registry& r, size_t extra, bool entry) {
  while (r.kept + extra > kWorkMemoryLimit || (entry && r.count == kMaxBlocks)) {
    int32_t oldest = -1;
    for (int32_t i = 0; i < r.count; ++i)
      if (!r.blocks[i].inUse && (oldest < 0 || r.blocks[i].keptAt < r.blocks[oldest].keptAt))
        oldest = i;
    if (oldest < 0) return;
    r.kept -= r.blocks[oldest].capacity;
    Remove(r, oldest);
  }
}

}  // namespace

uint8_t* WorkMemoryTake(size_t bytes) {
  Registry& r = gRegistry;
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    Block* best = nullptr;
    for (int32_t i = 0; i < r.count; ++i) {
      Block& b = r.blocks[i];
      if (!b.inUse && Fits(b.capacity, bytes) && (best == nullptr || b.capacity < best->capacity))
        best = &b;
    }
    if (best != nullptr) {
      best->inUse = true;
      r.kept -= best->capacity;
      KAZ_WORK_UNPOISON(best->data, best->capacity);
      return best->data;
    }
  }
  if (bytes > static_cast<size_t>(INT32_MAX - KAZ_ALLOC_OVERHEAD) - kSlack) return nullptr;
  void* raw = iacMalloc(static_cast<int32_t>(bytes + kSlack));
  if (raw == nullptr) return nullptr;
  const uintptr_t front = reinterpret_cast<uintptr_t>(raw) + kFrontSlack;
  uint8_t* data = reinterpret_cast<uint8_t*>((front + kBlockAlign - 1) & ~uintptr_t{kBlockAlign - 1});
  std::lock_guard<std::mutex> lock(r.mutex);
  MakeRoom(r, 0, true);
  // Every entry in use: more planes at once than any set of calls needs; answered as no memory.
  if (r.count == kMaxBlocks) {
    iacFree(raw);
    return nullptr;
  }
  r.blocks[r.count++] = Block{raw, data, bytes, true, 0};
  return data;
}

bool WorkMemoryGive(const void* block) {
  if (block == nullptr) return true;
  Registry& r = gRegistry;
  std::lock_guard<std::mutex> lock(r.mutex);
  const int32_t i = Find(r, block);
  if (i < 0 || !r.blocks[i].inUse) return false;
  const size_t capacity = r.blocks[i].capacity;
  if (capacity < kWorkMemoryMinBlock || capacity > kWorkMemoryLimit) {
    Remove(r, i);
    return true;
  }
  // The block stays marked in use while room is made, so it is not among the ones freed; the
  // entries may move meanwhile.
  MakeRoom(r, capacity, false);
  Block& b = r.blocks[Find(r, block)];
  b.inUse = false;
  b.keptAt = ++r.clock;
  KAZ_WORK_POISON(b.data, b.capacity);
  r.kept += capacity;
  return true;
}

void WorkMemoryDrop() {
  Registry& r = gRegistry;
  std::lock_guard<std::mutex> lock(r.mutex);
  for (int32_t i = r.count - 1; i >= 0; --i)
    if (!r.blocks[i].inUse) Remove(r, i);
  r.kept = 0;
}

size_t WorkMemoryKeptBytes() {
  Registry& r = gRegistry;
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.kept;
}

uint8_t* WorkLeases::Take(size_t bytes) {
  uint8_t* p = WorkMemoryTake(bytes);
  if (p == nullptr) return nullptr;
  try {
    blocks_.push_back(p);
  } catch (...) {
    WorkMemoryGive(p);
    return nullptr;
  }
  return p;
}

bool WorkLeases::Give(const void* block) {
  if (block == nullptr) return false;
  auto it = std::find(blocks_.begin(), blocks_.end(), block);
  if (it == blocks_.end()) return false;
  WorkMemoryGive(*it);
  blocks_.erase(it);
  return true;
}

void WorkLeases::GiveAll() {
  for (uint8_t* p : blocks_) WorkMemoryGive(p);
  blocks_.clear();
}

void LeaseMat(WorkLeases& leases, Mat& m, int32_t rows, int32_t cols, int32_t type) {
  m.create(rows, cols, type, nullptr);
  const int64_t step = int64_t{m.depthBytes} * m.nChannels * cols;
  if (rows < 0 || cols < 0 || m.nChannels < 1 || step > INT32_MAX || step * rows > INT32_MAX)
    return;
  // A zero-sized plane still gets a block, as AlignedMalloc gives one.
  m.data = leases.Take(static_cast<size_t>(step * rows));
}

void ReturnMat(WorkLeases& leases, Mat& m) {
  leases.Give(m.data);
  m.release();
}

KAZ_IMAGE CreateWorkImage(int32_t w, int32_t h, int32_t format) {
  KAZ_IMAGE img;
  memset(&img, 0, sizeof img);
  if (w < 1 || h < 1) return img;
  const int64_t W = w, H = h, wh = W * H;
  int64_t bytes = 0, stride0 = W;
  switch (format) {
    case KAZ_FMT_GRAY: bytes = wh; break;
    case 21: stride0 = 4 * W; bytes = 4 * wh; break;  // four bytes per element
    case KAZ_FMT_NV12:
    case KAZ_FMT_NV21:
    case KAZ_FMT_YV12:
      if (w % 2 != 0 || h % 2 != 0) return img;
      bytes = 3 * wh / 2;
      break;
    default:
      return img;
  }
  if (bytes > INT32_MAX || stride0 > INT32_MAX) return img;
  uint8_t* block = WorkMemoryTake(static_cast<size_t>(bytes));
  if (block == nullptr) return img;
  img.format = format;
  img.width = w;
  img.height = h;
  img.data[0] = block;
  img.stride[0] = static_cast<int32_t>(stride0);
  if (format == KAZ_FMT_NV12 || format == KAZ_FMT_NV21) {
    img.data[1] = block + wh;
    img.stride[1] = w;
  } else if (format == KAZ_FMT_YV12) {
    img.data[1] = block + wh;
    img.data[2] = block + wh + wh / 4;
    img.stride[1] = img.stride[2] = w / 2;
  }
  return img;
}

void FreeWorkImage(KAZ_IMAGE* img) {
  if (img == nullptr || img->data[0] == nullptr) return;
  if (!WorkMemoryGive(img->data[0])) kazImageFree(img);
  img->data[0] = nullptr;
}
