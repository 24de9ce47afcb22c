// Stand-ins for a resident program's background hook (INT 28h) and for a
// host that answers the time-slice call (INT 2Fh AX=1680h), for IDLETEST:
// each counts its calls. The INT 28h hook also counts the calls it got
// while DOS's InDOS flag (at idle_in_dos_flag) was set, and goes on to the
// handler found; the INT 2Fh hook answers AL = 0 when
// idle_time_slice_answer is non-zero and returns AL as it came otherwise,
// and sends every other function on.
    .code16
    .text
    .globl dos_idle_hook_isr
dos_idle_hook_isr:
    addl $1, %cs:idle_dos_idle_calls
    pushw %es
    pushw %bx
    lesw %cs:idle_in_dos_flag, %bx
    cmpb $0, %es:(%bx)
    je 1f
    addw $1, %cs:idle_calls_in_dos
1:  popw %bx
    popw %es
    ljmpw *%cs:idle_previous_dos_idle

    .globl multiplex_hook_isr
multiplex_hook_isr:
    cmpw $0x1680, %ax
    jne 2f
    addl $1, %cs:idle_time_slice_calls
    cmpw $0, %cs:idle_time_slice_answer
    je 1f
    movb $0, %al
1:  iretw
2:  ljmpw *%cs:idle_previous_multiplex
