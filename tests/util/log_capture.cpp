// log_capture.cpp: the log hook behind LogCapture.
#include "tests/util/log_capture.h"

#include "platform/android_log.h"

namespace kaztest {

LogCapture::LogCapture() { kazLogSetHook(&LogCapture::hook, this); }
LogCapture::~LogCapture() { kazLogSetHook(nullptr, nullptr); }

void LogCapture::hook(int prio, const char* tag, const char* text, void* user) {
  auto* self = static_cast<LogCapture*>(user);
  std::lock_guard<std::mutex> lock(self->mutex_);
  self->lines_.push_back({prio, tag, text});
}

std::vector<LogLine> LogCapture::lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

std::vector<std::string> LogCapture::texts(const std::string& tag) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> out;
  for (const auto& l : lines_)
    if (tag.empty() || l.tag == tag) out.push_back(l.text);
  return out;
}

void LogCapture::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

}  // namespace kaztest
