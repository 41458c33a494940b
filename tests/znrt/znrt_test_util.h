// znrt_test_util.h: what the engine's tests share: a net in owner storage, the logger threshold
// opened for a test and closed after it, and log-line matching.
#ifndef KAZ_TESTS_ZNRT_ZNRT_TEST_UTIL_H
#define KAZ_TESTS_ZNRT_ZNRT_TEST_UTIL_H

#include <stdio.h>

#include <string>
#include <type_traits>
#include <vector>

#include "tests/util/log_capture.h"
#include "znrt/libznrt.h"

namespace znrttest {

// Storage that an owner provides, with the net constructed and destroyed in place.
class OwnedNet {
 public:
  OwnedNet() { create_net(net()); }
  ~OwnedNet() {
    if (!uninit_done_) impl_uninit(net());
    destroy_net(net());
  }
  OwnedNet(const OwnedNet&) = delete;
  OwnedNet& operator=(const OwnedNet&) = delete;
  znrt_net* net() { return reinterpret_cast<znrt_net*>(&storage_); }
  znrt_net* operator->() { return net(); }
  void uninit() {
    impl_uninit(net());
    uninit_done_ = true;
  }

 private:
  typename std::aligned_storage<sizeof(znrt_net), alignof(znrt_net)>::type storage_;
  bool uninit_done_ = false;
};

inline int32_t NoInit(znrt_net*) { return 0; }
inline int32_t NoForward(znrt_net*, int32_t) { return 0; }
inline void NoRelease() {}

// Opens the logger down to DEBUG for one scope and restores the threshold of 3 after it.
class VerboseLog {
 public:
  VerboseLog() { set_log_config(0, nullptr); }
  ~VerboseLog() { set_log_config(3, nullptr); }
};

// The message part of a LOG_ZNRT line: the text between "]" after the stamp and the call site.
inline std::string Message(const std::string& line) {
  size_t start = line.find(']');
  if (start == std::string::npos) return line;
  std::string rest = line.substr(start + 1);
  size_t site = rest.rfind('[');
  if (site != std::string::npos && rest.back() == '\n') rest = rest.substr(0, site);
  if (!rest.empty() && rest.back() == '\n') rest.pop_back();
  return rest;
}

inline std::vector<std::string> Messages(const kaztest::LogCapture& cap) {
  std::vector<std::string> out;
  for (const auto& l : cap.lines())
    if (l.tag == "LOG_ZNRT") out.push_back(Message(l.text));
  return out;
}

inline bool Logged(const kaztest::LogCapture& cap, const std::string& message) {
  for (const auto& m : Messages(cap))
    if (m == message) return true;
  return false;
}

inline std::string Hex(int32_t status) {
  char b[16];
  snprintf(b, sizeof b, "0x%x", static_cast<unsigned>(status));
  return b;
}

}  // namespace znrttest

#endif
