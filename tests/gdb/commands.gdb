# Run by check-gdb.sh: stops at the checkpoint, looks at every task, and lets
# the program finish (which it does only if every register was put back).
set pagination off
set confirm off
break tick86_gdb_checkpoint
run
echo ==== info tasks\n
info tasks
echo ==== task bt Starter\n
task bt Starter
echo ==== task bt SpinA\n
task bt SpinA
echo ==== task bt SpinB\n
task bt SpinB
echo ==== task bt Receiver\n
task bt Receiver
echo ==== task bt MutexWaiter\n
task bt MutexWaiter
echo ==== task bt Fresh\n
task bt Fresh
echo ==== task bt Checker\n
task bt Checker
echo ==== task bt Nobody\n
python
try:
    gdb.execute("task bt Nobody")
except gdb.error as error:
    print("error:", error)
end
echo ==== print *tick86_current_task\n
print *tick86_current_task
echo ==== print tick86_ready_lists[2]\n
print tick86_ready_lists[2]
echo ==== print *gdb_target_queue\n
print *gdb_target_queue
echo ==== print *gdb_target_mutex\n
print *gdb_target_mutex
echo ==== print tick86_current_task->state_item\n
print tick86_current_task->state_item
echo ==== continue\n
continue
