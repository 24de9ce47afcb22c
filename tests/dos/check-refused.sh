#!/bin/sh
# A program started on a machine it cannot run on ends at once with one line
# and exit status 2, before main and before any vector has changed: on a
# DOS before 3.0 (DOSBox made to report 2.11) and on a processor before the
# 386 (DOSBox-X as an 8086 or a 286).
#
#   tests/dos/check-refused.sh PROGRAM.COM FOLDER LINE [VARIABLE=VALUE...]
#
# The settings are passed to tests/dos/run-dosbox.sh, e.g.
# "DOSBOX_BEFORE=ver set 2 11" or DOSBOX_CPU=286.
set -eu
program=$1
folder=$2
line=$3
shift 3
env "$@" "$(dirname "$0")/run-dosbox.sh" "$program" "$folder" 6
out="$folder/OUT.TXT"
status=$(cat "$folder/STATUS.TXT")
[ -f "$out" ] && cat "$out"
failed=0
# The line and nothing else, ended by CR LF.
if [ "$(cat "$out" 2>/dev/null)" != "$(printf '%s\r' "$line")" ]; then
    echo "FAIL the output is not the line: $line"
    failed=1
fi
if [ "$status" != 2 ]; then
    echo "FAIL exit status '${status:-none}', expected 2"
    failed=1
fi
[ $failed = 0 ] && echo "PASS refused with: $line ($*)"
exit $failed
