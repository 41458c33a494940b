// guard_buffer.cpp: page-mapped buffers ending at a PROT_NONE page.
#include "tests/util/guard_buffer.h"

#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <stdexcept>

namespace kaztest {

GuardBuffer::GuardBuffer(size_t bytes, uint8_t fill) : size_(bytes) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t body = (bytes + page - 1) / page * page;
  map_bytes_ = body + page;
  map_ = mmap(nullptr, map_bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map_ == MAP_FAILED) throw std::runtime_error("GuardBuffer: mmap failed");
  uint8_t* base = static_cast<uint8_t*>(map_);
  mprotect(base + body, page, PROT_NONE);
  data_ = base + body - bytes;
  memset(data_, fill, bytes);
}

GuardBuffer::~GuardBuffer() {
  if (map_ != nullptr && map_ != MAP_FAILED) munmap(map_, map_bytes_);
}

}  // namespace kaztest
