#!/usr/bin/env bash
# Runs a test program, and runs it once more when the only thing that failed was the leak check's own
# helper. At exit LeakSanitizer stops every thread of the process from a helper task that attaches to
# each of them and scans their memory; now and then that helper crashes itself ("LeakSanitizer has
# encountered a fatal error", no leak listed), which says nothing about the code under test. One way
# it does in the runtimes of GCC 12 and clang 14: a thread-local block of a loaded library (Mesa's
# OpenGL driver has them) that the heap placed 16 bytes past a 4 KiB boundary is taken for an older
# C library's block, and the two words before it, the heap's own bookkeeping, for its address and
# size; the helper then scans memory that is not there. The second run's result is the test's, and
# the reason for it is printed first.
# A run that lists leaks, reports a failed test case or dies otherwise is never run again; its exit
# status, or the signal that ended it, is the wrapper's own.
#   rerun_if_leak_check_died.sh PROGRAM [ARGUMENTS...]

# A test listing is read from standard output alone and must hold each case once: it runs as is.
for argument in "$@"; do
    if [ "$argument" = --gtest_list_tests ]; then
        exec "$@"
    fi
done

# Reads a run's output; prints the line that shows the helper crashed when that is all that went
# wrong (the helper's own "caught signal" line where it printed one), nothing otherwise.
helper_crash() {
    awk '
        /LeakSanitizer has encountered a fatal error/ { died = 1; if (why == "") why = $0 }
        /Tracer caught signal/ { why = $0 }
        /ERROR: LeakSanitizer: detected memory leaks/ || /^\[  FAILED  \]/ { other = 1 }
        END { if (died && !other) print "why " why }'
}

# The program's output, both streams in the order written as a test's are, goes on to the caller as
# it comes, through a descriptor the shell duplicated (a path such as /dev/stdout cannot be opened
# when it is a socket), and a copy goes through the check. The check prints "why ..." when it ends,
# which may be after the program's "status ..." line.
exec 3>&1
result=$("$@" 2>&1 3>&- | tee >(helper_crash 3>&-) >&3 3>&-; echo "status ${PIPESTATUS[0]}")
exec 3>&-
status=1
why=
while IFS= read -r line; do
    case $line in
        "status "*) status=${line#status } ;;
        "why "*) why=${line#why } ;;
    esac
done <<<"$result"

if [ "$status" -ne 0 ] && [ -n "$why" ]; then
    echo "rerun_if_leak_check_died: exit status $status came from the leak check's helper, not from the test" \
        "(\"$why\"); running it once more" >&2
    exec "$@"
fi
# A status above 128 is how the shell reports a program a signal ended: the wrapper ends by the same
# signal, so that the caller sees the crash it would have seen without the wrapper.
if [ "$status" -gt 128 ] && [ "$status" -lt 192 ]; then
    trap - "$((status - 128))" 2>/dev/null
    ulimit -c 0
    kill -s "$((status - 128))" $$
fi
exit "$status"
