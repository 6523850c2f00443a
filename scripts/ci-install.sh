#!/usr/bin/env bash
# Installs the library built by scripts/ci-clang.sh into a temporary prefix, then builds and runs
# a small game against the installed copy twice: with CMake (find_package) and with pkg-config; and
# the README's first game as a user starts from it: its installed doc folder, built both ways.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-clang}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix/usr" >/dev/null
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy

echo "== installed game, built with CMake"
cmake -S tests/install -B "$prefix/with-cmake" -DCMAKE_PREFIX_PATH="$prefix/usr" >/dev/null
cmake --build "$prefix/with-cmake" >/dev/null
"$prefix/with-cmake/installed-game"

echo "== installed game, built with pkg-config"
libdir=$(dirname "$(find "$prefix/usr" -name tolvanex.pc -path '*/pkgconfig/*' | head -n 1)")
export PKG_CONFIG_PATH="$libdir"
# shellcheck disable=SC2046
c++ -std=c++20 tests/install/installed_game.cpp -o "$prefix/installed-game" $(pkg-config --cflags --libs tolvanex) \
    -Wl,-rpath,"$(pkg-config --variable=libdir tolvanex)"
"$prefix/installed-game"

# The first game plays headless (on the software renderer: no GPU behind the offscreen window) in a
# folder of its own and must load its map in full.
play_first_game() {
    local run=$1
    shift
    mkdir -p "$run"
    if ! (cd "$run" && SDL_RENDER_DRIVER=software "$@" --seconds 2) >"$run/out.txt" 2>&1 \
        || ! grep -q "TMX successfully loaded" "$run/out.txt" \
        || ! grep -q "first game: played the map" "$run/out.txt" \
        || grep -q -E "Error|Warning" "$run/out.txt"; then
        cat "$run/out.txt"
        echo "the first game did not play its map"
        return 1
    fi
    grep "first game:" "$run/out.txt"
}

example=$prefix/usr/share/doc/tolvanex/examples/first_game
echo "== first game from the installed doc folder, built with CMake"
cmake -S "$example" -B "$prefix/first-game" -DCMAKE_PREFIX_PATH="$prefix/usr" \
    -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" >/dev/null
cmake --build "$prefix/first-game" >/dev/null
play_first_game "$prefix/first-game-run" "$prefix/first-game/first-game"

echo "== first game from the installed doc folder, built with pkg-config"
# shellcheck disable=SC2046
c++ -std=c++20 -Wall -Wextra -Werror "$example/first_game.cpp" "$example/art.cpp" -o "$prefix/first-game-pc" \
    $(pkg-config --cflags --libs tolvanex) -Wl,-rpath,"$(pkg-config --variable=libdir tolvanex)"
play_first_game "$prefix/first-game-pc-run" "$prefix/first-game-pc" --data "$example/data"
