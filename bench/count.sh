#!/bin/sh
# Instruction counts per operation (`make bench-count`): runs the bench in
# counting mode under callgrind, where each figure counts one batch of its
# operations (both tasks' work, the switches included) and dumps the counts
# under the figure's name, then divides each dump's total by the number of
# operations it covered. Unlike times, the counts do not depend on the load
# on the machine, so a change's effect shows without noise.
#
#   bench/count.sh BENCH_PROGRAM [KEY ...]
set -eu
program=$1
shift
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$out/cg.%p" "$program" --count "$@" >/dev/null 2>"$out/valgrind.log" || {
    cat "$out/valgrind.log" >&2
    exit 1
}
echo "tick86 instruction counts per operation (callgrind, one batch each)"
# Each dump names "figure|operations" in its trigger line; its total is on
# the summary (or totals) line. Dumps are taken in the order the figures ran.
for dump in $(cd "$out" && ls cg.* | sort -t. -k2,2n -k3,3n); do
    awk '
        /^desc: Trigger: Client Request: / {
            sub(/^desc: Trigger: Client Request: /, "")
            n = split($0, parts, "|")
            name = parts[1]; for (i = 2; i < n; ++i) name = name "|" parts[i]
            operations = parts[n]
        }
        /^(summary|totals): / { total = $2 }
        END {
            if (name != "" && operations > 0)
                printf "%-62s %9.1f instructions\n", name, total / operations
        }' "$out/$dump"
done
