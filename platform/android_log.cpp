// android_log.cpp: formats a line and hands it to the test hook, or writes it to standard error.
#include "platform/android_log.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>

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
  // Every call of the library logs through here, so nothing here may throw: a long line takes a
  // block of its own, and when none is to be had the line is written cut to the short buffer.
  char* text = small;
  char* big = nullptr;
  if (static_cast<size_t>(n) >= sizeof small) {
    big = static_cast<char*>(malloc(static_cast<size_t>(n) + 1));
    if (big != nullptr) {
      vsnprintf(big, static_cast<size_t>(n) + 1, fmt, ap);
      text = big;
    }
  }
  const size_t len = strlen(text);
  const char* t = tag ? tag : "";
  {
    std::lock_guard<std::mutex> lock(g_hook_mutex);
    if (g_hook) {
      g_hook(prio, t, text, g_hook_user);
    } else {
      // Android lines carry no newline of their own; keep one line per message on stderr.
      const bool nl = len > 0 && text[len - 1] == '\n';
      fprintf(stderr, "%d/%s: %s%s", prio, t, text, nl ? "" : "\n");
    }
  }
  free(big);
  return n;
}

extern "C" int __k_android_log_print(int prio, const char* tag, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = __k_android_log_vprint(prio, tag, fmt, ap);
  va_end(ap);
  return n;
}
