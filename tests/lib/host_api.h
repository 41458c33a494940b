// host_api.h: the exported calls of libkaz_luma_veil.so as a camera host reaches them: loaded with
// dlopen (KAZ_LUMA_VEIL_SO) and resolved by name, the library's log lines silenced.
#ifndef KAZ_TESTS_LIB_HOST_API_H
#define KAZ_TESTS_LIB_HOST_API_H

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "kaz_luma_veil.h"

namespace hosttest {

// Every exported call: the Api member that holds it, and its name.
#define KAZ_HOST_CALLS(X)                          \
  X(init, kazLumaveilInit)                         \
  X(uninit, kazLumaveilUninit)                     \
  X(setParam, kazLumaveilSetParam)                 \
  X(version, kazLumaveilVersion)                   \
  X(setLogLevel, kazLumaveilSetLogLevel)           \
  X(getDepthSize, kazLumaveilGetDepthSize)         \
  X(getDepth, kazLumaveilGetDepth)                 \
  X(process, kazLumaveilProcess)                   \
  X(processFeather, kazLumaveilProcessFeather)     \
  X(singleColor, kazImageSingleColorBackground)    \
  X(segmentation, kazLumaveilSegmentation)         \
  X(portraitLight, kazPortraitLightProcess)

struct Api {
  void* lib = nullptr;
#define KAZ_HOST_MEMBER(member, name) decltype(&name) member = nullptr;
  KAZ_HOST_CALLS(KAZ_HOST_MEMBER)
#undef KAZ_HOST_MEMBER
};

template <typename T>
void Resolve(void* lib, const char* name, T* fn) {
  *fn = reinterpret_cast<T>(dlsym(lib, name));
  ASSERT_NE(*fn, nullptr) << name << ": " << dlerror();
}

// Loads the library and resolves every exported call (a fatal failure for a missing one), with
// the bokeh log level property at 0 for the handles made from here on.
inline void Load(Api* api) {
  setenv("KAZ_PROP_CAMERA_BOKEH_LOG_LEVEL", "0", 1);
  api->lib = dlopen(KAZ_LUMA_VEIL_SO, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(api->lib, nullptr) << dlerror();
#define KAZ_HOST_RESOLVE(member, name) Resolve(api->lib, #name, &api->member);
  KAZ_HOST_CALLS(KAZ_HOST_RESOLVE)
#undef KAZ_HOST_RESOLVE
  if (api->setLogLevel == nullptr) return;
  api->setLogLevel(nullptr, 0);
}

inline void Unload(Api* api) {
  if (api->lib) dlclose(api->lib);
  *api = Api{};
  unsetenv("KAZ_PROP_CAMERA_BOKEH_LOG_LEVEL");
}

}  // namespace hosttest

#endif
