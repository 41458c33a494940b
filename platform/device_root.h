// device_root.h: where the library's fixed device paths (the dump folders under
// /data/vendor/camera) land on this host.
// On a device the root is empty and the paths stay as they are. A host, a test or a desktop run
// moves them under a folder of its own: kazPlatformSetDeviceRoot(), or else the environment
// variable KAZ_DEVICE_ROOT (read on every call). "/data/vendor/camera/bokeh_capture" under the root
// "/tmp/r" becomes "/tmp/r/data/vendor/camera/bokeh_capture".
#ifndef KAZ_PLATFORM_DEVICE_ROOT_H
#define KAZ_PLATFORM_DEVICE_ROOT_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Null restores the environment's choice (no variable: no root).
void kazPlatformSetDeviceRoot(const char* root);

// Writes the root followed by devicePath into out (size bytes with the terminator) and returns the
// length, or -1 when devicePath is null or the result does not fit (out then holds "").
int kazPlatformDevicePath(const char* devicePath, char* out, size_t size);

#ifdef __cplusplus
}
#endif

#endif
