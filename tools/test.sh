#!/usr/bin/env bash
# test.sh: the project's test command. Stops at the first failure. Stages:
#   1. native RelWithDebInfo build, all tests (benchmarks are built, not run)
#   2. the same tests built with AddressSanitizer and UndefinedBehaviorSanitizer
#   3. AArch64 cross build (real NEON), tests under qemu-aarch64-static
#   4. ThreadSanitizer build of the tests labelled "threads"
#   5. clang build of the libFuzzer targets over the exported image calls (small images, one large
#      photo), run side by side under ASan+UBSan for KAZ_FUZZ_SECONDS (default 60); prints their
#      run counts and fails below 50,000 small-image runs or 10 large-pipeline blurs a minute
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
      # LeakSanitizer names the modules of a leak's stack only when it reports, at exit, and the
      # GL driver's own small leaks are suppressed by library name (tools/lsan.supp). A display's
      # eglTerminate unloads the driver, which would leave those frames nameless and the leak
      # reported, depending on which driver leaks what on the machine; so every GL test process
      # keeps the libraries a display loads for its whole life (tests/velmar/gl_test_env.h). The
      # slow unwinder (fast_unwind_on_malloc=0) would find other names but makes the stage far
      # slower.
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
      # tsan.supp: races inside the GL driver's own libraries, which lock through futexes of
      # their own that ThreadSanitizer does not see.
      export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tools/tsan.supp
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
      cmake --build build/fuzz -j "$jobs" --target lumaveil_image_calls_fuzz \
        lumaveil_image_calls_fuzz_large
      fuzz_seconds=${KAZ_FUZZ_SECONDS:-60}
      mkdir -p build/fuzz/corpus-small build/fuzz/corpus-large build/fuzz/artifacts
      # libFuzzer replays a whole corpus before its time limit counts, and a large-photo input
      # takes seconds: keep the newest inputs only, a replay within a third of the time.
      keep=$((fuzz_seconds / 6 + 1))
      (cd build/fuzz/corpus-large && ls -t | tail -n +$((keep + 1)) | xargs -r rm -f --)
      # Leaks are looked for at exit only: the engine's threads leave glibc's records of their
      # stacks behind a call, so after many inputs libFuzzer would rerun the input and scan the
      # whole heap, most of the minute, until it gives up by itself after 1000 such checks.
      fuzz_args=(-max_total_time="$fuzz_seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1
        -detect_leaks=0)
      # The two run side by side, so each has the whole time (the engine's pools take at most
      # three threads a call); the large one's log is shown after the small one's. Its few dozen
      # runs would keep libFuzzer's growing length limit at a few bytes, nearly all defaults: it
      # starts at the full length its input can use. From an empty corpus its minute could go
      # mostly to inputs that never reach the pipeline: it also starts from a few committed inputs
      # that blur through it (tests/lumaveil/fuzz_seeds_large, read only).
      build/fuzz/tests/lumaveil/lumaveil_image_calls_fuzz_large "${fuzz_args[@]}" -len_control=0 \
        -max_len=256 -artifact_prefix=build/fuzz/artifacts/large- build/fuzz/corpus-large \
        "$root/tests/lumaveil/fuzz_seeds_large" >build/fuzz/large.log 2>&1 &
      large_pid=$!
      # Most small inputs that reach the engine start its thread pool, so one process's rate
      # follows how fast the machine starts threads: the small images run in several processes
      # on one corpus, and their runs are summed.
      small_workers=$((jobs > 4 ? 4 : jobs - 1 > 0 ? jobs - 1 : 1))
      small_pids=()
      rm -f build/fuzz/small-*.log
      for w in $(seq 1 "$small_workers"); do
        build/fuzz/tests/lumaveil/lumaveil_image_calls_fuzz "${fuzz_args[@]}" \
          -artifact_prefix=build/fuzz/artifacts/small- build/fuzz/corpus-small \
          >"build/fuzz/small-$w.log" 2>&1 &
        small_pids+=($!)
      done
      small_rc=0
      for pid in "${small_pids[@]}"; do wait "$pid" || small_rc=$?; done
      for w in $(seq 1 "$small_workers"); do
        echo "--- small images, process $w ---"
        if [ "$small_rc" -ne 0 ]; then cat "build/fuzz/small-$w.log"; else tail -n 12 "build/fuzz/small-$w.log"; fi
      done
      large_rc=0
      wait "$large_pid" || large_rc=$?
      echo "--- large photo ---"
      cat build/fuzz/large.log
      if [ "$small_rc" -ne 0 ] || [ "$large_rc" -ne 0 ]; then
        echo "fuzz: failed (small images $small_rc, large photo $large_rc)" >&2
        exit 1
      fi
      small_runs=$(sed -n 's/^image calls fuzz, small images: \([0-9]*\) runs$/\1/p' \
        build/fuzz/small-*.log | awk '{ n += $1 } END { print n + 0 }')
      large_blurs=$(sed -n 's/^image calls fuzz, large photo:.* \([0-9]*\) blurs through .*/\1/p' \
        build/fuzz/large.log)
      echo "fuzz: ${small_runs:-no} small-image runs, ${large_blurs:-no} large-pipeline blurs" \
        "in $fuzz_seconds s"
      # Floors for a minute, scaled to the time given. The small images' rate follows how fast
      # the machine starts threads and how loaded it is: below 100,000 a minute is reported, below
      # half of it (a rate lost, as when one input in sixteen took the large photo) fails.
      if [ "${small_runs:-0}" -lt $((50000 * fuzz_seconds / 60)) ]; then
        echo "fuzz: fewer than 50,000 small-image runs a minute" >&2
        exit 1
      elif [ "${small_runs:-0}" -lt $((100000 * fuzz_seconds / 60)) ]; then
        echo "fuzz: note: fewer small-image runs than 100,000 a minute"
      fi
      if [ "${large_blurs:-0}" -lt $((10 * fuzz_seconds / 60)) ]; then
        echo "fuzz: fewer than 10 large-pipeline blurs a minute" >&2
        exit 1
      fi
      ;;
    *)
      echo "unknown stage: $stage" >&2
      exit 2
      ;;
  esac
done
echo "=== all stages passed ==="
