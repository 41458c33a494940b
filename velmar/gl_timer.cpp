// gl_timer.cpp: the GPU-synchronised stopwatch.
#include "velmar/gl_timer.h"

#include <GLES3/gl31.h>

#include "velmar/log.h"

namespace velmar {

int64_t GLTimer::mark() {
  glFinish();
  return m_clock();
}

void GLTimer::reset() {
  m_startUs = 0;
  m_nCount = 0;
  m_dAverage = 0.0;
  m_dMin = 1e7;
  m_dMax = 0.0;
  m_durations.clear();
  m_labels.clear();
}

void GLTimer::start() { m_startUs = mark(); }

double GLTimer::lap() {
  const int64_t now = mark();
  const double d = static_cast<double>(now - m_startUs) / 1000.0;
  m_startUs = now;
  return d;
}

void GLTimer::record(const char* label) {
  const double d = static_cast<double>(mark() - m_startUs) / 1000.0;
  if (d > m_dMax) m_dMax = d;
  if (d < m_dMin) m_dMin = d;
  m_dAverage = (d + m_dAverage * m_nCount) / (m_nCount + 1);
  const char* text = label != nullptr ? label : "";
  VELMAR_LOGI("[GLTimer Log %d] %s cost: %.3f ms, [min cost: %.3f ms , max cost: %.3f ms , "
              "average cost: %.3f ms ]\n",
              m_nCount, text, d, m_dMin, m_dMax, m_dAverage);
  m_durations.push_back(d);
  m_labels.push_back(text);
  ++m_nCount;
  m_startUs = mark();
}

void GLTimer::summary() {
  const double sum = m_dAverage * m_nCount;
  VELMAR_LOGI("[GLTimer Log] SumCost: %f, Percent of all cost: \n", sum);
  if (m_durations.empty()) return;
  std::string line;
  char part[160];
  for (size_t i = 0; i < m_durations.size(); ++i) {
    snprintf(part, sizeof(part), "%s [%.3f%%]; ", m_labels[i].c_str(),
             sum > 0.0 ? m_durations[i] / sum * 100.0 : 0.0);
    line += part;
  }
  line += "\n";
  VELMAR_LOGI("%s", line.c_str());
}

}  // namespace velmar
