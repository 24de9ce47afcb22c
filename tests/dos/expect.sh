#!/bin/sh
# Runs a DOS test program and judges its report.
#
#   tests/dos/expect.sh PROGRAM.COM FOLDER SECONDS STATUS [ARGUMENTS...]
#
# Passes when the program ended with exit status STATUS, printed at least one
# "PASS" line and no "FAIL" line. The program's output is shown either way.
set -eu
program=$1
folder=$2
seconds=$3
expected_status=$4
shift 4

"$(dirname "$0")/run-dosbox.sh" "$program" "$folder" "$seconds" "$@"
out="$folder/OUT.TXT"
status=$(cat "$folder/STATUS.TXT")
[ -f "$out" ] && cat "$out"

failed=0
if [ "$status" != "$expected_status" ]; then
    echo "exit status: '${status:-none: the program did not end}', expected $expected_status"
    failed=1
fi
if [ ! -f "$out" ] || ! grep -q '^PASS ' "$out"; then
    echo "no check passed"
    failed=1
fi
if [ -f "$out" ] && grep -q '^FAIL ' "$out"; then
    failed=1
fi
exit $failed
