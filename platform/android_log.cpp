// android_log.cpp: formats a line and hands it to the test hook, or writes it to standard error.
#include "platform/android_log.h"

#include <stdio.h>

#include <atomic>
#include <mutex>
#include <string>

namespace {

std::mutex g_hook_mutex;
kazLogHook g_hook = nullptr;
void* g_hook_user = nullptr;

}  // namespace

extern "C" void kazLogSetHook(kazLogHook hook, void* user) {
  std::lock_guard<std::mutex> lock(g_hook_mutex);
  g_hook = hook;
  g_hook_user = user;
}

extern "C" int __k_android_log_vprint(int prio, const char* tag, const char* fmt, va_list ap) {
  if (fmt == nullptr) return -1;
  va_list probe;
  va_copy(probe, ap);
  char small[512];
  int n = vsnprintf(small, sizeof small, fmt, probe);
  va_end(probe);
  if (n < 0) return -1;
  std::string text;
  if (static_cast<size_t>(n) < sizeof small) {
    text.assign(small, static_cast<size_t>(n));
  } else {
    text.resize(static_cast<size_t>(n) + 1);
    vsnprintf(&text[0], text.size(), fmt, ap);
    text.resize(static_cast<size_t>(n));
  }
  const char* t = tag ? tag : "";
  std::lock_guard<std::mutex> lock(g_hook_mutex);
  if (g_hook) {
    g_hook(prio, t, text.c_str(), g_hook_user);
  } else {
    // Android lines carry no newline of their own; keep one line per message on stderr.
    bool nl = !text.empty() && text.back() == '\n';
    fprintf(stderr, "%d/%s: %s%s", prio, t, text.c_str(), nl ? "" : "\n");
  }
  return n;
}

extern "C" int __k_android_log_print(int prio, const char* tag, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = __k_android_log_vprint(prio, tag, fmt, ap);
  va_end(ap);
  return n;
}
