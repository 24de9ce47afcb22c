// A task function that only records the registers it was entered with,
// then continues in entry_probe_continue (which never returns).
    .code16
    .text
    .globl entry_probe
entry_probe:
    // FLAGS first, before any instruction changes them.
    pushfw
    popw %cs:entry_registers + 32
    movl %eax, %cs:entry_registers + 0
    movl %ecx, %cs:entry_registers + 4
    movl %edx, %cs:entry_registers + 8
    movl %ebx, %cs:entry_registers + 12
    movl %ebp, %cs:entry_registers + 16
    movl %esi, %cs:entry_registers + 20
    movl %edi, %cs:entry_registers + 24
    movl %esp, %cs:entry_registers + 28
    movw %es, %cs:entry_registers + 34
    movw %ds, %cs:entry_registers + 36
    movw %ss, %cs:entry_registers + 38
    // The rest is ordinary compiled code.
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    calll entry_probe_continue
