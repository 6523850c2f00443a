#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer + UndefinedBehaviorSanitizer) and runs
# each for a short fixed time on its seed corpus, so that a crash in a reader fails CI.
#   scripts/ci-fuzz.sh [seconds per target, default 30]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
CC=clang CXX=clang++ bash scripts/build.sh build-fuzz -DTVZ_BUILD_FUZZ=ON -DTVZ_SANITIZE=ON \
    -DTVZ_BUILD_TESTS=OFF -DTVZ_BUILD_BENCH=OFF
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for target in build-fuzz/fuzz/fuzz_*; do
    name=${target##*/fuzz_}
    corpus=fuzz/corpus/$name
    if [ ! -d "$corpus" ]; then
        echo "fuzz target $name has no seed corpus in $corpus" >&2
        exit 1
    fi
    # New inputs go to a scratch folder; the seeds in the tree stay as they are.
    mkdir -p "$work/$name"
    echo "== fuzz_$name for ${seconds} s"
    "$target" "$work/$name" "$corpus" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$work/" -print_final_stats=1 2>"$work/$name.log" || {
        tail -n 60 "$work/$name.log" >&2
        for crash in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
            [ -e "$crash" ] && { echo "input: $crash" >&2; od -A d -t x1 "$crash" | head -n 20 >&2; }
        done
        exit 1
    }
    grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$work/$name.log" || true
done
