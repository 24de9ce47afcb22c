#!/bin/sh
# Runs a DOS test program in a DOSBox window on a virtual display of its own
# (tools/with-xvfb.sh) and types into it: a key every 0.2 s, sent with
# xdotool, until DOSBox ends. DOSBox turns each keystroke into real keyboard
# interrupts (IRQ 1). The run is judged as tests/dos/expect.sh does.
#
#   tests/dos/check-keyboard.sh PROGRAM.COM FOLDER SECONDS STATUS [ARGUMENTS...]
#
# Optional environment:
#   KEYS          the keys typed, in turn (xdotool's names), "x" by default
#   KEY_SECONDS   the time between two keys, 0.2 by default
#   OUT_PATTERN   an extended regular expression that a line of the
#                 program's output, control characters shown as cat -v
#                 shows them (^M), must match: what DOS echoed, say
set -eu
here=$(cd "$(dirname "$0")" && pwd)
if [ "${TICK86_ON_XVFB:-}" != 1 ]; then
    TICK86_ON_XVFB=1 exec "$here/../../tools/with-xvfb.sh" "$0" "$@"
fi
program=$1
folder=$2
seconds=$3
expected_status=$4
shift 4

DOSBOX_WINDOW=1 "$here/run-dosbox.sh" "$program" "$folder" "$seconds" "$@" &
runner=$!
# The window, once DOSBox has opened it. With no window manager the keyboard
# follows the pointer, so the pointer goes onto the window.
window=$(timeout 15 xdotool search --sync --onlyvisible --class dosbox 2>/dev/null | head -n 1) \
    || true
if [ -n "$window" ]; then
    xdotool mousemove --window "$window" 200 150 >/dev/null 2>&1 || true
    xdotool windowfocus "$window" >/dev/null 2>&1 || true
else
    echo "no DOSBox window appeared"
fi
while kill -0 "$runner" 2>/dev/null; do
    for key in ${KEYS:-x}; do
        kill -0 "$runner" 2>/dev/null || break
        xdotool key --delay 30 "$key" >/dev/null 2>&1 || true
        sleep "${KEY_SECONDS:-0.2}"
    done
done
wait "$runner" || true
status=0
"$here/judge.sh" "$folder" "$expected_status" || status=$?
if [ -n "${OUT_PATTERN:-}" ] && ! cat -v "$folder/OUT.TXT" | grep -Eq "$OUT_PATTERN"; then
    echo "no line of the output matches $OUT_PATTERN"
    status=1
fi
exit $status
