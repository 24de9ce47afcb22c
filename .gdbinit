# gdb settings for tick86's hosted port. Load with
#   gdb -x .gdbinit build/host/demo/demo
# from the project folder (or allow auto-loading of this file for it).
#
# The tick arrives as the first real-time signal and application interrupts
# as SIGURG; let them through quietly instead of stopping at every one.
handle SIG34 nostop noprint pass
handle SIGURG nostop noprint pass
# Task-aware commands: info tasks, task bt NAME, and pretty-printers for
# task records, lists and queues.
source tools/gdb/tick86.py
