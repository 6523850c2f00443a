#!/usr/bin/env bash
# The second compiler: builds the whole tree (library, tests, benchmarks, demo) with clang and
# warnings as errors, without sanitizers, and runs every test once.
set -euo pipefail
cd "$(dirname "$0")/.."
CC=clang CXX=clang++ bash scripts/build.sh build-clang -DTVZ_BUILD_BENCH=ON \
    -DCMAKE_C_FLAGS=-Werror -DCMAKE_CXX_FLAGS=-Werror
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
# Mesa's software OpenGL starts a drawing thread per core for each context; with a test process
# per core, one each is plenty for the small screens the tests draw.
export LP_NUM_THREADS=${LP_NUM_THREADS:-1}
ctest --test-dir build-clang --output-on-failure --no-tests=error --timeout 600 -j "${TVZ_JOBS:-$(nproc 2>/dev/null || echo 2)}"
