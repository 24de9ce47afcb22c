#!/bin/sh
# Runs DEMO.COM in DOSBox (or DOSBox-X, TICK86_EMULATOR) for about four
# seconds of emulated time and checks its output: "Task 1 is running
# ....\n" then "Task 2 is running ....\n" first, every line whole and one of the two, exactly four Task 2 lines
# between two Task 1 lines, and no end of its own (it runs until stopped).
#
# Standard output is a file here, so it holds the lines exactly as printed,
# each ended by a single line feed (on the screen the library sends CR LF).
#
#   tests/dos/check-demo.sh DEMO.COM FOLDER
set -eu
folder=$2
"$(dirname "$0")/run-dosbox.sh" "$1" "$folder" 4.7
out="$folder/OUT.TXT"
cat "$out"

fail() {
    echo "FAIL: $*"
    exit 1
}

[ -s "$out" ] || fail "no output"
[ -z "$(cat "$folder/STATUS.TXT")" ] || fail "the demo ended by itself"
# Whole lines only: the file ends with a line feed and holds no CR.
[ "$(tail -c 1 "$out" | od -An -c | tr -d ' ')" = '\n' ] || fail "last line cut"
if od -An -c "$out" | grep -q '\\r'; then fail "carriage returns in the file"; fi

line1=$(sed -n 1p "$out")
line2=$(sed -n 2p "$out")
[ "$line1" = "Task 1 is running ...." ] || fail "first line: '$line1'"
[ "$line2" = "Task 2 is running ...." ] || fail "second line: '$line2'"

others=$(grep -v -x -e 'Task 1 is running \.\.\.\.' -e 'Task 2 is running \.\.\.\.' "$out" | wc -l)
[ "$others" -eq 0 ] || fail "$others lines that are not whole messages"

task1=$(grep -c -x 'Task 1 is running \.\.\.\.' "$out")
task2=$(grep -c -x 'Task 2 is running \.\.\.\.' "$out")
echo "task1_lines=$task1 task2_lines=$task2"
[ "$task1" -ge 3 ] || fail "only $task1 Task 1 lines in four seconds"
# Task 1 every 1000 ticks, Task 2 every 250: exactly four Task 2 lines
# between two Task 1 lines, and at most four after the last one.
groups=$(awk '/^Task 1/ { if (seen) printf "%d ", count; seen = 1; count = 0; next }
              { count++ } END { printf "%d", count }' "$out")
echo "task2_lines_after_each_task1_line: $groups"
last=${groups##* }
for count in ${groups% *}; do
    [ "$count" -eq 4 ] || fail "$count Task 2 lines between two Task 1 lines"
done
[ "$last" -le 4 ] || fail "$last Task 2 lines after the last Task 1 line"
echo "PASS demo output"
