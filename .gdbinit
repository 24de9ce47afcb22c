# gdb settings for tick86's hosted port. Load with
#   gdb -x .gdbinit build/host/demo/demo
# from the project folder (or allow auto-loading of this file for it).
#
# Task-aware commands: info tasks, task bt NAME, and pretty-printers for
# task records, lists and queues. The script also lets the port's tick and
# interrupt-line signals through quietly.
source tools/gdb/tick86.py
