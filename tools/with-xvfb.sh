#!/bin/sh
# Runs a command with DISPLAY set to a virtual X display (Xvfb) of its own,
# and stops that display afterwards.
#
#   tools/with-xvfb.sh COMMAND [ARGUMENTS...]
#
# The display is TICK86_XVFB_DISPLAY (a number) when set, else the first
# free one, which Xvfb picks itself; the command's status is passed on.
set -eu
log=$(mktemp)
ready=$(mktemp)
if [ -n "${TICK86_XVFB_DISPLAY:-}" ]; then
    Xvfb ":$TICK86_XVFB_DISPLAY" -screen 0 1024x768x24 -nolisten tcp >"$log" 2>&1 &
    xvfb=$!
    display=":$TICK86_XVFB_DISPLAY"
else
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$ready" >"$log" 2>&1 &
    xvfb=$!
    display=""
fi
stop() {
    kill -TERM "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
    rm -f "$log" "$ready"
}
trap stop EXIT
# Ready once a client can connect.
tries=0
while :; do
    if [ -z "$display" ] && [ -s "$ready" ]; then
        display=":$(head -n 1 "$ready")"
    fi
    if [ -n "$display" ] && DISPLAY="$display" xdotool getmouselocation >/dev/null 2>&1; then
        break
    fi
    tries=$((tries + 1))
    if [ $tries -gt 100 ] || ! kill -0 "$xvfb" 2>/dev/null; then
        echo "Xvfb did not start:" >&2
        cat "$log" >&2
        exit 1
    fi
    sleep 0.05
done
status=0
DISPLAY="$display" "$@" || status=$?
exit $status
