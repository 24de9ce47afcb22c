// The checked build's stack limit, tested at every function entry.
//
// How this works. The checked build compiles the kernel, the port and the
// application with -finstrument-functions: every function, once its frame
// is allocated, calls __cyg_profile_func_enter (and __cyg_profile_func_exit
// on its way out, which does nothing here). The entry hook compares SP
// with the running task's limit, its stack_base plus
// PORT_ENTRY_CHECK_MARGIN_BYTES. Task code stops there: three loads, one
// comparison. Below that limit SP is either on one of the port's own
// stacks (static, below every task stack), which have limits of their own,
// on a stack of another segment (DOS's, inside the critical-error handler),
// which is not checked, or too low: the stack has overflowed.
//
// An overflow is reported from a stack kept for that alone, with
// interrupts disabled, so nothing more is written on the exhausted one;
// that stack passes the hook, and the report (kernel_fault_fatal) leaves
// for the code that started the scheduler from there.

#include "../entry_constants.h"

#if TICK86_ENTRY_CHECK

    .code16
    .text

    .globl __cyg_profile_func_enter
__cyg_profile_func_enter:
    movl tick86_current_task, %eax
    testl %eax, %eax
    jz 1f
    movl PORT_TASK_STACK_BASE_OFFSET(%eax), %eax
    addl $PORT_ENTRY_CHECK_MARGIN_BYTES, %eax
    cmpl %eax, %esp
    jb .Lbelow_the_task_limit
1:  retl

    .globl __cyg_profile_func_exit
__cyg_profile_func_exit:
    retl

// Which stack SP is on, and whether it is above that stack's limit.
.macro ON_STACK stack, bytes, code
    cmpl $\stack + \bytes, %esp
    jae 2f
    cmpl $\stack, %esp
    jb 2f
    cmpl $\stack + PORT_ENTRY_CHECK_MARGIN_BYTES, %esp
    jae 1b
    movl $\code, %eax
    jmp .Lstack_overflow
2:
.endm

.Lbelow_the_task_limit:
    // Another segment's stack: not ours to check.
    movw %ss, %ax
    movw %cs, %dx
    cmpw %ax, %dx
    jne 1b
    ON_STACK port_interrupt_stack, PORT_INTERRUPT_STACK_BYTES, PORT_OVERFLOW_ON_INTERRUPT_STACK
    ON_STACK port_nested_stack, PORT_NESTED_STACK_BYTES, PORT_OVERFLOW_ON_NESTED_STACK
    // The report's own stack is not checked: nothing runs on it after.
    cmpl $report_stack, %esp
    jb 3f
    cmpl $report_stack + PORT_REPORT_STACK_BYTES, %esp
    jb 1b
3:
    movl $PORT_OVERFLOW_ON_TASK_STACK, %eax
.Lstack_overflow:
    cli
    movl $report_stack + PORT_REPORT_STACK_BYTES, %esp
    calll port_stack_overflow_at_entry

    .bss
    .balign 4
report_stack:
    .skip PORT_REPORT_STACK_BYTES

#endif
