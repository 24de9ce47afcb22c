#!/bin/sh
# Runs PRINTTST.COM in DOSBox and checks its standard output: every line is
# one printing call's text, whole (a task's letter, its number, the 60
# letters that go with both); each of the three tasks' 400 lines is there
# exactly once and in order; the program ended by itself, after them all.
#
#   tests/dos/check-print.sh PRINTTST.COM FOLDER SECONDS
set -eu
folder=$2
"$(dirname "$0")/run-dosbox.sh" "$1" "$folder" "$3"
out="$folder/OUT.TXT"

fail() {
    echo "FAIL: $*"
    exit 1
}

[ -s "$out" ] || fail "no output"
[ "$(cat "$folder/STATUS.TXT")" = 1 ] || fail "the program did not end (status '$(cat "$folder/STATUS.TXT")')"
awk -v lines=400 '
    function letters(name, number,    text, i, code) {
        code = index("ABC", name) + 64
        text = ""
        for (i = 0; i < 60; ++i) {
            text = text sprintf("%c", 97 + (number + i + code) % 26)
        }
        return text
    }
    /^END ticks=[0-9]+$/ { ended = NR; print; next }
    ended { print "FAIL: a line after the end: " $0; bad = 1; next }
    {
        name = substr($0, 1, 1)
        number = substr($0, 2, 3) + 0
        if ($0 !~ /^[ABC][0-9][0-9][0-9] [a-z]+$/ || $0 != sprintf("%s%03d %s", name, number, letters(name, number))) {
            if (torn < 5) print "torn line " NR ": " $0
            ++torn
            next
        }
        if (number != next_number[name]) {
            print "FAIL: line " NR ": " name " number " number ", expected " next_number[name]
            bad = 1
        }
        next_number[name] = number + 1
        ++count[name]
    }
    END {
        printf "lines A=%d B=%d C=%d torn=%d\n", count["A"], count["B"], count["C"], torn
        if (!ended) { print "FAIL: no end line"; bad = 1 }
        if (torn) { print "FAIL: " torn " torn lines"; bad = 1 }
        if (count["A"] != lines || count["B"] != lines || count["C"] != lines) {
            print "FAIL: not " lines " lines from each task"; bad = 1
        }
        exit bad
    }' "$out"
echo "PASS every line whole, all lines there"
