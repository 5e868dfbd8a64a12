#!/usr/bin/env bash
# prepare-data.sh BUILD_DIR DATA_DIR
# Lays out a data folder: cfg.ini and DB.sqlite only when absent (they hold the user's data),
# Version.sqlite and the manuals always (they are shipped data, read from the working folder).
set -euo pipefail
build=$1
data=$2
mkdir -p "$data"
if [ ! -f "$data/cfg.ini" ]; then
    # Path stays empty: the first start writes the data folder into it.
    printf '\xef\xbb\xbf[Directory]\nPath=\n\n[Server]\nConnectionString=Provider=SQLite;Data Source=DB.sqlite;\nIdiom=Español\n' > "$data/cfg.ini.tmp"
    mv "$data/cfg.ini.tmp" "$data/cfg.ini"
fi
if [ ! -f "$data/DB.sqlite" ]; then
    cp "$build/share/DB.sqlite" "$data/DB.sqlite.tmp"
    mv "$data/DB.sqlite.tmp" "$data/DB.sqlite"
fi
if ! cmp -s "$build/share/Version.sqlite" "$data/Version.sqlite"; then
    cp "$build/share/Version.sqlite" "$data/Version.sqlite.tmp"
    mv "$data/Version.sqlite.tmp" "$data/Version.sqlite"
fi
for manual in "$build"/share/ayuda*.pdf; do
    [ -f "$manual" ] || continue
    if ! cmp -s "$manual" "$data/$(basename "$manual")"; then
        cp "$manual" "$data/$(basename "$manual").tmp"
        mv "$data/$(basename "$manual").tmp" "$data/$(basename "$manual")"
    fi
done
