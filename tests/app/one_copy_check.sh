#!/usr/bin/env bash
# one_copy_check.sh PROGRAM MODULE...
# The program and the modules it loads (each after the ones before it) hold one copy of each piece
# of code and data: no symbol is defined by two of them (a second copy would hold state of its own,
# and the sanitizer build stops on it), and every symbol a module needs is defined by the program,
# an earlier module, the module itself or a library it loads.
set -euo pipefail
program=$1
shift
# Symbol names without their version; "strong" leaves out what may be defined more than once
# (inline functions, templates, typeinfo) and the linker's own section marks.
names() { nm -D --defined-only "$1" | awk -v kinds="$2" '$2 ~ kinds { sub(/@.*/, "", $3); print $3 }'; }
strong() { names "$1" '^[TDBR]$' | { grep -vxE '_edata|_end|__bss_start|_init|_fini' || true; } | sort -u; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
strong "$program" > "$work/strong"
names "$program" . | sort -u > "$work/available"
failed=0
for module in "$@"; do
    name=$(basename "$module")
    twice=$(comm -12 "$work/strong" <(strong "$module"))
    if [ -n "$twice" ]; then
        echo "$name defines again what is already loaded: $(head -5 <<<"$twice" | tr '\n' ' ')"
        failed=1
    fi
    # What it needs is looked for in what was loaded before it, in the module, then in the
    # libraries it loads with it, found as the loader finds them. A versioned symbol (Qt's, the C
    # and C++ libraries') was bound to its library when the module was linked, and those libraries
    # define nothing else a module could need.
    missing=$(nm -D --undefined-only "$module" | awk '$1 == "U" && $2 !~ /@/ { print $2 }' | sort -u |
              comm -23 - "$work/available" | comm -23 - <(names "$module" . | sort -u))
    for library in $(ldd "$module" | awk '/=> \// { print $3 }' | grep -vE '/lib(Qt6|c|m|stdc\+\+|gcc_s)[.-]'); do
        [ -n "$missing" ] || break
        missing=$(comm -23 <(printf '%s\n' "$missing") <(names "$library" . | sort -u))
    done
    if [ -n "$missing" ]; then
        echo "$name needs what nothing loaded defines: $(head -5 <<<"$missing" | tr '\n' ' ')"
        failed=1
    fi
    strong "$module" | sort -u -o "$work/strong" - "$work/strong"
    names "$module" . | sort -u -o "$work/available" - "$work/available"
done
exit $failed
