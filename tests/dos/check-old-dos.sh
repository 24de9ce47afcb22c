#!/bin/sh
# A program started on a DOS before 3.0 (DOSBox made to report 2.11) ends
# at once with a message and exit status 2, before main and before any
# vector has changed.
#
#   tests/dos/check-old-dos.sh PROGRAM.COM FOLDER
set -eu
folder=$2
DOSBOX_BEFORE="ver set 2 11" "$(dirname "$0")/run-dosbox.sh" "$1" "$folder" 6
out="$folder/OUT.TXT"
status=$(cat "$folder/STATUS.TXT")
[ -f "$out" ] && cat "$out"
failed=0
if ! grep -q '^This program needs DOS 3.0 or later.' "$out"; then
    echo "FAIL no refusal message"
    failed=1
fi
if grep -q 'Task 1 is running' "$out"; then
    echo "FAIL the program ran"
    failed=1
fi
if [ "$status" != 2 ]; then
    echo "FAIL exit status '${status:-none}', expected 2"
    failed=1
fi
[ $failed = 0 ] && echo "PASS refused on DOS 2.11"
exit $failed
