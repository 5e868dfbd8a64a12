#!/usr/bin/env bash
# failure-digest.sh BUILD_DIR: after a failed ctest run, the lines that say why each failed test
# failed (assertion and error lines of its output), a few per test, so that the end of a long
# log names the cause and not only the test.
set -uo pipefail
log="$1/Testing/Temporary/LastTest.log"
[ -f "$log" ] || exit 0
awk '
    /^[0-9]+\/[0-9]+ Testing: / { name = $3; n = 0; inside = 0; next }
    /^Output:$/ { inside = 1; next }
    /^<end of output>$/ { inside = 0; next }
    inside && /Failure|[Ee]rror|[Ff]ailed|[Ff]ail |what\(\)|Expected|Which is|Value of|[Tt]imeout|Sanitizer|Segmentation|Aborted|terminate/ {
        if (n < 6) keep[n++] = substr($0, 1, 240)
    }
    /^Test Failed\./ && name != "" && shown < 8 {
        shown++
        print "== " name
        if (n == 0) print "    (no assertion lines in its output)"
        for (i = 0; i < n; i++) print "    " keep[i]
        name = ""
    }
' "$log"
