// timers_test.cpp: the frame timer and the GL-synchronised timer with a clock of the test's own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/util/log_capture.h"
#include "velmar/frame_timer.h"
#include "velmar/gl_timer.h"
#include "velmar/log.h"

namespace {

using namespace velmar;

int64_t g_nowUs = 0;
int64_t TestClock() { return g_nowUs; }

TEST(FrameTimer, LapsInMillisecondsAndTheLabelledLapLogs) {
  FrameTimer t;
  t.m_clock = &TestClock;
  g_nowUs = 5000000;
  // Never started: the first lap measures from 0.
  EXPECT_DOUBLE_EQ(t.lap(), 5000.0);
  g_nowUs += 33000;
  kaztest::LogCapture log;
  EXPECT_DOUBLE_EQ(t.lap("frame"), 33.0);
  EXPECT_EQ(log.texts("KAZ_VELMARFILTER"), std::vector<std::string>{"frame, delta=33.000000 ms\n"});
  t.start();
  g_nowUs += 1500;
  EXPECT_DOUBLE_EQ(t.lap(), 1.5);
}

TEST(GLTimer, RecordsKeepMinimumMaximumAndAverage) {
  GLTimer t;
  t.m_clock = &TestClock;
  g_nowUs = 0;
  VelmarSetLogLevel(3);
  kaztest::LogCapture log;
  t.summary();  // before any record: the header with a sum of 0
  t.start();
  g_nowUs += 2000;
  t.record("a");
  g_nowUs += 6000;
  t.record("b");
  t.summary();
  VelmarSetLogLevel(1);
  EXPECT_EQ(t.m_nCount, 2);
  EXPECT_DOUBLE_EQ(t.m_dMin, 2.0);
  EXPECT_DOUBLE_EQ(t.m_dMax, 6.0);
  EXPECT_DOUBLE_EQ(t.m_dAverage, 4.0);
  EXPECT_EQ(log.texts("KAZ_VELMARFILTER"),
            (std::vector<std::string>{
                "[GLTimer Log] SumCost: 0.000000, Percent of all cost: \n",
                "[GLTimer Log 0] a cost: 2.000 ms, [min cost: 2.000 ms , max cost: 2.000 ms , "
                "average cost: 2.000 ms ]\n",
                "[GLTimer Log 1] b cost: 6.000 ms, [min cost: 2.000 ms , max cost: 6.000 ms , "
                "average cost: 4.000 ms ]\n",
                "[GLTimer Log] SumCost: 8.000000, Percent of all cost: \n",
                "a [25.000%]; b [75.000%]; \n"}));
}

}  // namespace
