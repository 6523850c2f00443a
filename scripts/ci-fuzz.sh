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
work=$(cd "$work" && pwd) # absolute: each target works in a folder of its own below it
# Half the cores at once, the other half left to the rest of the machine's work. Side by side a
# target runs somewhat fewer inputs in its time than alone; TVZ_JOBS=1 runs them one after another.
jobs=${TVZ_JOBS:-$(( ($(nproc 2>/dev/null || echo 2) + 1) / 2 ))}
names=()
for target in build-fuzz/fuzz/fuzz_*; do
    name=${target##*/fuzz_}
    if [ ! -d "fuzz/corpus/$name" ]; then
        echo "fuzz target $name has no seed corpus in fuzz/corpus/$name" >&2
        exit 1
    fi
    names+=("$name")
done
# The targets run side by side, each for the full time: libFuzzer runs one input at a time on one
# thread. New inputs go to a scratch folder; the seeds in the tree stay as they are.
# Each target works in a folder of its own below the scratch folder, its temporary files included:
# what an input names by a relative path (the archives a map refers to) is looked for and made there,
# never in the tree.
# Every target runs even after one has failed, so that one finding does not hide another.
root=$(pwd)
for name in "${names[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
        wait -n || true
    done
    mkdir -p "$work/$name" "$work/$name-finds" "$work/$name-run"
    (
        cd "$work/$name-run"
        status=0
        TMPDIR="$work/$name-run" "$root/build-fuzz/fuzz/fuzz_$name" "$work/$name" "$root/fuzz/corpus/$name" \
            -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$work/$name-finds/" \
            -print_final_stats=1 >"$work/$name.log" 2>&1 || status=$?
        echo "$status" >"$work/$name.status"
    ) &
done
wait
# A failing target's findings outlive the scratch folder: they are kept in build-fuzz/findings/NAME,
# replacing an earlier run's, for the target to be run on again.
failed=()
for name in "${names[@]}"; do
    echo "== fuzz_$name for ${seconds} s"
    if [ "$(cat "$work/$name.status" 2>/dev/null)" = 0 ]; then
        grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$work/$name.log" || true
    else
        failed+=("$name")
        tail -n 60 "$work/$name.log" >&2
        kept=build-fuzz/findings/$name
        rm -rf "$kept"
        mkdir -p "$kept"
        for found in "$work/$name-finds"/*; do
            [ -e "$found" ] || continue
            cp "$found" "$kept/"
            echo "input: $kept/${found##*/} (build-fuzz/fuzz/fuzz_$name $kept/${found##*/} runs it again)" >&2
            od -A d -t x1 "$found" | head -n 20 >&2 || true # od ends on a broken pipe past 20 lines
        done
    fi
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz targets that found a fault: ${failed[*]}" >&2
    exit 1
fi
