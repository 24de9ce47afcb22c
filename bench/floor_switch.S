// The benchmark's own reference switch, the fastest form for a ping-pong
// with nothing after the switch: the same register save and restore as the
// port's, but it ends with pop + indirect jump, which the branch predictor
// follows from its history, where a return would be mispredicted each time
// (the two sides call it from different places). Only the benchmark uses it.
//
// bench_floor_switch(void** save_sp, void* load_sp)
    .text
    .globl bench_floor_switch
    .type bench_floor_switch, @function
bench_floor_switch:
    pushq %rbp
    pushq %rbx
    pushq %r12
    pushq %r13
    pushq %r14
    pushq %r15
    movq %rsp, (%rdi)
    movq %rsi, %rsp
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rbx
    popq %rbp
    popq %rcx
    jmpq *%rcx
    .size bench_floor_switch, .-bench_floor_switch

    .section .note.GNU-stack,"",@progbits
