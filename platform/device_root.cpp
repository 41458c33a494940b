// device_root.cpp: the host layer's root for device paths.
#include "platform/device_root.h"

#include <stdio.h>
#include <stdlib.h>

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

extern "C" int kazPlatformDevicePath(const char* devicePath, char* out, size_t size) {
  if (out == nullptr || size == 0) return -1;
  out[0] = '\0';
  if (devicePath == nullptr) return -1;
  std::string root;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_set) {
      root = g_root;
    } else if (const char* e = getenv("KAZ_DEVICE_ROOT")) {
      root = e;
    }
  }
  // A trailing slash of the root would double the one that starts every device path.
  while (!root.empty() && root.back() == '/') root.pop_back();
  const int n = snprintf(out, size, "%s%s", root.c_str(), devicePath);
  if (n < 0 || static_cast<size_t>(n) >= size) {
    out[0] = '\0';
    return -1;
  }
  return n;
}
