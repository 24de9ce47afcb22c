// run_on_foreign_stack(ticks): moves to a stack in the next 64 KB segment
// (memory DOS gave the program, outside its own segment), as DOS or the
// BIOS do on their own stacks, and spins there with interrupts enabled
// until tick_count has advanced by `ticks` (in EAX), then comes back.
// Gives (in EAX) how many bytes below that stack's top were written
// meanwhile: the 256 bytes below it are painted first and read back after.
    .code16
    .text
    .globl run_on_foreign_stack
run_on_foreign_stack:
    pushl %ebx
    pushl %ecx
    pushl %esi
    pushw %es
    movw tick86_tick_count, %bx
    addw %ax, %bx
    movw %cs, %cx
    addw $0x1000, %cx
    movw %cx, %es
    movw $FOREIGN_TOP - PAINTED_BYTES, %si
1:  movb $PAINT, %es:(%si)
    incw %si
    cmpw $FOREIGN_TOP, %si
    jb 1b
    movw %ss, own_ss
    movl %esp, own_esp
    cli
    movw %cx, %ss
    movl $FOREIGN_TOP, %esp
    sti
2:  movw tick86_tick_count, %cx
    cmpw %bx, %cx
    jb 2b
    cli
    movw own_ss, %ss
    movl own_esp, %esp
    sti
    // The lowest byte that lost its paint.
    movw $FOREIGN_TOP - PAINTED_BYTES, %si
3:  cmpb $PAINT, %es:(%si)
    jne 4f
    incw %si
    cmpw $FOREIGN_TOP, %si
    jb 3b
4:  movl $FOREIGN_TOP, %eax
    subw %si, %ax
    popw %es
    popl %esi
    popl %ecx
    popl %ebx
    retl

    .set FOREIGN_TOP, 0xFFFE
    .set PAINTED_BYTES, 256
    .set PAINT, 0x5A

    .bss
    .balign 4
own_esp:
    .skip 4
own_ss:
    .skip 2
