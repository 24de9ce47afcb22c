#!/bin/sh
# What the serial driver costs on the emulated PC, from build/dos/SERMEAS.COM:
#  - the instructions of its interrupt handler, alone and with the port's
#    entry and return (nothing pending, one received byte, a burst
#    of 14, a transmitter refill of 16, the stop of an empty transmitter),
#    counted by the trap flag;
#  - at each DOSBox speed given (cycles=fixed N; default 3000 and 20000),
#    COM1 echoing at 115200 baud through DOSBox's null modem while
#    tests/dos/serial/serial_peer.py streams 40000 bytes from this machine:
#    the bytes echoed per second (seen from both ends) and the share of the
#    processor taken from a task that spins below the echo task.
# DOSBox runs in real time, so the rates depend a little on the machine's
# load; the instruction counts do not.
#
#   bench/pc-serial.sh [CYCLES...]
set -eu
cd "$(dirname "$0")/.."
[ -f build/dos/SERMEAS.COM ] || make dos >/dev/null
[ $# -gt 0 ] || set -- 3000 20000
folder=build/dos/serial-bench
tests/dos/run-dosbox.sh build/dos/SERMEAS.COM "$folder/count" 10 COUNT
echo "SERMEAS COUNT:"
tr -d '\r' < "$folder/count/OUT.TXT"
for cycles in "$@"; do
    echo "cycles=fixed $cycles, COM1 at 115200 baud, echo:"
    DOSBOX_CYCLES=$cycles python3 tests/dos/serial/serial_peer.py rate build/dos/SERMEAS.COM \
        "$folder/share-$cycles" 40 | tr -d '\r' | sed 's/^/  /'
done
