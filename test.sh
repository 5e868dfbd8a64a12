#!/usr/bin/env bash
# Installs what is missing, builds and runs every test; exits non-zero on any failure.
# In CI (CI=true) or with CORVANE_ASAN_PASS=1 the tests are then built and run once more
# with AddressSanitizer and UndefinedBehaviorSanitizer. Extra arguments go to ctest.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
( cd "${BUILD_DIR:-$root/build}" && ctest --output-on-failure -j "$(nproc)" "$@" )
if [ "${CI:-}" = "true" ] || [ -n "${CORVANE_ASAN_PASS:-}" ]; then
    BUILD_DIR="$root/build-asan" BUILD_TYPE=Debug CMAKE_EXTRA_ARGS="-DCORVANE_ASAN=ON" "$root/scripts/build.sh"
    # Leaks inside system libraries (fontconfig, D-Bus) are not ours to judge.
    ( cd "$root/build-asan" && ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        ctest --output-on-failure -j "$(nproc)" "$@" )
fi
