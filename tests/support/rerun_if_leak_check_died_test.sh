#!/usr/bin/env bash
# Checks rerun_if_leak_check_died.sh with a stand-in test program whose every run prints what a
# case prints and ends as the table says: only a run whose leak check helper crashed, with nothing
# else wrong, is run once more, the second run's status or signal is the result, and everything the
# program prints reaches the caller, whether the caller's output is a pipe or a socket (as a CI
# runner's may be) and with no standard input. With CTEST given, a case that hangs under the
# wrapper is ended at ctest's time limit with the child it started.
#   rerun_if_leak_check_died_test.sh WRAPPER WORK_FOLDER [CTEST]
set -u
wrapper=$1
work=$2
ctest=${3:-}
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

# Runs a command with its standard output and error on one pipe or one socket (the first argument)
# and no standard input; prints what came through, then how the command ended.
attached() {
    perl -e '
        use Socket;
        my $kind = shift;
        my ($in, $out);
        if ($kind eq "socket") { socketpair($in, $out, AF_UNIX, SOCK_STREAM, PF_UNSPEC) or die "socketpair: $!" }
        else { pipe($in, $out) or die "pipe: $!" }
        my $pid = fork() // die "fork: $!";
        if (!$pid) {
            close $in;
            open(STDOUT, ">&", $out) or die; open(STDERR, ">&", $out) or die;
            close STDIN;
            exec @ARGV or exit 127;
        }
        close $out;
        local $/;
        my $text = <$in>;
        waitpid($pid, 0);
        print $text;
        print(($? & 127) ? "\nended by signal " . ($? & 127) . "\n" : "\nexit status " . ($? >> 8) . "\n");
    ' "$@"
}

failures=0
# case name | modes of the runs in order | runs expected | how the wrapper ends | text the output must
# hold | text it must not hold
cases=(
    "passes once|pass pass|1|exit status 0|[  PASSED  ]|running it once more"
    "reruns a crashed helper and passes|helper pass|2|exit status 0|Tracer caught signal 11: addr=0x0 pc=0x7f0012345678 sp=0x7f0001234000\"); running it once more|"
    "reruns without the signal line|helper-bare pass|2|exit status 0|(\"==4242==LeakSanitizer has encountered a fatal error.\"); running it once more|"
    "reruns once only|helper helper helper|2|exit status 1|running it once more|"
    "the second run's failure counts|helper failed pass|2|exit status 1|[  FAILED  ] Suite.Case|"
    "keeps a leak report|leak pass|1|exit status 23|Direct leak of 24 byte(s)|running it once more"
    "keeps a failed case|failed pass|1|exit status 1|[  FAILED  ]|running it once more"
    "keeps a crash|crash pass|1|ended by signal 11||running it once more"
)
for entry in "${cases[@]}"; do
  for kind in pipe socket; do
    IFS='|' read -r name modes runs ending holds lacks <<<"$entry"
    name="$name ($kind)"
    echo "$modes" >"$work/modes"
    rm -f "$work/runs"
    output=$(attached "$kind" "$wrapper" "$program" --gtest_filter="Suite.Case")
    got=$(tail -n 1 <<<"$output")
    ran=$(cat "$work/runs")
    problems=()
    [ "$ran" = "$runs" ] || problems+=("ran $ran times, not $runs")
    [ "$got" = "$ending" ] || problems+=("$got, not $ending")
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
done

# ctest ends a case that runs past its time limit; under the wrapper that must still end the case
# and whatever it started, and be reported as a timeout.
if [ -n "$ctest" ]; then
    hang=$work/hang
    mkdir -p "$hang"
    printf '%s\n' '#!/usr/bin/env bash' 'sleep 1000 &' 'echo "$$ $!" >"$(dirname "$0")/pids"' 'wait' >"$hang/hang.sh"
    chmod +x "$hang/hang.sh"
    printf 'add_test(hang [==[%s]==] [==[%s]==])\nset_tests_properties(hang PROPERTIES TIMEOUT 3)\n' \
        "$wrapper" "$hang/hang.sh" >"$hang/CTestTestfile.cmake"
    start=$SECONDS
    report=$("$ctest" --test-dir "$hang" 2>&1)
    took=$((SECONDS - start))
    problems=()
    grep -q "hang .*Timeout" <<<"$report" || problems+=("ctest did not report a timeout")
    [ "$took" -lt 30 ] || problems+=("ctest took $took s")
    [ -s "$hang/pids" ] || problems+=("the hanging case never started")
    for pid in $(cat "$hang/pids" 2>/dev/null); do
        # the state follows the name in parentheses; one that was ended and not yet collected is a zombie
        state=$(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null | cut -c1)
        [ -z "$state" ] || [ "$state" = Z ] || problems+=("process $pid still runs (state $state)")
    done
    if [ ${#problems[@]} -ne 0 ]; then
        failures=$((failures + 1))
        echo "FAILED: a hanging case is ended at the time limit: ${problems[*]}"
        echo "$report" | sed 's/^/    /'
        for pid in $(cat "$hang/pids" 2>/dev/null); do kill "$pid" 2>/dev/null; done
    else
        echo "ok: a hanging case is ended at the time limit"
    fi
fi
exit $((failures != 0))
