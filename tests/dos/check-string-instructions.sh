#!/bin/sh
# A task may run with any value in ES (a new one starts with 0xEEEE), so no
# compiled code may use the string instructions that write or read through
# ES; only memcpy, memmove and memset, which load ES themselves, and the
# start-up, which runs before anything could change it, may.
#
#   tests/dos/check-string-instructions.sh PROGRAM.ELF...
set -eu
status=0
for program in "$@"; do
    found=$(objdump -d -m i8086 --no-show-raw-insn "$program" | awk '
        /^[0-9a-f]+ <.*>:$/ { name = $2; gsub(/[<>:]/, "", name); next }
        /\t(rep[a-z]* )?(stos|movs|scas|cmps|ins)[bwl]?( |$)/ {
            if (name != "memcpy" && name != "memmove" && name != "memset" && name != "_start")
                print name ": " $0
        }')
    if [ -n "$found" ]; then
        echo "$program: string instructions that depend on ES:"
        echo "$found"
        status=1
    else
        echo "PASS $program"
    fi
done
exit $status
