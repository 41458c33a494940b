// properties.cpp: the in-process property store behind __system_property_get.
#include "platform/properties.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <mutex>
#include <string>

namespace {

std::mutex g_mutex;
std::map<std::string, std::string>& store() {
  static std::map<std::string, std::string> s;
  return s;
}
bool g_use_env = true;

std::string env_name(const char* name) {
  std::string e = "KAZ_PROP_";
  for (const char* p = name; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    e += isalnum(c) ? static_cast<char>(toupper(c)) : '_';
  }
  return e;
}

}  // namespace

extern "C" int __system_property_get(const char* name, char* value) {
  if (value == nullptr) return 0;
  value[0] = '\0';
  if (name == nullptr) return 0;
  std::string v;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = store().find(name);
    if (it != store().end()) {
      v = it->second;
    } else if (g_use_env) {
      const char* e = getenv(env_name(name).c_str());
      if (e == nullptr) return 0;
      v = e;
    } else {
      return 0;
    }
  }
  size_t n = v.size();
  if (n > KAZ_PROP_VALUE_MAX - 1) n = KAZ_PROP_VALUE_MAX - 1;
  memcpy(value, v.data(), n);
  value[n] = '\0';
  return static_cast<int>(n);
}

extern "C" void kazPropertySet(const char* name, const char* value) {
  if (name == nullptr) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  store()[name] = value ? value : "";
}

extern "C" void kazPropertyClear(const char* name) {
  if (name == nullptr) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  store().erase(name);
}

extern "C" void kazPropertyClearAll(void) {
  std::lock_guard<std::mutex> lock(g_mutex);
  store().clear();
}

extern "C" void kazPropertyUseEnvironment(int use) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_use_env = use != 0;
}
