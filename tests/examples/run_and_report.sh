#!/bin/sh
# Runs an example program for a test that matches its output, and prints the program's exit status
# after that output ("exit status: N", 128 + the signal's number when a signal ended it), so that the
# test's pattern can demand it: a pattern match alone would pass a program that crashed or failed on
# its way out after printing what the pattern wants.
#   run_and_report.sh FOLDER PROGRAM [ARGUMENTS...]
# FOLDER is emptied (made when missing) and becomes the working folder, so that every run starts
# afresh; "-" keeps the working folder as it is.
folder=$1
shift
if [ "$folder" != "-" ]; then
    rm -rf "$folder" && mkdir -p "$folder" && cd "$folder" || exit 1
fi
"$@"
status=$?
echo "exit status: $status"
exit "$status"
