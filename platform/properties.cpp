// properties.cpp: the in-process property store behind __system_property_get.
#include "platform/properties.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace {

std::mutex g_mutex;
// Looked up by the caller's text as it is (std::less<>), so a read makes no string.
std::map<std::string, std::string, std::less<>>& store() {
  static std::map<std::string, std::string, std::less<>> s;
  return s;
}
bool g_use_env = true;

// The environment variable of a property name into out (bytes); false when it does not fit.
bool EnvName(const char* name, char* out, size_t bytes) {
  static const char kPrefix[] = "KAZ_PROP_";
  size_t n = sizeof kPrefix - 1;
  if (bytes <= n) return false;
  memcpy(out, kPrefix, n);
  for (const char* p = name; *p; ++p) {
    if (n + 1 >= bytes) return false;
    unsigned char c = static_cast<unsigned char>(*p);
    out[n++] = isalnum(c) ? static_cast<char>(toupper(c)) : '_';
  }
  out[n] = '\0';
  return true;
}

// Copies at most KAZ_PROP_VALUE_MAX - 1 characters of v into value; answers their count.
int CopyValue(const char* v, size_t len, char* value) {
  const size_t n = len < KAZ_PROP_VALUE_MAX - 1 ? len : KAZ_PROP_VALUE_MAX - 1;
  memcpy(value, v, n);
  value[n] = '\0';
  return static_cast<int>(n);
}

}  // namespace

// Every call of the library reads properties through here, so a read allocates nothing and cannot
// throw.
extern "C" int __system_property_get(const char* name, char* value) {
  if (value == nullptr) return 0;
  value[0] = '\0';
  if (name == nullptr) return 0;
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = store().find(name);
  if (it != store().end()) return CopyValue(it->second.data(), it->second.size(), value);
  if (!g_use_env) return 0;
  // Longer names than any property name are not looked up in the environment.
  char env[256];
  if (!EnvName(name, env, sizeof env)) return 0;
  const char* e = getenv(env);
  return e != nullptr ? CopyValue(e, strlen(e), value) : 0;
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
