#!/usr/bin/env bash
# Set-up, build and run on a fresh Debian 12 machine.
#   ./vek.sh play              install what is missing, build, start the demo game
#   ./vek.sh test [--sanitize] install what is missing, build, run every test
set -euo pipefail
cd "$(dirname "$0")"

packages=(build-essential cmake pkg-config
          liballegro4-dev liballeggl4-dev libloadpng4-dev
          libgl1-mesa-dev libglu1-mesa-dev libgl1-mesa-dri libpng-dev zlib1g-dev
          xvfb xauth x11-utils)
test_packages=(libgtest-dev ffmpeg mpg123 lame twolame assimp-utils imagemagick libfcl-dev
               clang libclang-rt-14-dev
               assimp-testmodels openarena-data openarena-085-data unzip zip)

install_missing() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}

build() {
    local dir=$1; shift
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$dir" -j"$(nproc)"
}

# Runs a command on the user's display, or on a virtual one when there is none.
on_display() {
    if [ -n "${DISPLAY:-}" ]; then "$@"; else xvfb-run -a -s "-screen 0 1024x768x24" "$@"; fi
}

case "${1:-}" in
play)
    install_missing "${packages[@]}"
    build build -DVEK_BUILD_TESTS=OFF -DVEK_BUILD_BENCH=OFF
    exec ./vekeng
    ;;
test)
    install_missing "${packages[@]}" "${test_packages[@]}"
    dir=build
    flags=()
    if [ "${2:-}" = "--sanitize" ]; then
        dir=build-sanitize
        flags=(-DVEK_SANITIZE=ON -DVEK_BUILD_BENCH=OFF)
    fi
    build "$dir" "${flags[@]}"
    cd "$dir"
    on_display ctest --output-on-failure -j"$(nproc)"
    ;;
*)
    echo "usage: $0 play | test [--sanitize]" >&2
    exit 2
    ;;
esac
