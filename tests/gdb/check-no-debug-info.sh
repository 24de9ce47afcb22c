#!/bin/sh
# The debugging script on a program whose kernel has no debug information
# (the test program with its debug sections stripped, as a kernel built
# without -g links): `info tasks` and `task bt` say what is missing and how
# to get it, with no Python error. The script is loaded the way an
# installed one is, with -ex and without the project's .gdbinit. Run from
# the project folder.
#
#   tests/gdb/check-no-debug-info.sh PROGRAM WORK_DIR
set -eu
program=$1
work=$2
mkdir -p "$work"
stripped=$work/no_debug_info
objcopy --strip-debug "$program" "$stripped"
out=$work/no-debug-info-output.txt
ASAN_OPTIONS=detect_leaks=0 timeout -k 5 60 gdb -nx -batch -ex 'source tools/gdb/tick86.py' \
    -ex 'break tick86_gdb_checkpoint' -ex run -ex 'info tasks' -ex 'task bt' -ex kill \
    "$stripped" >"$out" 2>&1 || true
cat "$out"

failed=0
if grep -q -E 'Python Exception|Traceback|Error occurred in Python' "$out"; then
    echo "FAIL: a Python error instead of a message"
    failed=1
fi
said=$(grep -c '^tick86: the kernel has no debug information .*build tick86 with -g' "$out" || true)
if [ "$said" -ne 2 ]; then
    echo "FAIL: 'info tasks' and 'task bt' did not both say the debug information is missing"
    failed=1
fi
grep -q 'Breakpoint 1, .*tick86_gdb_checkpoint' "$out" || {
    echo "FAIL: the program did not reach the checkpoint (were the port's signals passed?)"
    failed=1
}
[ "$failed" -eq 0 ] && echo "PASS gdb script without debug information"
exit "$failed"
