#!/usr/bin/env bash
# Times the program from process start to the main window shown, offscreen, on a fresh data
# folder with an empty database, beside a bare Qt window (bench_bare_window) in the same run:
# the two are started in turn, RUNS times each. Prints each run, then min/median/max of both and
# the ratio of the medians. Usage: tests/bench/startup.sh [BUILD_DIR] [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-10}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One timed start: prints "PROCESS_SECONDS SHOWN_MS".
timed()
{
    local out
    out=$( { /usr/bin/time -f "process %e" env QT_QPA_PLATFORM=offscreen CORVANE_QUIT_WHEN_SHOWN=1 "$@"; } 2>&1 )
    echo "$(grep -o 'process [0-9.]*' <<<"$out" | cut -d' ' -f2) $(grep -o 'shown after [0-9]*' <<<"$out" | cut -d' ' -f3)"
}

for i in $(seq "$runs"); do
    rm -rf "$work/data"
    "$root/scripts/prepare-data.sh" "$build" "$work/data"
    program=$(cd "$work/data" && timed "$build/bin/corvane")
    bare=$(cd "$work" && timed "$build/bin/bench_bare_window")
    echo "run $i: corvane process ${program% *} s, shown ${program#* } ms; bare window process ${bare% *} s, shown ${bare#* } ms"
    echo "$program" >> "$work/program"
    echo "$bare" >> "$work/bare"
done

# min / median / max of column COLUMN of FILE
stats()
{
    cut -d' ' -f"$2" "$1" | sort -g | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%s %s %s", v[1], m, v[NR] }'
}
for column in 1 2; do
    label=$([ "$column" = 1 ] && echo "process (s)" || echo "to shown (ms)")
    read -r pmin pmed pmax <<<"$(stats "$work/program" "$column")"
    read -r bmin bmed bmax <<<"$(stats "$work/bare" "$column")"
    ratio=$(awk -v a="$pmed" -v b="$bmed" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 0 }')
    echo "$label: corvane min/median/max $pmin/$pmed/$pmax, bare window $bmin/$bmed/$bmax, ratio of medians ${ratio}x"
done
