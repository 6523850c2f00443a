#!/usr/bin/env bash
# Checks rerun_if_leak_check_died.sh with a stand-in test program whose every run prints what a
# case prints and ends as the table says: only a run whose leak check helper crashed, with nothing
# else wrong, is run once more, the second run's status is the result, and everything the program
# prints reaches the caller.
#   rerun_if_leak_check_died_test.sh WRAPPER WORK_FOLDER
set -u
wrapper=$1
work=$2
rm -rf "$work" && mkdir -p "$work" || exit 1

# The stand-in: run N (counted in its folder) prints the text of its mode to stdout and stderr and
# ends with the mode's status. Modes:
#   pass        a passing case
#   helper      a passing case whose leak check helper crashed (exit status 1)
#   helper-bare the same without the helper's "caught signal" line
#   leak        a passing case with leaks listed; the helper's fatal line follows from a second check
#   failed      a failing case whose helper crashed too
#   crash       a passing case killed by a signal, no sanitizer line
program=$work/program.sh
cat >"$program" <<'EOF'
#!/usr/bin/env bash
folder=$(dirname "$0")
runs=$(( $(cat "$folder/runs" 2>/dev/null || echo 0) + 1 ))
echo "$runs" >"$folder/runs"
modes=($(cat "$folder/modes"))
mode=${modes[runs - 1]}
case $mode in
    failed) echo "[  FAILED  ] Suite.Case" ;;
    *) echo "[  PASSED  ] 1 test." ;;
esac
echo "run $runs says: $*" >&2
case $mode in
    pass) exit 0 ;;
    helper|failed)
        echo "Tracer caught signal 11: addr=0x0 pc=0x7f0012345678 sp=0x7f0001234000" >&2
        echo "==4242==LeakSanitizer has encountered a fatal error." >&2
        exit 1 ;;
    helper-bare) echo "==4242==LeakSanitizer has encountered a fatal error." >&2; exit 1 ;;
    leak)
        echo "==4242==ERROR: LeakSanitizer: detected memory leaks" >&2
        echo "Direct leak of 24 byte(s) in 1 object(s) allocated from:" >&2
        echo "==4242==LeakSanitizer has encountered a fatal error." >&2
        exit 23 ;;
    crash) kill -SEGV $$ ;;
esac
EOF
chmod +x "$program"

failures=0
# case name | modes of the runs in order | runs expected | exit status expected | text the output must
# hold (a '|' separates several) | text it must not hold
cases=(
    "passes once|pass pass|1|0|[  PASSED  ]|running it once more"
    "reruns a crashed helper and passes|helper pass|2|0|Tracer caught signal 11: addr=0x0 pc=0x7f0012345678 sp=0x7f0001234000\"); running it once more|"
    "reruns without the signal line|helper-bare pass|2|0|(\"==4242==LeakSanitizer has encountered a fatal error.\"); running it once more|"
    "reruns once only|helper helper helper|2|1|running it once more|"
    "the second run's failure counts|helper failed pass|2|1|[  FAILED  ] Suite.Case|"
    "keeps a leak report|leak pass|1|23|Direct leak of 24 byte(s)|running it once more"
    "keeps a failed case|failed pass|1|1|[  FAILED  ]|running it once more"
    "keeps a crash|crash pass|1|139||running it once more"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r name modes runs status holds lacks <<<"$entry"
    echo "$modes" >"$work/modes"
    rm -f "$work/runs"
    output=$("$wrapper" "$program" --gtest_filter="Suite.Case" 2>&1)
    got=$?
    ran=$(cat "$work/runs")
    problems=()
    [ "$ran" = "$runs" ] || problems+=("ran $ran times, not $runs")
    [ "$got" = "$status" ] || problems+=("exit status $got, not $status")
    # every run's own words reach the caller, arguments intact
    for ((run = 1; run <= ran; run++)); do
        grep -qF "run $run says: --gtest_filter=Suite.Case" <<<"$output" || problems+=("run $run's output is missing")
    done
    if [ -n "$holds" ]; then
        grep -qF -- "$holds" <<<"$output" || problems+=("the output lacks: $holds")
    fi
    if [ -n "$lacks" ]; then
        ! grep -qF -- "$lacks" <<<"$output" || problems+=("the output holds: $lacks")
    fi
    if [ ${#problems[@]} -ne 0 ]; then
        failures=$((failures + 1))
        echo "FAILED: $name: ${problems[*]}"
        echo "$output" | sed 's/^/    /'
    else
        echo "ok: $name"
    fi
done
exit $((failures != 0))
