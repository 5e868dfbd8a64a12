#!/usr/bin/env bash
# build.sh [TARGET...]: builds the named targets (all when none) into ./build (or $BUILD_DIR).
# CMake configures the tree only when it has no build files yet or was made with other
# settings; after that the build itself re-runs CMake when a CMakeLists.txt changes. So
# run.sh and test.sh share one tree, and a current tree costs no configure step.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
settings=(-G Ninja "-DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo}")
read -r -a extra <<< "${CMAKE_EXTRA_ARGS:-}"
settings+=("${extra[@]}")
stamp=$build/corvane-build-settings
if [ ! -f "$build/build.ninja" ] || [ "$(cat "$stamp" 2>/dev/null)" != "${settings[*]}" ]; then
    cmake -S "$root" -B "$build" "${settings[@]}"
    printf '%s\n' "${settings[*]}" > "$stamp"
fi
targets=()
[ $# -gt 0 ] && targets=(--target "$@")
cmake --build "$build" -j "$(nproc)" "${targets[@]}"
