#!/bin/sh
# Runs the debugging script's commands (commands.gdb) in gdb's batch mode on
# the test program, with the project's .gdbinit, and checks what they print.
# Run from the project folder.
#
#   tests/gdb/check-gdb.sh PROGRAM OUTPUT
set -eu
program=$1
out=$2
# The leak checker of a sanitizer build cannot run under ptrace.
ASAN_OPTIONS=detect_leaks=0 timeout -k 5 60 gdb -nx -batch -x .gdbinit -x tests/gdb/commands.gdb "$program" >"$out" 2>&1 || true
cat "$out"

failed=0
# section NAME: the lines printed under "==== NAME"
section() {
    awk -v name="==== $1" '$0 == name { on = 1; next } /^==== / { on = 0 } on' "$out"
}
expect() {
    if ! section "$1" | grep -q -E -- "$2"; then
        echo "FAIL $1: no line matching '$2'"
        failed=1
    fi
}

# Tick numbers are left open: on a loaded machine a tick may come while
# the tasks are still setting up.
row='^[ *]  %s +%s +%s +[0-9]+  0x[0-9a-f]+ +%s'
task_row() {
    # shellcheck disable=SC2059
    expect "info tasks" "$(printf "$row" "$1" "$2" "$3" "$4")"
}
task_row Checker 7 7 running
expect "info tasks" '^\*  Checker '
task_row Starter 4 4 ready
task_row SpinA 2 2 ready
task_row Sleeper 3 3 'delayed until tick [0-9]+$'
task_row Receiver 6 6 'waiting to receive from queue 0x[0-9a-f]+ \(0 of 4 items\), until tick [0-9]+$'
task_row Holder 5 3 'delayed until tick [0-9]+$'
task_row MutexWaiter 5 5 'waiting for mutex 0x[0-9a-f]+ \(held by Holder\), forever$'
task_row Suspended 3 3 'suspended$'
task_row Sender 6 6 'waiting to send to queue 0x[0-9a-f]+ \(1 of 1 items\), forever$'
task_row SemWaiter 6 6 'waiting to receive from semaphore 0x[0-9a-f]+ \(count 0\), until tick [0-9]+$'
task_row Deleted 3 3 'deleted$'
task_row IDLE 0 0 ready
expect "info tasks" '^tick [0-9]+, scheduler running$'

# Switched out by a yield (creating a higher task), by ticks inside the
# signal handler, by blocking; not yet started; running.
expect "task bt Starter" 'task_create'
expect "task bt Starter" 'starter_body'
for spinner in SpinA SpinB; do
    expect "task bt $spinner" 'on_tick_signal'
    expect "task bt $spinner" '<signal handler called>'
    expect "task bt $spinner" 'spinner_body'
done
expect "task bt Receiver" 'queue_receive .*wait_ticks=(wait_ticks@entry=)?5000'
expect "task bt Receiver" 'receiver_body'
expect "task bt MutexWaiter" 'queue_receive'
expect "task bt MutexWaiter" 'mutex_waiter_body'
expect "task bt Fresh" 'not started yet: its first resumption calls .*fresh_body\(void\*\)$'
expect "task bt Checker" '^#0 .*tick86_gdb_checkpoint'
expect "task bt Nobody" "^error: no task named 'Nobody' \(tasks: .*Checker"

expect "print *tick86_current_task" '= task "Checker", priority 7 \(base 7\), running, [0-9]+ free stack words$'
expect "print tick86_ready_lists[2]" '= list of 2 = \{SpinA, SpinB\}$'
expect "print *gdb_target_queue" '= queue 0x[0-9a-f]+ \(0 of 4 items\); waiting to receive: Receiver$'
expect "print *gdb_target_mutex" '= mutex 0x[0-9a-f]+ \(held by Holder\); waiting to take: MutexWaiter$'
expect "print tick86_current_task->state_item" '= item of "Checker", key [0-9]+, in ready_lists\[7\]$'
# Every register the backtraces borrowed was put back: the program ends well.
expect continue 'exited normally'

[ "$failed" -eq 0 ] && echo "PASS gdb script"
exit "$failed"
