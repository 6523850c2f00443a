#!/usr/bin/env bash
# Installs what is needed, builds with AddressSanitizer + UndefinedBehaviorSanitizer, runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build-asan -DTVZ_SANITIZE=ON -DTVZ_BUILD_BENCH=OFF
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
# Mesa's software OpenGL starts a drawing thread per core for each context; with a test process
# per core, one each is plenty for the small screens the tests draw.
export LP_NUM_THREADS=${LP_NUM_THREADS:-1}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
jobs=${TVZ_JOBS:-$(nproc 2>/dev/null || echo 2)}
# A test with no time limit of its own that runs past ten minutes has hung: it fails rather than
# stalling the run.
ctest --test-dir build-asan --output-on-failure --no-tests=error --timeout 600 -j "$jobs"
