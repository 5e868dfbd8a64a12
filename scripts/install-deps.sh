#!/usr/bin/env bash
# Installs the Debian packages listed in packages.txt that are not installed yet. Every start of
# run.sh passes here, so the check is one dpkg query and bash's own reading.
set -euo pipefail
case $0 in */*) here=${0%/*} ;; *) here=. ;; esac
wanted=()
while read -r line; do
    line=${line%%#*}
    line=${line//[[:space:]]/}
    [ -n "$line" ] && wanted+=("$line")
done < "$here/packages.txt"
declare -A installed=()
while read -r status name; do
    [ "$status" = "ii" ] && installed[$name]=1
done < <(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' "${wanted[@]}" 2>/dev/null || true)
missing=()
for p in "${wanted[@]}"; do
    [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
# postfix is wanted only for its smtp-sink tool: no mail system configured, no daemon.
echo "postfix postfix/main_mailer_type select No configuration" | "${sudo_cmd[@]}" debconf-set-selections
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
