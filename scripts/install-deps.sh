#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Quick when everything is already there: apt is only asked when a package is missing.
set -euo pipefail

packages=(
    build-essential cmake pkg-config clang
    libsdl2-dev libpng-dev zlib1g-dev libtinyxml2-dev libxxhash-dev libssl-dev
    libsndfile1-dev libxmp-dev libvorbis-dev libfreetype-dev fonts-dejavu-core
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    libmimalloc-dev libjemalloc-dev
    libdeflate-dev libphysfs-dev libsdl2-mixer-dev libclang-rt-14-dev
    libegl-mesa0 libegl1 libgl1 libgl1-mesa-dri libglx-mesa0 libgles2
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
