#!/usr/bin/env bash
# tools/setup.sh: installs every Debian package the build, tests and benchmarks need.
# Safe to run again: apt-get skips what is already installed.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ ccache pkg-config
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # NEON intrinsics on x86, 8-bit GEMM
  libsimde-dev libgemmlowp-dev
  # GPU (Mesa software renderer)
  libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri
  # oracles and speed references for tests and benchmarks only
  libopencv-dev libyuv-dev
  # the command-line tool's PNG and JPEG files
  libpng-dev libjpeg-dev
  # the fuzz stage: clang with libFuzzer and the sanitizer runtimes
  clang-14 libclang-rt-14-dev
  # AArch64 cross build, tests under user-mode emulation
  g++-aarch64-linux-gnu qemu-user-static
)
# The AArch64 build of the GPU framework links the target's EGL and GLES (Debian multiarch).
foreign_arch=arm64
foreign_packages=(libegl-dev:arm64 libgles-dev:arm64)

# --if-needed: stop here when every package is already installed.
if [ "${1:-}" = "--if-needed" ]; then
  missing=0
  dpkg --print-foreign-architectures | grep -q -x "$foreign_arch" || missing=1
  for p in "${packages[@]}" "${foreign_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing=1
  done
  if [ "$missing" -eq 0 ]; then exit 0; fi
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -q -x "$foreign_arch"; then
  "${sudo_cmd[@]}" dpkg --add-architecture "$foreign_arch"
fi
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${packages[@]}" \
  "${foreign_packages[@]}"
