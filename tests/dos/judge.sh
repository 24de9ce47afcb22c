#!/bin/sh
# Judges a DOS test program's run (tests/dos/run-dosbox.sh left FOLDER).
#
#   tests/dos/judge.sh FOLDER STATUS
#
# Passes when the program ended with exit status STATUS, printed at least one
# "PASS" line and no "FAIL" line. The program's output is shown either way.
set -eu
folder=$1
expected_status=$2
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
