#!/usr/bin/env bash
# Times the program from process start to the main window shown, offscreen, on a fresh data
# folder with an empty database. Usage: tests/bench/startup.sh [BUILD_DIR] [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for i in $(seq "$runs"); do
    rm -rf "$work/data"
    "$root/scripts/prepare-data.sh" "$build" "$work/data"
    ( cd "$work/data" && /usr/bin/time -f "process: %e s, max RSS %M KB" \
        env QT_QPA_PLATFORM=offscreen CORVANE_QUIT_WHEN_SHOWN=1 "$build/bin/corvane" ) 2>&1
done
