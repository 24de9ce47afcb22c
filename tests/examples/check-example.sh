#!/bin/sh
# Runs an example and compares its output with the expected text, the free
# stack column of the task table (its fourth number) written as "*": it
# differs between ports and builds. The example must end by itself with
# status 0.
#
# On the host the example runs with the tick source named (through
# TICK86_TICK_SOURCE): in virtual time a run of seconds takes milliseconds
# and is the same every time. On DOS it runs in DOSBox.
#
#   tests/examples/check-example.sh host:real_time|host:virtual_time|dos PROGRAM EXPECTED FOLDER
set -eu
how=$1
program=$2
expected=$3
folder=$4

rm -rf "$folder"
mkdir -p "$folder"
case $how in
    host:*)
        status=0
        TICK86_TICK_SOURCE=${how#host:} timeout 20 "$program" >"$folder/OUT.TXT" || status=$?
        ;;
    dos)
        "$(dirname "$0")/../dos/run-dosbox.sh" "$program" "$folder" 20
        status=$(cat "$folder/STATUS.TXT")
        ;;
esac

# name<TAB><TAB>state<TAB>priority<TAB>free<TAB>number<CR>
tab=$(printf '\t')
sed "s/^\([^$tab]*$tab$tab[A-Z]$tab[0-9]*$tab\)[0-9]*\($tab[0-9]*\)/\1*\2/" "$folder/OUT.TXT" \
    >"$folder/normalised.txt"
if ! cmp -s "$folder/normalised.txt" "$expected"; then
    echo "FAIL: the output differs from $expected:"
    diff "$expected" "$folder/normalised.txt" | cat -A | head -40
    exit 1
fi
[ "$status" = 0 ] || { echo "FAIL: exit status '${status:-none: it did not end}'"; exit 1; }
cat "$folder/OUT.TXT"
echo "PASS"
