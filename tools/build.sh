#!/usr/bin/env bash
# build.sh: installs what is missing, then builds the native RelWithDebInfo tree in build/native.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/setup.sh --if-needed
cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/native -j "$(nproc)"
