// kaz_arch.h: platform facts worked out once; code tests these names, not compiler macros.
#ifndef KAZ_BASE_ARCH_H
#define KAZ_BASE_ARCH_H

#if defined(__aarch64__)
#define KAZ_ARCH_ARM64 1
#define KAZ_HAVE_NEON 1  // real NEON instructions
#else
#define KAZ_ARCH_ARM64 0
#define KAZ_HAVE_NEON 0  // NEON intrinsics emulated through SIMDe
#endif

#endif
