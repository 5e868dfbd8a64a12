#!/usr/bin/env bash
# Installs what is missing, builds and runs every test; exits non-zero on any failure.
# In CI (CI=true) or with CORVANE_ASAN_PASS=1 the tests are then built and run once more
# with AddressSanitizer and UndefinedBehaviorSanitizer. Extra arguments go to ctest.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
# ctest, then on failure the lines that say why each failed test failed, at the log's end.
run_tests()
{
    local build=$1
    shift
    local rc=0
    ( cd "$build" && ctest --output-on-failure -j "$(nproc)" "$@" ) || rc=$?
    if [ "$rc" -ne 0 ]; then
        echo "Why the failed tests failed:"
        "$root/scripts/failure-digest.sh" "$build"
    fi
    return "$rc"
}
run_tests "${BUILD_DIR:-$root/build}" "$@"
if [ "${CI:-}" = "true" ] || [ -n "${CORVANE_ASAN_PASS:-}" ]; then
    BUILD_DIR="$root/build-asan" BUILD_TYPE=Debug CMAKE_EXTRA_ARGS="-DCORVANE_ASAN=ON" "$root/scripts/build.sh"
    # Leaks inside system libraries (fontconfig, D-Bus) are not ours to judge. The 10 MB header
    # case runs in the first pass only: GMime grows its header buffer step by step, which glibc's
    # realloc remaps in place and the sanitizer's copies each time: many minutes for that one message.
    ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        run_tests "$root/build-asan" -E '^Robustness\.TenMegabyteSubjectAndSenderAreClassified$' "$@"
fi
