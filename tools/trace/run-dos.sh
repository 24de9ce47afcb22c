#!/bin/sh
# Runs a traced DOS program in DOSBox and fetches the TRACE.BIN it writes
# when its scheduler ends.
#
#   tools/trace/run-dos.sh PROGRAM.COM FOLDER DUMP
#
# Fails, naming the folder to look into, when the program did not end with
# status 0 or wrote no trace.
set -eu
program=$1
folder=$2
dump=$3
here=$(dirname "$0")

"$here/../../tests/dos/run-dosbox.sh" "$program" "$folder" 20
status=$(cat "$folder/STATUS.TXT")
if [ "$status" != "0" ] || [ ! -s "$folder/TRACE.BIN" ]; then
    echo "run-dos.sh: $program ended with status '${status}' and left no trace; see $folder" >&2
    exit 1
fi
cp "$folder/TRACE.BIN" "$dump"
