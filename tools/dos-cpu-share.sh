#!/bin/sh
# The kernel's share of the processor at 1000 ticks a second, measured by
# build/dos/CPUSHARE.COM (spin-loop slowdown with and without the kernel) in
# DOSBox at fixed speeds.
#
#   tools/dos-cpu-share.sh [CYCLES...]     (default: 1000 3000 20000)
set -eu
cd "$(dirname "$0")/.."
[ -f build/dos/CPUSHARE.COM ] || make dos >/dev/null
[ $# -gt 0 ] || set -- 1000 3000 20000
for cycles in "$@"; do
    folder=build/dos/cpu-share/$cycles
    DOSBOX_CYCLES=$cycles tests/dos/run-dosbox.sh build/dos/CPUSHARE.COM "$folder" 20
    printf 'cycles=fixed %s: %s\n' "$cycles" "$(tr '\n' ' ' < "$folder/OUT.TXT")"
done
