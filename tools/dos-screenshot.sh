#!/bin/sh
# Takes a picture of DEMO.COM running in a DOSBox window, on a virtual X
# display (Xvfb); the picture is the window's 640x400 text screen at the
# display's top left corner (there is no window manager to move it).
#
#   tools/dos-screenshot.sh [OUTPUT.png] [SECONDS]
#
# Builds build/dos/DEMO.COM if needed, runs it in DOSBox for SECONDS (4 by
# default) and writes OUTPUT (docs/dos-demo.png by default).
set -eu
cd "$(dirname "$0")/.."
output=${1:-docs/dos-demo.png}
seconds=${2:-4}

tools/ensure-deps.sh screenshot
[ -f build/dos/DEMO.COM ] || make dos >/dev/null

folder=$(mktemp -d)
cp build/dos/DEMO.COM "$folder/DEMO.COM"
cat > "$folder/dosbox.conf" <<CONF
[sdl]
fullscreen=false
output=surface
[cpu]
core=normal
cycles=fixed 20000
[mixer]
nosound=true
[autoexec]
mount c "$folder"
c:
cls
DEMO.COM
CONF

display=:$((90 + $$ % 100))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
sleep 1
HOME="$folder" DISPLAY="$display" SDL_AUDIODRIVER=dummy dosbox -conf "$folder/dosbox.conf" \
    >"$folder/dosbox.log" 2>&1 &
dosbox_pid=$!
sleep "$seconds"
DISPLAY="$display" xwd -root -silent | xwdtopnm 2>/dev/null \
    | pnmcut -left 0 -top 0 -width 640 -height 400 | pnmtopng > "$output"
kill -TERM "$dosbox_pid" 2>/dev/null || true
sleep 1
kill -KILL "$dosbox_pid" 2>/dev/null || true
kill -TERM "$xvfb_pid" 2>/dev/null || true
rm -rf "$folder"
echo "wrote $output"
