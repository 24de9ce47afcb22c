#!/bin/sh
# Runs a DOS test program and judges its report (tests/dos/judge.sh).
#
#   tests/dos/expect.sh PROGRAM.COM FOLDER SECONDS STATUS [ARGUMENTS...]
set -eu
program=$1
folder=$2
seconds=$3
expected_status=$4
shift 4

"$(dirname "$0")/run-dosbox.sh" "$program" "$folder" "$seconds" "$@"
exec "$(dirname "$0")/judge.sh" "$folder" "$expected_status"
