// log_capture.h: collects the Android log lines written while it lives.
#ifndef KAZ_TESTS_UTIL_LOG_CAPTURE_H
#define KAZ_TESTS_UTIL_LOG_CAPTURE_H

#include <mutex>
#include <string>
#include <vector>

namespace kaztest {

struct LogLine {
  int prio;
  std::string tag;
  std::string text;
};

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogLine> lines() const;
  // Lines whose tag is tag (all lines when tag is empty).
  std::vector<std::string> texts(const std::string& tag = "") const;
  void clear();

 private:
  static void hook(int prio, const char* tag, const char* text, void* user);
  mutable std::mutex mutex_;
  std::vector<LogLine> lines_;
};

}  // namespace kaztest

#endif
