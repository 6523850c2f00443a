#!/usr/bin/env bash
# Builds the network tests with ThreadSanitizer in their own folder and runs them: the worker
# threads, the game's thread and the socket layer must share nothing without a lock or an atomic.
# Usage: scripts/run-net-tsan.sh [build folder, default build-tsan]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-tsan}
# The build uses every core; the network tests, slowed by the thread checker, run three at a time.
build_jobs=${TVZ_JOBS:-$(nproc 2>/dev/null || echo 2)}
jobs=${TVZ_JOBS:-3}
cmake -S . -B "$dir" -DTVZ_SANITIZE_THREAD=ON -DTVZ_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$dir" -j "$build_jobs" --target tvz_tests_net tvz_tests_platform
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
# a report fails the test that caused it
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:report_signal_unsafe=0}
ctest --test-dir "$dir" -R '^(Net[A-Za-z]*)\.' -j "$jobs" --output-on-failure --timeout 600
