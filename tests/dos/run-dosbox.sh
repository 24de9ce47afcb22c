#!/bin/sh
# Runs one DOS program in a headless PC emulator, in a folder of its own:
# DOSBox, or DOSBox-X when TICK86_EMULATOR is dosbox-x (the WebAssembly
# build under Node, tests/dos/run-dosbox-x.js).
#
#   tests/dos/run-dosbox.sh PROGRAM.COM FOLDER SECONDS [ARGUMENTS...]
#
# FOLDER is made afresh and receives the program, OUT.TXT (its standard
# output), STATUS.TXT (its exit status, read through "if errorlevel"
# markers, since the emulator itself always exits with 0; empty when the
# program did not end; 20 stands for 20 or more) and whatever else the
# program wrote. The emulator runs at a fixed speed so output is
# repeatable. DOSBox is stopped with SIGTERM after SECONDS (that writes out
# the redirected file) and killed two seconds later if it still runs;
# DOSBox-X is given SECONDS plus its own start-up.
#
# Optional environment:
#   TICK86_EMULATOR dosbox (the default) or dosbox-x
#   DOSBOX_CYCLES   the fixed speed (cycles=fixed N), 20000 by default
#   DOSBOX_CPU      the processor DOSBox-X emulates (cputype: 8086, 286,
#                   386, ...); DOSBox itself has no such choice
#   DOSBOX_BEFORE   a DOS command run before the program ("ver set 2 11")
#   DOSBOX_WINDOW   1: a real window on $DISPLAY instead of none, so that
#                   keystrokes can be sent to it; DOSBOX_PID_FILE then
#                   receives DOSBox's process id while it runs (DOSBox only)
#   DOSBOX_SERIAL   lines of DOSBox's [serial] section, separated by ';'
#                   ("serial1=nullmodem port:5000 transparent:1"; DOSBox only)
#   THEN            a second program (OTHER.COM) run next in the same session,
#                   after the status is taken, with its output in AFTER.TXT:
#                   it sees the machine as the first program left it
set -eu

program=$1
folder=$2
seconds=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)

emulator=${TICK86_EMULATOR:-dosbox}
case "$emulator" in
    dosbox | dosbox-x) ;;
    *) echo "run-dosbox.sh: unknown emulator '$emulator'" >&2; exit 2 ;;
esac

rm -rf "$folder"
mkdir -p "$folder"
name=$(basename "$program" | tr 'a-z' 'A-Z')
cp "$program" "$folder/$name"
then_name=
if [ -n "${THEN:-}" ]; then
    then_name=$(basename "$THEN" | tr 'a-z' 'A-Z')
    cp "$THEN" "$folder/$then_name"
fi

{
    if [ "$emulator" = dosbox ]; then
        echo "[sdl]"
        echo "fullscreen=false"
    fi
    echo "[dosbox]"
    echo "memsize=16"
    # No two-second BIOS screen: tests/dos/run-dosbox-x.js waits half a
    # second before the program instead, which is what the emulator needs.
    [ "$emulator" = dosbox-x ] && echo "fastbioslogo=true"
    echo "[cpu]"
    echo "core=normal"
    [ "$emulator" = dosbox-x ] && [ -n "${DOSBOX_CPU:-}" ] && echo "cputype=$DOSBOX_CPU"
    echo "cycles=fixed ${DOSBOX_CYCLES:-20000}"
    echo "[mixer]"
    echo "nosound=true"
    echo "[speaker]"
    echo "pcspeaker=false"
    if [ "$emulator" = dosbox ] && [ -n "${DOSBOX_SERIAL:-}" ]; then
        echo "[serial]"
        echo "$DOSBOX_SERIAL" | tr ';' '\n'
    fi
    echo "[autoexec]"
    # DOSBox-X's drive C: is the folder the files were put into.
    if [ "$emulator" = dosbox ]; then
        echo "mount c \"$(cd "$folder" && pwd)\""
    else
        echo "mount c ."
    fi
    echo "c:"
    [ -n "${DOSBOX_BEFORE:-}" ] && echo "$DOSBOX_BEFORE"
    echo "$name $* > OUT.TXT"
    # errorlevel N means "at least N": the highest level reached is the
    # status (statuses above 20 read as 20; the tests use 0 to 9).
    level=20
    while [ $level -ge 1 ]; do
        echo "if errorlevel $level goto e$level"
        level=$((level - 1))
    done
    echo "echo 0 > STATUS.TXT"
    echo "goto end"
    level=1
    while [ $level -le 20 ]; do
        echo ":e$level"
        echo "echo $level > STATUS.TXT"
        echo "goto end"
        level=$((level + 1))
    done
    echo ":end"
    if [ -n "$then_name" ]; then
        echo "$then_name > AFTER.TXT"
    fi
    # Tells the DOSBox-X runner that the session is over.
    echo "echo end > RUNEND.TXT"
    echo "exit"
} > "$folder/dosbox.conf"

cd "$folder"
if [ "$emulator" = dosbox-x ]; then
    # The runner keeps the time limit itself; this one only catches a hang.
    # A fault of the emulator's own code (status 3) is not the program's:
    # the session runs again after a pause, seven times at most, and the
    # log keeps every try.
    : >dosbox.log
    for try in 1 2 3 4 5 6 7 8; do
        status=0
        timeout -k 2 -s TERM "$(awk "BEGIN { print $seconds + 20 }")" \
            node "$here/run-dosbox-x.js" . "$seconds" >>dosbox.log 2>&1 || status=$?
        [ "$status" = 3 ] || break
        echo "run-dosbox.sh: DOSBox-X itself failed (try $try of 8)" | tee -a dosbox.log
        sleep 1
    done
elif [ "${DOSBOX_WINDOW:-0}" = 1 ]; then
    HOME="$PWD" SDL_AUDIODRIVER=dummy \
        timeout -k 2 -s TERM "$seconds" dosbox -conf dosbox.conf >dosbox.log 2>&1 &
    echo $! > "${DOSBOX_PID_FILE:-dosbox.pid}"
    wait $! || true
else
    HOME="$PWD" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
        timeout -k 2 -s TERM "$seconds" dosbox -conf dosbox.conf >dosbox.log 2>&1 || true
fi
# DOS files end lines with CR LF; the status is one number.
if [ -f STATUS.TXT ]; then
    tr -d '\r\n ' < STATUS.TXT > STATUS.tmp && mv STATUS.tmp STATUS.TXT
else
    : > STATUS.TXT
fi
