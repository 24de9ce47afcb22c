// The register switch of the hosted port (x86-64 System V).
//
// hosted_switch_context(void** save_sp, void* load_sp): pushes the
// callee-saved registers on the current stack, stores the stack pointer
// through save_sp, loads load_sp and pops the other context's registers.
// The caller-saved registers need no saving: this is an ordinary call. The
// floating-point control state is callee-saved too (MXCSR's control bits
// and the x87 control word: rounding modes, exception masks), so each task
// keeps its own; it takes a 16-byte slot below the registers, which keeps
// the saved stack pointer aligned as the registers alone left it. The
// slot's other half keeps the context's errno: all tasks share the one
// thread, and so its one errno, whose address (hosted_errno_slot) is the
// same on both sides of the switch.
//
// The slot, from the saved stack pointer up:
//   0  MXCSR             4  x87 control word
//   8  errno            12  unused
//
// It ends with ret, which keeps the processor's return-address predictor in
// step with the stacks: every task is switched out from the same call site,
// so this return is predicted, and so is each return above it as far up as
// the two tasks' call chains agree. Ending with pop + indirect jump instead
// leaves the predictor one entry deep, and then every return after a switch
// is mispredicted, each level of calls adding one miss (about 20 cycles) to
// every switch; only a switch with no return after it is faster that way.
    .text
    .globl hosted_switch_context
    .type hosted_switch_context, @function
hosted_switch_context:
    pushq %rbp
    pushq %rbx
    pushq %r12
    pushq %r13
    pushq %r14
    pushq %r15
    subq $16, %rsp
    stmxcsr (%rsp)
    fnstcw 4(%rsp)
    movq hosted_errno_slot(%rip), %rax
    movl (%rax), %ecx
    movl %ecx, 8(%rsp)
    movq %rsp, (%rdi)
    movq %rsi, %rsp
    ldmxcsr (%rsp)
    fldcw 4(%rsp)
    movl 8(%rsp), %ecx
    movl %ecx, (%rax)
    addq $16, %rsp
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rbx
    popq %rbp
    ret
    .size hosted_switch_context, .-hosted_switch_context

// First resumption of a task: the frame laid down by port_init_task_frame
// brings the task function in r12 and its parameter in r13. The stack
// pointer is as right after a call, so one push aligns it for the next.
    .globl hosted_task_entry_trampoline
    .type hosted_task_entry_trampoline, @function
hosted_task_entry_trampoline:
    xorl %ebp, %ebp
    pushq %rbp
    movq %r12, %rdi
    movq %r13, %rsi
    call hosted_task_entry
    ud2
    .size hosted_task_entry_trampoline, .-hosted_task_entry_trampoline

    .section .note.GNU-stack,"",@progbits
