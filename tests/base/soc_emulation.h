// soc_emulation.h: test helpers that make this machine look like a phone (CPU counts and SoC files
// from fixtures) and that record the CPU masks threads ask to be bound to.
#ifndef KAZ_TESTS_BASE_SOC_EMULATION_H
#define KAZ_TESTS_BASE_SOC_EMULATION_H

#include <dirent.h>
#include <stddef.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/kaz_soc.h"
#include "platform/system.h"
#include "tests/util/test_data.h"

namespace kaztest {

// While it lives: the configured and online CPU counts are `cpus`, the SoC files are the named
// fixtures under tests/data (or absolute paths; "" names a file that does not exist), and the SoC
// caches start empty.
class PhoneEmulation {
 public:
  PhoneEmulation(long cpus, const std::string& cpuinfo, const std::string& fallback) {
    kazPlatformSetCpuCounts(cpus, cpus);
    Point(KAZ_SOC_FILE_CPUINFO, cpuinfo);
    Point(KAZ_SOC_FILE_FALLBACK, fallback);
    kazSocResetCache();
  }
  ~PhoneEmulation() {
    kazPlatformSetCpuCounts(0, 0);
    kazPlatformSetSocFilePath(KAZ_SOC_FILE_CPUINFO, nullptr);
    kazPlatformSetSocFilePath(KAZ_SOC_FILE_FALLBACK, nullptr);
    kazSocResetCache();
  }
  PhoneEmulation(const PhoneEmulation&) = delete;
  PhoneEmulation& operator=(const PhoneEmulation&) = delete;

  static std::string Path(const std::string& name) {
    if (!name.empty() && name[0] == '/') return name;
    return DataPath(name.empty() ? "no_such_soc_file.txt" : name);
  }

 private:
  static void Point(int which, const std::string& name) {
    kazPlatformSetSocFilePath(which, Path(name).c_str());
  }
};

// The eight-core phone most tests use: big cores 4 to 7 (SoC code 7).
inline const char* kBigCores4To7 = "cpuinfo_sdm845.txt";

// Replaces the affinity system call while it lives and records every request.
class AffinityRecorder {
 public:
  struct Request {
    std::thread::id thread;
    std::vector<unsigned char> mask;
    // CPUs set in the mask, lowest first.
    std::vector<int> Cpus() const {
      std::vector<int> cpus;
      for (size_t i = 0; i < mask.size() * 8; ++i)
        if (mask[i / 8] & (1u << (i % 8))) cpus.push_back(static_cast<int>(i));
      return cpus;
    }
  };

  explicit AffinityRecorder(int result = 0) : result_(result) {
    kazPlatformSetAffinityHook(&AffinityRecorder::Hook, this);
  }
  ~AffinityRecorder() { kazPlatformSetAffinityHook(nullptr, nullptr); }
  AffinityRecorder(const AffinityRecorder&) = delete;
  AffinityRecorder& operator=(const AffinityRecorder&) = delete;

  std::vector<Request> requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
  }

 private:
  static int Hook(const unsigned char* mask, size_t bytes, void* user) {
    auto* self = static_cast<AffinityRecorder*>(user);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->requests_.push_back({std::this_thread::get_id(), std::vector<unsigned char>(mask, mask + bytes)});
    return self->result_;
  }

  int result_;
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
};

// Threads of this process whose name is `name` (at most 15 characters), from /proc/self/task.
inline int CountThreadsNamed(const std::string& name) {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
      std::string line;
      if (std::getline(comm, line) && line == name) ++n;
    }
    closedir(d);
  }
  return n;
}

// Threads named `name` that are still listed. A joined thread may stay listed for a moment while
// the kernel finishes its exit, so this polls until none is left; it gives up only after 10 s, far
// beyond any exit, so a leaked worker still shows.
inline int LingeringThreadsNamed(const std::string& name) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int n = CountThreadsNamed(name);
  while (n > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
    n = CountThreadsNamed(name);
  }
  return n;
}

}  // namespace kaztest

#endif
