// alloc_sweep.h: the allocation-failure sweep of the exported calls, as on a device low on memory.
// A clean run counts the allocations of one call; then, for each of them in turn (or a sample), a
// child process fails exactly that one and checks that the armed allocation was reached and
// failed, that the call neither aborts nor hangs (a time limit), answers a status the call
// documents, gives the clean run's bytes when it answers 0 and writes nothing it must not write
// when it fails, keeps nothing of the call, and that the next call on the same handle gives the
// clean run's bytes; under AddressSanitizer nothing may leak once the handles are released. The
// clean run is a child too, so every child starts from the same untouched process. Where a rule of
// the call answers 0 with another result after a failure, the clean run also makes the clean call
// under that rule's condition, and an answer of 0 may give that call's bytes instead. Children run
// a few at a time.
#ifndef KAZ_TESTS_LUMAVEIL_ALLOC_SWEEP_H
#define KAZ_TESTS_LUMAVEIL_ALLOC_SWEEP_H

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/device_root.h"
#include "platform/gpumem/kaz_memshare.h"
#include "tests/lumaveil/lumaveil_fixture.h"
#include "tests/util/failing_alloc.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define KAZ_TEST_LEAK_CHECK 1
#endif

namespace kaztest {

// Exit codes of a child.
enum ChildExit : int {
  kChildOk = 0,
  kChildBadStatus = 10,      // a status the call does not document
  kChildWroteOnFailure = 11, // an out-parameter written by a failed call
  kChildNotRecovered = 12,   // the next call failed
  kChildWrongBytes = 13,     // the next call gave other bytes than a clean one
  kChildCleanMismatch = 14,  // clean run: two calls gave different bytes
  kChildThrew = 15,          // an exception left the call
  kChildNotArmed = 16,       // the armed allocation was not reached, or did not fail
  kChildWrongSuccess = 17,   // a call that answered 0 gave other bytes than a clean one or a variant
  kChildKeptSomething = 18,  // the handle or the thread kept something of the call
  kChildLeaked = 19,         // blocks left unreachable once the handles were released
  kChildBuffersLive = 20,    // shared GPU-memory buffers still alive after the handles
  kChildVariantFailed = 21,  // clean run: a variant's call failed, or its result did not fit
};

// One exported call on a handle made before any child starts.
class CallUnderTest {
 public:
  virtual ~CallUnderTest() = default;
  virtual int32_t Call() = 0;
  // What a call leaves for the host: output bytes, sizes or handle fields.
  virtual std::vector<uint8_t> Result() = 0;
  virtual bool Documented(int32_t status) const { return status == 0 || status == 5; }
  // False when a call that answered status wrote an out-parameter it must leave alone then.
  virtual bool KeptOnFailure(int32_t status) { return true; }
  // False when the handle or the calling thread keeps something of the call just made.
  virtual bool KeptNothing() { return true; }
  // Which allocations the sweep fails.
  virtual kaztest::AllocationScope Scope() const { return kaztest::AllocationScope::kAll; }
  // Releases what the calls made that the fixture does not own.
  virtual void Release() {}
  // Results other than the clean one that a call may rightly give when it answers 0 after a
  // failure: variant v (1 .. Variants()) is the result of a clean call made under the condition
  // of the rule that allows it.
  virtual int32_t Variants() const { return 0; }
  // The calls that follow are variant v's clean calls; 0 goes back to the plain call.
  virtual void SetVariant(int32_t v) {}
};

// What the clean run and the children share: a header, then the clean run's result.
struct SharedRun {
  static constexpr int32_t kMaxResults = 4;
  int32_t status[2];
  long allocations;
  int64_t micros;
  int32_t results;             // the clean result, then its variants'
  size_t bytes[kMaxResults];   // the size of each
  uint8_t result[1];           // the results one after another
};

// Children of a sweep that run at once: a few, leaving the machine's other cores to the rest of
// the suite.
inline size_t ChildrenAtOnce() {
  const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  return static_cast<size_t>(std::max(1L, std::min(4L, cpus / 3)));
}

inline int64_t NowUs() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return int64_t{tv.tv_sec} * 1000000 + tv.tv_usec;
}

class AllocFailureTest : public kaztest::LumaveilTest {
 protected:
  void SetUp() override {
    kaztest::LumaveilTest::SetUp();
    // Debug lines and capture dumps on: their helpers run inside every call.
    kazPropertySet("camera.bokeh.log_level", "4");
  }

  // A child process of a sweep: its id and the file its output goes to.
  struct Child {
    pid_t pid;
    std::string log;
  };

  // Starts body in a child process with its output in a log file of its own, its dumps under a
  // device root of its own (so that children can run side by side) and a time limit.
  template <class Body>
  Child StartChild(int limitSeconds, const Body& body) {
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid != 0) return Child{pid, LogOf(pid)};
    const int fd = open(LogOf(getpid()).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
      close(fd);
    }
    const std::string root = root_ + "/child-" + std::to_string(getpid());
    mkdir(root.c_str(), 0755);
    kazPlatformSetDeviceRoot(root.c_str());
    alarm(static_cast<unsigned>(limitSeconds));
    int code;
    try {
      code = body();
    } catch (...) {
      // A host written in C++ would see it; a C host ends in std::terminate.
      code = kChildThrew;
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    fflush(nullptr);
    _exit(code);
  }

  // Waits for the child: "" when it exited with kChildOk, else what happened and the end of its
  // output.
  static std::string FinishChild(const Child& child) {
    if (child.pid < 0) return "fork failed";
    int ws = 0;
    while (waitpid(child.pid, &ws, 0) < 0) {
    }
    std::string what;
    if (WIFEXITED(ws) && WEXITSTATUS(ws) == kChildOk) {
      unlink(child.log.c_str());
      return what;
    }
    if (WIFSIGNALED(ws))
      what = WTERMSIG(ws) == SIGALRM ? "hung (time limit)" : std::string("killed by ") +
                                                                   strsignal(WTERMSIG(ws));
    else
      what = "exit code " + std::to_string(WEXITSTATUS(ws));
    std::string tail;
    if (FILE* f = fopen(child.log.c_str(), "rb")) {
      fseek(f, 0, SEEK_END);
      const long size = ftell(f);
      fseek(f, std::max(0L, size - 600), SEEK_SET);
      char buf[601];
      const size_t n = fread(buf, 1, 600, f);
      tail.assign(buf, n);
      fclose(f);
    }
    unlink(child.log.c_str());
    return what + "; output ends: " + tail;
  }

  template <class Body>
  std::string InChild(int limitSeconds, const Body& body) {
    return FinishChild(StartChild(limitSeconds, body));
  }

  static std::string LogOf(pid_t pid) {
    return testing::TempDir() + "kaz_alloc_failure_" + std::to_string(pid) + ".log";
  }

  // In a child, after its calls: the call's and the fixture's handles released, no shared buffer
  // left alive and, under AddressSanitizer, no block left unreachable.
  int ReleaseAll(CallUnderTest& c) {
    c.Release();
    for (LumaveilHandle*& h : handles_) kazLumaveilUninit(&h);
    if (kazMemShareTestLiveBuffers() != 0) return kChildBuffersLive;
#if KAZ_TEST_LEAK_CHECK
    if (__lsan_do_recoverable_leak_check() != 0) return kChildLeaked;
#endif
    return kChildOk;
  }

  // The sweep over the allocations of c.Call(): all of them, or the first head of them and budget
  // more spread evenly over the rest.
  void Sweep(CallUnderTest& c, long budget, long head = 0) {
    // A result may grow once the call has run (the outlines a depth call leaves).
    const int32_t variants = c.Variants();
    ASSERT_LT(variants, SharedRun::kMaxResults);
    const size_t capacity = (c.Result().size() + (size_t{64} << 10)) * size_t(1 + variants);
    const size_t mapBytes = sizeof(SharedRun) + capacity;
    void* map = mmap(nullptr, mapBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    std::unique_ptr<void, std::function<void(void*)>> unmap(
        map, [mapBytes](void* p) { munmap(p, mapBytes); });
    SharedRun* run = static_cast<SharedRun*>(map);

    // The clean run: the call with dumps, counted, then again without; both must agree. Then
    // each variant's clean call.
    const std::string clean = InChild(600, [&]() -> int {
      size_t used = 0;
      auto keep = [&](const std::vector<uint8_t>& bytes) {
        if (bytes.size() > capacity - used) return false;
        memcpy(run->result + used, bytes.data(), bytes.size());
        run->bytes[run->results++] = bytes.size();
        used += bytes.size();
        return true;
      };
      run->results = 0;
      kazPropertySet("camera.bokeh.dumpcapture", "1");
      const int64_t start = NowUs();
      kaztest::StartAllocationCount(0, c.Scope());
      run->status[0] = c.Call();
      run->allocations = kaztest::StopAllocationCount();
      run->micros = NowUs() - start;
      const std::vector<uint8_t> first = c.Result();
      if (!c.KeptNothing()) return kChildKeptSomething;
      kazPropertySet("camera.bokeh.dumpcapture", "0");
      run->status[1] = c.Call();
      const std::vector<uint8_t> second = c.Result();
      if (!keep(second) || first != second) return kChildCleanMismatch;
      for (int32_t v = 1; v <= variants; ++v) {
        c.SetVariant(v);
        if (c.Call() != 0 || !keep(c.Result())) return kChildVariantFailed;
      }
      c.SetVariant(0);
      return ReleaseAll(c);
    });
    ASSERT_EQ(clean, "") << "clean run";
    ASSERT_EQ(run->status[0], 0);
    ASSERT_EQ(run->status[1], 0);
    const long total = run->allocations;
    // A hang shows within several clean calls' time.
    const int limit = static_cast<int>(std::min<int64_t>(300, 10 + run->micros * 20 / 1000000));
    // Result k of the clean run: 0 the clean call's, v variant v's.
    auto sameAs = [run](const std::vector<uint8_t>& bytes, int32_t k) {
      const uint8_t* r = run->result;
      for (int32_t i = 0; i < k; ++i) r += run->bytes[i];
      return bytes.size() == run->bytes[k] && memcmp(bytes.data(), r, bytes.size()) == 0;
    };
    auto sameAsClean = [&sameAs](const std::vector<uint8_t>& bytes) { return sameAs(bytes, 0); };
    auto sameAsAnyClean = [&sameAs, run](const std::vector<uint8_t>& bytes) {
      for (int32_t k = 0; k < run->results; ++k)
        if (sameAs(bytes, k)) return true;
      return false;
    };

    std::vector<long> picks;
    const long first = std::min(total, head), rest = total - first, n = std::min(rest, budget);
    for (long i = 1; i <= first; ++i) picks.push_back(i);
    for (long i = 0; i < n; ++i) picks.push_back(first + 1 + i * rest / n);
    // The children run a few at a time, each on its own allocation, and are reported in order.
    const size_t atOnce = ChildrenAtOnce();
    std::deque<std::pair<long, Child>> running;
    int failures = 0;
    auto finishOldest = [&]() {
      const std::string got = FinishChild(running.front().second);
      if (!got.empty()) {
        ADD_FAILURE() << "allocation " << running.front().first << " of " << total
                      << " failing: " << got;
        ++failures;
      }
      running.pop_front();
    };
    // A broken path usually fails many allocations alike; a few show it.
    for (size_t i = 0; i < picks.size() && failures < 4; ++i) {
      if (running.size() == atOnce) finishOldest();
      const long nth = picks[i];
      running.emplace_back(nth, StartChild(limit, [&]() -> int {
        kazPropertySet("camera.bokeh.dumpcapture", "1");
        kaztest::StartAllocationCount(nth, c.Scope());
        const int32_t status = c.Call();
        kaztest::StopAllocationCount();
        if (kaztest::AllocationsFailed() != 1) return kChildNotArmed;
        if (!c.Documented(status)) return kChildBadStatus;
        if (status == 0 ? !sameAsAnyClean(c.Result()) : !c.KeptOnFailure(status)) {
          return status == 0 ? kChildWrongSuccess : kChildWroteOnFailure;
        }
        if (!c.KeptNothing()) return kChildKeptSomething;
        kazPropertySet("camera.bokeh.dumpcapture", "0");
        if (c.Call() != 0) return kChildNotRecovered;
        if (!sameAsClean(c.Result())) return kChildWrongBytes;
        return ReleaseAll(c);
      }));
    }
    while (!running.empty()) finishOldest();
    swept_ = total;
    printf("%ld allocations, %zu failed in turn\n", total, picks.size());
  }

  long swept_ = 0;  // allocations of the last sweep's call
};

// Every allocation, except where a call makes far more than a sample shows well.
constexpr long kAll = 1L << 30;

}  // namespace kaztest

#endif
