#!/usr/bin/env bash
# Set up, configure, build and run every test.
#   scripts/test.sh              the suite in build/
#   scripts/test.sh --sanitize   the suite built with AddressSanitizer (leak detection on) and
#                                UndefinedBehaviorSanitizer, in build-sanitize/
#   scripts/test.sh --tsan       the tests of every folder whose code runs on more than one thread built
#                                with ThreadSanitizer, in build-tsan/
# KV_WERROR=ON makes every compiler warning an error, as CI builds.
set -euo pipefail
cd "$(dirname "$0")/.."
sanitize=0
tsan=0
for arg in "$@"; do
  case "$arg" in
    --sanitize) sanitize=1 ;;
    --tsan) tsan=1 ;;
    *) echo "test.sh: unknown option $arg (known: --sanitize, --tsan)" >&2; exit 2 ;;
  esac
done
if [[ $sanitize -eq 1 && $tsan -eq 1 ]]; then
  echo "test.sh: --sanitize and --tsan build apart; run one, then the other" >&2
  exit 2
fi
scripts/setup.sh
jobs=${KV_JOBS:-$(nproc 2>/dev/null || echo 2)}
# Tests run two to a core: a third of a test's time goes to waiting (for a child program, a socket, a file
# written through to the disk), and with one test a core that time would be lost.
test_jobs=${KV_TEST_JOBS:-$((jobs * 2))}
# A test's time-out in seconds (KV_TEST_TIMEOUT). A sanitized test runs several times slower than the
# same test in the suite's build and is given three times as long.
test_timeout=${KV_TEST_TIMEOUT:-600}
if [[ $sanitize -eq 1 || $tsan -eq 1 ]]; then
  test_timeout=${KV_TEST_TIMEOUT:-1800}
fi
if [[ $tsan -eq 1 ]]; then
  build_dir=${KV_BUILD_DIR:-build-tsan}
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=${KV_BUILD_TYPE:-RelWithDebInfo} -DKV_SANITIZE=OFF -DKV_TSAN=ON \
    -DKV_WERROR=${KV_WERROR:-OFF}
  # The folders whose code runs on more than one thread: the renderer's render and present threads, frame
  # generation, the HD textures' loaders, the freeze watchdog, the crash handler's exit timer, the
  # launcher's jobs, the debug server and its phase sampler, the overlay compiler, and start-up's overlay
  # worker with the whole runs of the program. A folder without tests yet is left out.
  folders=()
  for folder in renderer_gl framegen hd_textures execution platform launcher debug debug_commands overlays startup; do
    [[ -f tests/$folder/CMakeLists.txt ]] && folders+=("$folder")
  done
  targets=()
  for folder in "${folders[@]}"; do targets+=("${folder}_tests"); done
  cmake --build "$build_dir" -j "$jobs" --target "${targets[@]}"
  # llvmpipe rasterises on the calling thread (LP_NUM_THREADS=0), so the races reported are this
  # program's; what remains inside Mesa and the display driver is suppressed by library.
  export LP_NUM_THREADS=0
  export TSAN_OPTIONS="suppressions=$(pwd)/tests/sanitize/tsan.supp:halt_on_error=1:second_deadlock_stack=1${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
  labels=$(IFS='|'; echo "${folders[*]}")
  cd "$build_dir"
  ctest --output-on-failure -j "$jobs" --timeout "$test_timeout" -L "^(${labels})\$"
  exit
fi
if [[ $sanitize -eq 1 ]]; then
  build_dir=${KV_BUILD_DIR:-build-sanitize}
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=${KV_BUILD_TYPE:-RelWithDebInfo} -DKV_SANITIZE=ON \
    -DKV_WERROR=${KV_WERROR:-OFF}
  # allocator_may_return_null: the tests' allocation-failure cases ask for tables too large to have and
  # expect the program's own refusal, not the sanitizer's abort.
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=0:allocator_may_return_null=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
  export LSAN_OPTIONS="suppressions=$(pwd)/tests/sanitize/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
  # A sanitized test takes several times its memory: one a core.
  test_jobs=${KV_TEST_JOBS:-$jobs}
else
  build_dir=${KV_BUILD_DIR:-build}
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=${KV_BUILD_TYPE:-RelWithDebInfo} -DKV_SANITIZE=OFF \
    -DKV_WERROR=${KV_WERROR:-OFF}
fi
cmake --build "$build_dir" -j "$jobs"
cd "$build_dir"
ctest --output-on-failure -j "$test_jobs" --timeout "$test_timeout"
