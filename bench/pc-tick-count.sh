#!/bin/sh
# What the PC's two switching entries cost, counted two ways:
#  - statically, the instructions along each path through DEMO.COM's code
#    (bench/pc_path_walk.py on the disassembly of build/dos/demo/demo), from
#    the entry to its return from interrupt, with every call followed;
#  - dynamically, the kernel's share of the processor at 1000 ticks a
#    second in DOSBox at fixed speeds (tools/dos-cpu-share.sh: one task
#    spinning alone above the idle task, so every tick is the first path
#    below). DOSBox's normal core counts one cycle an instruction, plus a
#    few for each I/O port access, so share x cycles is about the tick's
#    instructions.
# The two stdio paths are the hold every printing call takes on the
# streams, at its start and at its end.
#
#   bench/pc-tick-count.sh [--show PATH] [--no-dosbox] [BUILD_FOLDER]
#
# --show prints the path named, an instruction a line. The decisions at the
# branches belong to the code as it is: when a path's code changes, --show
# tells where they must change with it.
set -eu
cd "$(dirname "$0")/.."
show=
dosbox=1
while [ $# -gt 0 ]; do
    case $1 in
    --show) show=$2; shift 2 ;;
    --no-dosbox) dosbox=; shift ;;
    *) break ;;
    esac
done
build=${1:-build/dos}
[ -f "$build/demo/demo" ] || make dos >/dev/null
listing=$(mktemp)
trap 'rm -f "$listing"' EXIT
objdump -d -M i8086 --no-show-raw-insn "$build/demo/demo" > "$listing"

# name | entry | decisions (t taken, n not taken, in the order met) | what
paths() {
    cat <<'PATHS'
tick|port_tick_isr|nnnn nnnnnn n|INT 08h from a task's own code, waking nothing, not chaining the old clock, the task alone at its priority
tick-switch|port_tick_isr|nnnn nnt t nnnn n t ttt n tttnnnt nn|INT 08h as above, switching to the other task of the same priority
tick-wake|port_tick_isr|nnnn nnnnt t nnnn n t tt n t t t t t n n ttnnnnt nn|INT 08h from the idle task, waking a delayed task of a higher priority and switching to it
yield|port_yield_isr|nn tttnnnt|INT 80h switching to another task of the same priority
yield-self|port_yield_isr|nn ttnt|INT 80h choosing the caller again (alone at its priority)
stdio-begin|_ZN12_GLOBAL__N_110StreamCallC1Ev|n|a printing call taking the scheduler lock while tasks run
stdio-end|_ZN12_GLOBAL__N_110StreamCallD1Ev|tnnnnnnntttnn|its end: standard error empty, the lock given back with nothing to settle
PATHS
}

count() {
    python3 bench/pc_path_walk.py "$2" "$3" --quiet < "$listing" | tail -n 1
}

if [ -n "$show" ]; then
    paths | while IFS='|' read -r name entry decisions what; do
        if [ "$name" = "$show" ]; then
            echo "$name: $what"
            python3 bench/pc_path_walk.py "$entry" "$decisions" < "$listing"
        fi
    done
    exit 0
fi

echo "DEMO.COM: $(wc -c < "$build/DEMO.COM") bytes"
paths | while IFS='|' read -r name entry decisions what; do
    printf '%-12s %4s instructions  %s\n' "$name" "$(count "$name" "$entry" "$decisions")" "$what"
done
if [ -n "$dosbox" ]; then
    tools/dos-cpu-share.sh 1000 3000 20000 |
        sed 's/rounds_without_kernel=[0-9]* rounds_with_kernel=[0-9]* ticks_spun=[0-9]* //; s/ PASS [a-z_]*//g'
fi
