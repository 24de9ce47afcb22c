#!/bin/sh
# The instructions the stack check adds to the PC's tick path: the kernel's
# selection (task_select_next, called by the tick and yield handlers) in
# DEMO.COM, against the same demonstration built on a kernel without the
# check (DEMONSC.COM). Both come from `make dos`.
#
#   bench/pc-check-cost.sh [BUILD_FOLDER]   (default build/dos)
#
# Prints the selection's instructions in both builds with the lines that
# differ marked, as `diff -u` marks them, addresses left out.
set -eu
build=${1:-build/dos}
listing() {
    objdump -d -M i8086 --no-show-raw-insn "$1" |
        awk '/<tick86_task_select_next>:/,/^$/' |
        sed -n 's/^ *[0-9a-f]*:\t//p' |
        sed 's/[0-9a-f]* <tick86_task_select_next+0x[0-9a-f]*>/(label)/; s/0x[0-9a-f]\{4\}\([^0-9a-f]\|$\)/(global)\1/g'
}
with=$(mktemp)
without=$(mktemp)
trap 'rm -f "$with" "$without"' EXIT
listing "$build/demo/demo" > "$with"
listing "$build/demo/tick86_demo_no_stack_check" > "$without"
echo "task_select_next: $(wc -l < "$without") instructions without the check, $(wc -l < "$with") with it"
diff -u "$without" "$with" | tail -n +3 || true
