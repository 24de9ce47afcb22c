#!/bin/sh
# `make test`: builds and runs every test (host plain, host built with
# clang++, host under ASan and UBSan, DOS in DOSBox) and prints one line per build and per test run, then
# the totals. Everything the commands print goes to build/test.log; when a
# step fails, its last lines are shown too.
#
#   tools/run-tests.sh [JOBS]
set -u
cd "$(dirname "$0")/.."
jobs=${1:-$(nproc)}
mkdir -p build
log=build/test.log
: >"$log"
step_out=build/test-step.log
started=$(date +%s)
passed_total=0
failed_total=0
failed_names=""

echo "make test: the full log is $log"

# The hosted port's time-control variables would override the tick source
# every test chooses for itself.
unset TICK86_TICK_SOURCE TICK86_CATCH_UP TICK86_TIME_RATIO TICK86_STOP_AT

# run LABEL COMMAND...: runs a step into the log; 0 when it succeeded.
run() {
    label=$1
    shift
    echo "==== $label: $*" >>"$log"
    step_start=$(date +%s)
    "$@" >"$step_out" 2>&1
    status=$?
    step_seconds=$(($(date +%s) - step_start))
    cat "$step_out" >>"$log"
    return $status
}

show_failure() {
    echo "  $1 failed; its last lines:"
    tail -n 25 "$step_out" | sed 's/^/    /'
}

finish() {
    echo "total $(($(date +%s) - started)) s"
    if [ -n "$failed_names" ]; then
        echo "failed:$failed_names (their output is in $log)"
    fi
    echo "$passed_total passed, $failed_total failed"
    [ "$failed_total" -eq 0 ] && [ "${1:-0}" -eq 0 ]
    exit $?
}

# What the dependency script installs is shown, not only logged.
for set in host dos; do
    run "dependencies ($set)" tools/ensure-deps.sh "$set" || { show_failure "dependency set-up"; finish 1; }
    sed 's/^/  /' "$step_out"
done

for preset in host host-clang host-sanitize dos; do
    if ! run "$preset configure" cmake --preset "$preset"; then
        show_failure "$preset configure"
        finish 1
    fi
    if ! run "$preset build" cmake --build --preset "$preset" -j "$jobs"; then
        show_failure "$preset build"
        finish 1
    fi
    build_seconds=$step_seconds
    run "$preset tests" ctest --preset "$preset" -j "$jobs"
    summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$step_out" | tail -n 1)
    if [ -z "$summary" ]; then
        show_failure "$preset tests"
        finish 1
    fi
    failed=$(echo "$summary" | sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/')
    total=$(echo "$summary" | sed -E 's/.* failed out of ([0-9]+).*/\1/')
    passed=$((total - failed))
    passed_total=$((passed_total + passed))
    failed_total=$((failed_total + failed))
    printf '  %-14s build %4d s   tests %3d/%-3d passed %4d s\n' \
        "$preset" "$build_seconds" "$passed" "$total" "$step_seconds"
    # What the stress runs reached: their counts are the point of them.
    grep -h -o -E 'stress (virtual|real) [0-9]+ s: items moved [0-9]+, lost [0-9]+, duplicated [0-9]+' \
        "build/$preset/Testing/Temporary/LastTest.log" 2>/dev/null | sed 's/^/    /'
    if [ "$failed" -ne 0 ]; then
        names=$(sed -n '/The following tests FAILED:/,$p' "$step_out" | grep -E '^\s+[0-9]+ - ' \
            | sed -E 's/^\s+[0-9]+ - ([^ ]+).*/\1/' | tr '\n' ' ')
        failed_names="$failed_names $preset: $names"
    fi
done
rm -f "$step_out"
finish 0
