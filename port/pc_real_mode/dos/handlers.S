// The port's interrupt handlers and the first entry into a task.
//
// How this works. Every switch is a handler that saves the running task's
// registers on its own stack, records the stack pointer in current_task's
// top_of_stack, lets the kernel choose (task_select_next may change
// current_task), loads the stack pointer of whatever task current_task now
// names and takes that task's registers off its stack. The frame, from the
// highest address down (T is a new task's top word):
//
//   FLAGS CS IP          pushed by the processor (T-10 .. T-14)
//   AX CX DX BX SP BP SI DI   the 16-bit pop-all block
//   DS ES                the segment registers
//   AX AX                two words the restore discards
//   local word           reserved, stepped over
//   EAX.hi ECX.hi EDX.hi EBX.hi EBP.hi ESI.hi EDI.hi    <- top_of_stack
//
// The compiled code keeps values in the upper halves of the 32-bit
// registers, which the 16-bit pop-all block does not reach, so they are
// saved below the 16-bit frame: each "pushl reg; addw $2, %sp" leaves just
// the upper half on the stack, and "subw $2, %sp; popl reg" reloads it with
// a junk lower half that the pop-all instruction then overwrites. ESP's
// upper half is zero everywhere and stays so: only SP is ever loaded.
//
// The program is a .COM: one segment for code, data and every task's stack,
// so top_of_stack holds the offset and SS is the program's segment.
//
// Both handlers run with interrupts disabled throughout (the processor
// cleared IF on entry). The tick handler only keeps the clock when no task
// was interrupted: before the first task is entered and while the vectors
// are given back (DOS may enable interrupts inside the vector calls). When
// it finds the processor inside DOS or the BIOS on a stack of their own, it
// moves to a private stack in the program's segment (the compiled code
// needs SS = DS), counts the tick and keeps the clock, but switches nothing:
// the code interrupted is not a task's own.

    .code16
    .text

.macro SAVE_UPPER_HALVES
    pushl %eax
    addw $2, %sp
    pushl %ecx
    addw $2, %sp
    pushl %edx
    addw $2, %sp
    pushl %ebx
    addw $2, %sp
    pushl %ebp
    addw $2, %sp
    pushl %esi
    addw $2, %sp
    pushl %edi
    addw $2, %sp
.endm

.macro RESTORE_UPPER_HALVES
    subw $2, %sp
    popl %edi
    subw $2, %sp
    popl %esi
    subw $2, %sp
    popl %ebp
    subw $2, %sp
    popl %ebx
    subw $2, %sp
    popl %edx
    subw $2, %sp
    popl %ecx
    subw $2, %sp
    popl %eax
.endm

// The save sequence: the processor has pushed FLAGS, CS and IP.
.macro SAVE_FRAME
    pushaw
    pushw %ds
    pushw %es
    pushw %ax
    pushw %ax
    subw $2, %sp
    SAVE_UPPER_HALVES
    cld
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
.endm

// The restore sequence from the upper halves on, with SP at top_of_stack.
.macro RESTORE_FRAME
    RESTORE_UPPER_HALVES
    addw $2, %sp
    popw %ax
    popw %ax
    popw %es
    popw %ds
    popaw
    iretw
.endm

// current_task->top_of_stack := SP, as a 32-bit pointer.
.macro RECORD_STACK
    movw current_task, %bx
    movw %sp, (%bx)
    movw $0, 2(%bx)
.endm

// SS, then SP in the next instruction (no interrupt comes in between).
.macro LOAD_STACK
    movw current_task, %bx
    movw %cs, %ax
    movw %ax, %ss
    movw (%bx), %sp
.endm

// Vector 0x80, raised by port_yield.
    .globl port_yield_isr
port_yield_isr:
    SAVE_FRAME
    RECORD_STACK
    calll _Z16task_select_nextv
    LOAD_STACK
    RESTORE_FRAME

// Vector 0x08, the timer at 1000 Hz.
    .globl port_tick_isr
port_tick_isr:
    SAVE_FRAME
    movw %ss, %ax
    movw %cs, %dx
    cmpw %ax, %dx
    jne .Lforeign_stack
    cmpw $0, isr_stack_in_use
    jne .Lclock_only
    cmpw $0, port_running
    je .Lclock_only
    cmpw $0, scheduler_running
    je .Lclock_only
    calll _Z11kernel_tickv
    RECORD_STACK
    calll _Z16task_select_nextv
    LOAD_STACK
.Lclock_only:
    // On the stack of the task chosen, below its saved frame.
    calll port_chain_system_clock
    RESTORE_FRAME

.Lforeign_stack:
    // Inside DOS or the BIOS: the tick is counted, but no task is switched
    // away from code that is not its own; the next tick selects again.
    cmpw $0, isr_stack_in_use
    jne .Lacknowledge_only
    movw %ss, foreign_ss
    movl %esp, foreign_esp
    movw %cs, %ax
    movw %ax, %ss
    movl $isr_stack_top, %esp
    movw $1, isr_stack_in_use
    cmpw $0, port_running
    je 1f
    cmpw $0, scheduler_running
    je 1f
    calll _Z11kernel_tickv
1:  calll port_chain_system_clock
    movw $0, isr_stack_in_use
    movw foreign_ss, %ss
    movl foreign_esp, %esp
    RESTORE_FRAME

.Lacknowledge_only:
    // A tick nested in a foreign stack while the private one is in use
    // (only a clock hook that switches stacks and enables interrupts can
    // cause it): the tick is lost, the interrupt controller acknowledged.
    movb $0x20, %al
    outb %al, $0x20
    RESTORE_FRAME

// Called once by port_start: enters current_task from its frame.
    .globl pc_resume_current_task
pc_resume_current_task:
    movw %cs, %ax
    movw %ax, %ds
    LOAD_STACK
    RESTORE_FRAME

// Vector 0x23, raised by DOS for Ctrl-C and Ctrl-Break. port_on_break ends
// the scheduler if tasks run (and does not come back); otherwise it says
// whether DOS's own handler should end the program or the break be ignored.
    .globl port_break_isr
port_break_isr:
    pushal
    pushw %ds
    pushw %es
    cld
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    calll port_on_break
    cmpw $0, %ax
    popw %es
    popw %ds
    popal
    je 2f
    iretw
2:  ljmpw *%cs:dos_previous_break_vector

// Vector 0x24, DOS's critical error: "fail" the call instead of letting
// DOS offer to abort the program with the kernel's handlers installed.
    .globl port_critical_error_isr
port_critical_error_isr:
    movb $3, %al
    iretw

    .bss
    .balign 4
foreign_esp:
    .skip 4
foreign_ss:
    .skip 2
isr_stack_in_use:
    .skip 2
    .balign 4
isr_stack:
    .skip 512
isr_stack_top:
