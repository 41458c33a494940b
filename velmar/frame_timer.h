// frame_timer.h: the frame timer: wall-clock laps in milliseconds without GL synchronisation. A
// timer that was never started measures its first lap from 0, so that lap is very large.
#ifndef KAZ_VELMAR_FRAME_TIMER_H
#define KAZ_VELMAR_FRAME_TIMER_H

#include <stdint.h>

namespace velmar {

class FrameTimer {
 public:
  // Microseconds of the wall clock; tests may install their own.
  typedef int64_t (*Clock)();
  static int64_t wallClockMicros();

  void reset();
  void start();
  // Milliseconds since the last start or lap; restarts.
  double lap();
  // lap(), also logged as "%s, delta=%f ms\n" at error level.
  double lap(const char* label);

  int64_t m_startUs = 0;
  int64_t m_lastUs = 0;
  Clock m_clock = &FrameTimer::wallClockMicros;
};

}  // namespace velmar

#endif
