#!/usr/bin/env bash
# build.sh: installs what is missing, builds the native RelWithDebInfo tree in build/native, then
# blurs the bundled sample photo with the command-line tool and says where the result is.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/setup.sh --if-needed
cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/native -j "$(nproc)"

# The sample's face rectangle (left, top, right, bottom in pixels).
result=build/native/astronaut_blur.png
echo "blurring the bundled sample tests/data/astronaut.png:"
status=0
./build/native/tools/kaz_lumaveil_cli blur -i tests/data/astronaut.png -o "$result" \
  --face 168,62,282,188 --radius 60 || status=$?
case $status in
  0) echo "blurred sample: $(pwd)/$result" ;;
  2) echo "the library answered a non-zero status (above); the photo was written unchanged to" \
       "$(pwd)/$result" ;;
  *) exit "$status" ;;
esac
