// gl_timer.h: GLTimer, a GPU-synchronised stopwatch for profiling filter chains (glFinish before
// every reading of the wall clock). Durations are in milliseconds; records are logged at
// information level with their minimum, maximum and running average.
#ifndef KAZ_VELMAR_GL_TIMER_H
#define KAZ_VELMAR_GL_TIMER_H

#include <stdint.h>

#include <string>
#include <vector>

#include "velmar/frame_timer.h"

namespace velmar {

class GLTimer {
 public:
  void reset();
  // glFinish, then the start mark.
  void start();
  // Milliseconds since the last mark (glFinish first); restarts.
  double lap();
  // Records the time since the last mark under label, logs it, and marks again after a second
  // glFinish (so the logging is not timed).
  void record(const char* label);
  // Logs the share of each record in their sum.
  void summary();

  int64_t m_startUs = 0;
  int32_t m_nCount = 0;
  double m_dAverage = 0.0;
  double m_dMin = 1e7;
  double m_dMax = 0.0;
  std::vector<double> m_durations;
  std::vector<std::string> m_labels;
  FrameTimer::Clock m_clock = &FrameTimer::wallClockMicros;

 private:
  int64_t mark();
};

}  // namespace velmar

#endif
