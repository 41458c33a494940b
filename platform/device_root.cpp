// device_root.cpp: the host layer's root for device paths.
#include "platform/device_root.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <string>

namespace {

std::mutex g_mutex;
bool g_set = false;
std::string g_root;

}  // namespace

extern "C" void kazPlatformSetDeviceRoot(const char* root) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_set = root != nullptr;
  g_root = root ? root : "";
}

// Runs inside the calls that dump, so it allocates nothing: the path is formatted straight from the
// root under the lock.
extern "C" int kazPlatformDevicePath(const char* devicePath, char* out, size_t size) {
  if (out == nullptr || size == 0) return -1;
  out[0] = '\0';
  if (devicePath == nullptr) return -1;
  std::lock_guard<std::mutex> lock(g_mutex);
  const char* root = "";
  if (g_set) {
    root = g_root.c_str();
  } else if (const char* e = getenv("KAZ_DEVICE_ROOT")) {
    root = e;
  }
  // A trailing slash of the root would double the one that starts every device path.
  size_t rootLen = strlen(root);
  while (rootLen > 0 && root[rootLen - 1] == '/') --rootLen;
  const int n = snprintf(out, size, "%.*s%s", static_cast<int>(rootLen), root, devicePath);
  if (n < 0 || static_cast<size_t>(n) >= size) {
    out[0] = '\0';
    return -1;
  }
  return n;
}
