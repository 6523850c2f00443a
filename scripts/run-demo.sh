#!/usr/bin/env bash
# Installs what is needed, builds, and runs the demo game (offscreen when there is no display).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build -DTVZ_BUILD_TESTS=OFF -DTVZ_BUILD_BENCH=OFF
./build/examples/tvz-demo "$@"
