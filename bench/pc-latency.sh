#!/bin/sh
# From an interrupt to the task it wakes on the emulated PC, for
# `make latency`: runs build/dos/LATENCY.COM in DOSBox at a fixed speed
# (cycles=fixed CYCLES, 3000 by default: about a 386SX) and turns the
# histograms it prints into the sample files tools/latency/report.py reads,
# in FOLDER: pc-CASE.txt (wake-ups) and pc-entry-CASE.txt (the clocks from
# the timer's edge to the processor's taking the tick), one value in timer
# clocks per line.
#
#   bench/pc-latency.sh FOLDER [CYCLES]
set -eu
cd "$(dirname "$0")/.."
folder=$1
cycles=${2:-3000}
[ -f build/dos/LATENCY.COM ] || make dos >/dev/null
run=$folder/pc-run
DOSBOX_CYCLES=$cycles tests/dos/run-dosbox.sh build/dos/LATENCY.COM "$run" 40
status=$(cat "$run/STATUS.TXT")
if [ "$status" != "0" ]; then
    echo "pc-latency.sh: LATENCY.COM ended with status '$status'; see $run" >&2
    exit 1
fi
rm -f "$folder"/pc-*.txt
tr -d '\r' < "$run/OUT.TXT" | awk -v folder="$folder" '
    $1 == "latency" { for (i = 0; i < $4; i++) print $3 > (folder "/pc-" $2 ".txt") }
    $1 == "over" { print $3 > (folder "/pc-" $2 ".txt") }
    $1 == "entry" { for (i = 0; i < $4; i++) print $3 > (folder "/pc-entry-" $2 ".txt") }
    $1 == "lost" && $3 != 0 { print "pc-latency.sh: " $3 " readings lost in " $2 > "/dev/stderr" }
    $1 == "entry-over" && $3 != 0 { print "pc-latency.sh: " $3 " tick entries beyond the histogram in " $2 > "/dev/stderr" }'
echo "cycles=fixed $cycles" > "$folder/pc-conditions.txt"
echo "pc-latency.sh: LATENCY.COM at cycles=fixed $cycles, samples in $folder"
