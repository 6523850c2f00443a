#!/usr/bin/env bash
# Installs the library built by scripts/ci-clang.sh into a temporary prefix, then builds and runs
# a small game against the installed copy twice: with CMake (find_package) and with pkg-config.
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
