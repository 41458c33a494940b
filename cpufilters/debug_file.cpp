// debug_file.cpp: debug files opened without following a symbolic link in the last component.
#include "cpufilters/debug_file.h"

#include <fcntl.h>
#include <unistd.h>

FILE* OpenDebugFile(const char* path, bool append) {
  if (path == nullptr) return nullptr;
  const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  const int fd = open(path, flags, 0644);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, append ? "ab" : "wb");
  if (f == nullptr) close(fd);
  return f;
}
