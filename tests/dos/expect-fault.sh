#!/bin/sh
# Runs a DOS program that must end by a kernel fault, then PCBACK.COM in the
# same session, and judges both.
#
#   tests/dos/expect-fault.sh PROGRAM.COM PCBACK.COM FOLDER SECONDS STATUS REPORT [ARGUMENTS...]
#
# Passes when the program ended with exit status STATUS, its output holds the
# line REPORT and no "FAIL" line, and PCBACK.COM printed at least one "PASS"
# line and no "FAIL" line (the PC was given back).
set -eu
program=$1
after=$2
folder=$3
seconds=$4
expected_status=$5
report=$6
shift 6

THEN="$after" "$(dirname "$0")/run-dosbox.sh" "$program" "$folder" "$seconds" "$@"
status=$(cat "$folder/STATUS.TXT")
for file in OUT.TXT AFTER.TXT; do
    echo "--- $file"
    [ -f "$folder/$file" ] && tr -d '\r' < "$folder/$file"
done

failed=0
if [ "$status" != "$expected_status" ]; then
    echo "exit status: '${status:-none: the program did not end}', expected $expected_status"
    failed=1
fi
if ! tr -d '\r' < "$folder/OUT.TXT" | grep -qxF "$report"; then
    echo "no report line: $report"
    failed=1
fi
if grep -q '^FAIL ' "$folder/OUT.TXT"; then
    failed=1
fi
if [ ! -f "$folder/AFTER.TXT" ] || ! grep -q '^PASS ' "$folder/AFTER.TXT" ||
    grep -q '^FAIL ' "$folder/AFTER.TXT"; then
    echo "the PC was not given back"
    failed=1
fi
exit $failed
