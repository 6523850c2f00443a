#!/usr/bin/env bash
# Runs a test program, and runs it once more when the only thing that failed was the leak check's own
# helper. At exit LeakSanitizer stops every thread of the process from a helper task that attaches to
# each of them and scans their memory; on a loaded machine that helper now and then crashes itself
# ("LeakSanitizer has encountered a fatal error", no leak listed), which says nothing about the code
# under test. The second run's result is the test's, and the reason for it is printed first.
# A run that lists leaks, reports a failed test case or dies otherwise is never run again.
#   rerun_if_leak_check_died.sh PROGRAM [ARGUMENTS...]
set -o pipefail

# Reads a run's output; prints the line that shows the helper crashed when that is all that went
# wrong (the helper's own "caught signal" line where it printed one), nothing otherwise.
helper_crash() {
    awk '
        /LeakSanitizer has encountered a fatal error/ { died = 1; if (why == "") why = $0 }
        /Tracer caught signal/ { why = $0 }
        /ERROR: LeakSanitizer: detected memory leaks/ || /^\[  FAILED  \]/ { other = 1 }
        END { if (died && !other) print why }'
}

# The program's output goes on to the caller as it comes, and through the check beside it.
exec 3>&1
why=$("$@" 3>&- 2>&1 | tee /dev/fd/3 | helper_crash)
status=$?
exec 3>&-
if [ "$status" -eq 0 ] || [ -z "$why" ]; then
    exit "$status"
fi
echo "rerun_if_leak_check_died: exit status $status came from the leak check's helper, not from the test" \
    "(\"$why\"); running it once more"
exec "$@"
