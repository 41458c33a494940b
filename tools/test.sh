#!/usr/bin/env bash
# test.sh: the project's test command. Stops at the first failure. Stages:
#   1. native RelWithDebInfo build, all tests (benchmarks are built, not run)
#   2. the same tests built with AddressSanitizer and UndefinedBehaviorSanitizer
#   3. AArch64 cross build (real NEON), tests under qemu-aarch64-static
#   4. ThreadSanitizer build of the tests labelled "threads"
#   5. clang build of the libFuzzer target over the exported image calls, run under ASan+UBSan for
#      KAZ_FUZZ_SECONDS (default 60)
# KAZ_STAGES="native asan" runs a subset.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

"$root/tools/setup.sh" --if-needed

jobs=$(nproc)
stages=${KAZ_STAGES:-"native asan aarch64 tsan fuzz"}
export MESA_SHADER_CACHE_DISABLE=true
export CCACHE_DIR=${CCACHE_DIR:-$root/build/ccache}
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}

configure_build() {  # dir, cmake args...
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

run_ctest() {  # dir, ctest args...
  local dir=$1; shift
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600 "$@"
}

for stage in $stages; do
  echo "=== stage: $stage ==="
  case $stage in
    native)
      configure_build build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAZ_BUILD_BENCH=ON
      run_ctest build/native
      ;;
    asan)
      export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
      export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
      export LSAN_OPTIONS=suppressions=$root/tools/lsan.supp
      configure_build build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAZ_BUILD_BENCH=OFF \
        -DKAZ_SANITIZE=address,undefined
      run_ctest build/asan
      ;;
    aarch64)
      configure_build build/aarch64 -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAZ_BUILD_BENCH=OFF \
        -DKAZ_WITH_ORACLES=OFF -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake"
      run_ctest build/aarch64
      ;;
    tsan)
      export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
      configure_build build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAZ_BUILD_BENCH=OFF \
        -DKAZ_SANITIZE=thread
      run_ctest build/tsan -L threads
      ;;
    fuzz)
      export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
      export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
      export LSAN_OPTIONS=suppressions=$root/tools/lsan.supp
      cmake -S "$root" -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DKAZ_BUILD_BENCH=OFF \
        -DKAZ_WITH_ORACLES=OFF -DKAZ_SANITIZE=address,undefined,fuzzer-no-link -DKAZ_FUZZ=ON >/dev/null
      cmake --build build/fuzz -j "$jobs" --target lumaveil_image_calls_fuzz
      mkdir -p build/fuzz/corpus build/fuzz/artifacts
      build/fuzz/tests/lumaveil/lumaveil_image_calls_fuzz -max_total_time="${KAZ_FUZZ_SECONDS:-60}" \
        -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix=build/fuzz/artifacts/ \
        build/fuzz/corpus
      ;;
    *)
      echo "unknown stage: $stage" >&2
      exit 2
      ;;
  esac
done
echo "=== all stages passed ==="
