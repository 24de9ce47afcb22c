// run_on_foreign_stack(ticks): moves to a stack in the next 64 KB segment
// (memory DOS gave the program, outside its own segment), as DOS or the
// BIOS do on their own stacks, and spins there with interrupts enabled
// until tick_count has advanced by `ticks` (in EAX), then comes back.
    .code16
    .text
    .globl run_on_foreign_stack
run_on_foreign_stack:
    pushl %ebx
    pushl %ecx
    movw tick_count, %bx
    addw %ax, %bx
    movw %ss, own_ss
    movl %esp, own_esp
    movw %cs, %cx
    addw $0x1000, %cx
    cli
    movw %cx, %ss
    movl $0xFFFE, %esp
    sti
1:  movw tick_count, %cx
    cmpw %bx, %cx
    jb 1b
    cli
    movw own_ss, %ss
    movl own_esp, %esp
    sti
    popl %ecx
    popl %ebx
    retl

    .bss
    .balign 4
own_esp:
    .skip 4
own_ss:
    .skip 2
