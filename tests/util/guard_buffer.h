// guard_buffer.h: a byte buffer whose end touches an inaccessible page, so an over-read or an
// over-write past its last byte faults at once.
#ifndef KAZ_TESTS_UTIL_GUARD_BUFFER_H
#define KAZ_TESTS_UTIL_GUARD_BUFFER_H

#include <stddef.h>
#include <stdint.h>

namespace kaztest {

class GuardBuffer {
 public:
  explicit GuardBuffer(size_t bytes, uint8_t fill = 0);
  ~GuardBuffer();
  GuardBuffer(const GuardBuffer&) = delete;
  GuardBuffer& operator=(const GuardBuffer&) = delete;

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  void* map_ = nullptr;
  size_t map_bytes_ = 0;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace kaztest

#endif
