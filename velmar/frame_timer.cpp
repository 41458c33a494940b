// frame_timer.cpp: the frame timer.
#include "velmar/frame_timer.h"

#include <sys/time.h>

#include "velmar/log.h"

namespace velmar {

int64_t FrameTimer::wallClockMicros() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return int64_t(tv.tv_sec) * 1000000 + tv.tv_usec;
}

void FrameTimer::reset() {
  m_startUs = 0;
  m_lastUs = 0;
}

void FrameTimer::start() {
  m_startUs = m_clock();
  m_lastUs = m_startUs;
}

double FrameTimer::lap() {
  const int64_t now = m_clock();
  const double ms = static_cast<double>(now - m_lastUs) / 1000.0;
  m_lastUs = m_clock();
  return ms;
}

double FrameTimer::lap(const char* label) {
  const double ms = lap();
  VELMAR_LOGE("%s, delta=%f ms\n", label != nullptr ? label : "", ms);
  return ms;
}

}  // namespace velmar
