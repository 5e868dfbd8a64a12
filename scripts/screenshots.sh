#!/usr/bin/env bash
# Regenerates the pictures of the README (docs/: the main window and the campaign editor) and of
# the user manual (resources/manual/images/es and en: every window it shows, in Spanish and in
# English): the end-to-end tests take them with the program's own windows, offscreen. The next
# build lays the manual out again with the new pictures.
# Usage: scripts/screenshots.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${BUILD_DIR:-$root/build}}
[ -f "$build/CMakeCache.txt" ] || BUILD_DIR="$build" "$root/scripts/build.sh"
cmake --build "$build" --target e2e_tests corvane corvane_e2e_driver
mkdir -p "$root/docs" "$root/resources/manual/images"
cd "$build"
CORVANE_E2E_SCREENSHOTS="$root/docs" CORVANE_MANUAL_PICTURES="$root/resources/manual/images" \
    ctest --output-on-failure -R 'EndToEnd\.|ManualTour\.'
cmake --build "$build" --target corvane_manual
ls -l "$root"/docs/*.png
ls "$root"/resources/manual/images/*/ | wc -l
