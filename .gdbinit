# gdb settings for tick86's hosted port. The tick arrives as the first
# real-time signal and application interrupts as the second; let them
# through quietly instead of stopping at every one. Load with
#   gdb -x .gdbinit build/host/demo/demo
# (or allow auto-loading of this file for the project folder).
handle SIG34 nostop noprint pass
handle SIG35 nostop noprint pass
