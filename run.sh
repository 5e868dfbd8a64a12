#!/usr/bin/env bash
# Installs what is missing, builds, prepares the data folder and starts the program.
# The data folder is ./data unless CORVANE_DATA names another one.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
data=${CORVANE_DATA:-$root/data}
"$root/scripts/prepare-data.sh" "$root/build" "$data"
cd "$data"
exec "$root/build/bin/corvane" "$@"
