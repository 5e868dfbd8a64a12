#!/usr/bin/env bash
# Installs what is missing, builds the program (test.sh builds the tests), prepares the data
# folder and starts the program.
# The data folder is ./data unless CORVANE_DATA names another one.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
build=$root/build
data=${CORVANE_DATA:-$root/data}
"$root/scripts/install-deps.sh"
# Even with nothing to do, asking the build costs a second on a busy machine: it is asked only
# when a file of the source tree is newer than the last build of the program.
built=$build/corvane-program.built
if [ ! -f "$built" ] || [ -n "$(find "$root" \( -path "$root/.git" -o -path "$root/build*" -o -path "$root/data" \
    -o -path "$data" \) -prune -o -newer "$built" -print -quit)" ]; then
    mkdir -p "$build"
    touch "$built.new"
    BUILD_DIR=$build "$root/scripts/build.sh" corvane_program
    mv "$built.new" "$built"
fi
"$root/scripts/prepare-data.sh" "$build" "$data"
cd "$data"
exec "$build/bin/corvane" "$@"
