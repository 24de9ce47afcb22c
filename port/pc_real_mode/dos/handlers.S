// The port's interrupt entries and the first entry into a task.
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
//   two words            discarded: stepped over by the save and the restore
//   local word           reserved, stepped over
//   EAX.hi ECX.hi EDX.hi EBX.hi EBP.hi ESI.hi EDI.hi    <- top_of_stack
//
// The compiled code keeps values in the upper halves of the 32-bit
// registers, which the 16-bit pop-all block does not reach, so they are
// saved below the 16-bit frame: 32-bit stores, each a word lower than the
// one before, leave just the upper halves there, and 32-bit loads take
// them back with junk lower halves that the pop-all instruction then
// overwrites (one instruction a register each way). ESP's upper half is
// zero everywhere and stays so: only SP is ever loaded.
//
// The program is a .COM: one segment for code, data and every task's stack,
// so top_of_stack holds the offset and SS is the program's segment.
//
// Nothing the kernel runs at interrupt level runs on a task's stack: once
// a task's frame is saved, the entries move to the port's interrupt stack
// (kernel_tick, task_select_next, the old clock and the resident hooks it
// calls, application handlers), so a task's stack holds its frame and
// nothing more. The tick first tries its quick way (below), which moves to
// the interrupt stack at once and needs no frame. Otherwise the tick and
// application entries first find out what they interrupted without pushing
// anything (interrupts.cpp explains the three cases): the interrupted AX
// and BX wait in two words of the program's
// segment, which no other code can use meanwhile, since interrupts stay
// disabled until the registers are on a stack of the port's.
//
// The kernel's state and functions reached here have assembler names of
// their own (tick86_current_task for current_task, and so on; see
// kernel/kernel_state.h), since their C++ names live in the kernel's namespace.

#include "../entry_constants.h"
#include "../real_mode_entry.h"

    .code16
    .text

// The upper halves, with SP at ES: SP moves down over the two discarded
// words, which are never written, the local word and the seven halves,
// and each 32-bit store puts a register's upper half in its slot and its
// lower half in the slot below, which the next store overwrites. The last
// lower half lands in the word below the frame, where a push would leave it.
.macro SAVE_UPPER_HALVES
    subw $20, %sp
    movl %eax, 10(%esp)
    movl %ecx, 8(%esp)
    movl %edx, 6(%esp)
    movl %ebx, 4(%esp)
    movl %ebp, 2(%esp)
    movl %esi, (%esp)
    movl %edi, -2(%esp)
.endm

// The save sequence: the processor has pushed FLAGS, CS and IP.
.macro SAVE_FRAME
    pushaw
    pushw %ds
    pushw %es
    SAVE_UPPER_HALVES
.endm

// The same, then the program's segment in DS and ES and the direction flag
// clear, for the compiled code, whatever was interrupted.
.macro SAVE_FRAME_AND_SEGMENTS
    SAVE_FRAME
    cld
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
.endm

// current_task->top_of_stack := SP. Its upper word (the segment) is 0 from
// port_init_task_frame on, and stays so.
.macro RECORD_STACK
    movw tick86_current_task, %bx
    movw %sp, (%bx)
.endm

// The restore sequence for registers saved as a frame, SP at the upper
// halves, up to the return from interrupt. Each 32-bit load takes a
// register's upper half from its slot and a lower half from the slot
// below, which the pop-all instruction then overwrites.
.macro RESTORE_REGISTERS
    movl -2(%esp), %edi
    movl (%esp), %esi
    movl 2(%esp), %ebp
    movl 4(%esp), %ebx
    movl 6(%esp), %edx
    movl 8(%esp), %ecx
    movl 10(%esp), %eax
    // The halves, the local word and the two discarded words.
    addw $20, %sp
    popw %es
    popw %ds
    popaw
.endm

// The same from current_task's top_of_stack, with SS already the
// program's segment.
.macro RESTORE_CURRENT_TASK
    movw tick86_current_task, %bx
    movw (%bx), %sp
    RESTORE_REGISTERS
.endm

// The interrupt stack, from a task's stack (SS is the program's segment).
.macro TO_INTERRUPT_STACK
    movl $port_interrupt_stack + PORT_INTERRUPT_STACK_BYTES, %esp
.endm

// Leaves whatever stack was interrupted for one of the port's, keeping the
// interrupted SS:ESP in the pair of words given, and saves the registers
// there.
.macro LEAVE_INTERRUPTED_STACK saved_esp, saved_ss, stack_top
    movw %ss, %cs:\saved_ss
    movl %esp, %cs:\saved_esp
    movw %cs, %ax
    movw %ax, %ss
    movl $\stack_top, %esp
    movw %cs:entry_ax, %ax
    movw %cs:entry_bx, %bx
    SAVE_FRAME_AND_SEGMENTS
.endm

// Vectors 0x80 and 0x81 may have had a resident program's handler before
// the start (INT 60h to 80h is where packet drivers live), which its own
// callers keep raising while the kernel runs. A call whose code is not the
// program's goes on to the handler found there; only the program's own
// calls are the yield and the old clock. The check touches no stack and
// keeps every register; the flags' arithmetic bits are the compare's.
.macro PASS_ON_OTHER_CALLERS found
    movw %bx, %cs:vector_caller_bx
    movw %sp, %bx
    movw %ss:2(%bx), %bx
    cmpw %cs:port_interrupt_stack_top + 4, %bx
    movw %cs:vector_caller_bx, %bx
    je 1f
    ljmpw *%cs:\found
1:
.endm

// Vector 0x80, raised by port_yield (pc_raise_yield).
//
// At task level the frame's 16-bit part goes on first and the caller is
// found from the return address in it: the pushes are the frame's own,
// and BX, saved by them, is free for the look. Another program's call
// takes the pushes off again, which gives back every register, and goes
// on with 20 bytes of its stack used meanwhile.
//
// Of the upper halves only those the compiled code keeps across a call
// are saved (EBX, EBP, ESI, EDI): pc_raise_yield declares EAX, ECX and EDX
// changed, so their slots may keep whatever they held, and the restore,
// the same for every frame, loads junk upper halves into the three.
    .globl port_yield_isr
port_yield_isr:
    cmpw $0, %cs:port_interrupt_depth
    jne .Lyield_inside_a_handler
    pushaw
    pushw %ds
    pushw %es
    // The caller's CS, above ES, DS, the pop-all block and IP.
    movw %sp, %bx
    movw %ss:22(%bx), %bx
    cmpw %cs:port_interrupt_stack_top + 4, %bx
    jne .Lyield_other_caller
    // Raised by compiled code only (port_yield): DS is the program's
    // segment and the direction flag is clear already, and the selection
    // uses no ES. The two discarded words and the local word are only
    // stepped over.
    subw $20, %sp
    movl %ebx, 4(%esp)
    movl %ebp, 2(%esp)
    movl %esi, (%esp)
    movl %edi, -2(%esp)
    RECORD_STACK
    TO_INTERRUPT_STACK
    calll tick86_task_select_next
.Lresume_current_task:
    RESTORE_CURRENT_TASK
    iretw

.Lyield_other_caller:
    popw %es
    popw %ds
    popaw
    ljmpw *%cs:saved_yield_vector

.Lyield_inside_a_handler:
    // Another program's call goes on. The program's own is a blocking call
    // made by an interrupt handler, which none may make: switching now
    // would record the handler's registers as the task's frame, so the
    // yield returns at once.
    PASS_ON_OTHER_CALLERS saved_yield_vector
    iretw

// Vector 0x81: the program's own calls (the tick's, keeping the time of
// day) go to the clock handler that was at vector 0x08 before the start.
    .globl port_chained_clock_isr
port_chained_clock_isr:
    PASS_ON_OTHER_CALLERS saved_chain_vector
    ljmpw *%cs:port_old_clock

// Vector 0x08, the timer at 1000 Hz: request line 0.
//
// The commonest tick is tried first: one that wakes no task, after which
// the selection would choose the running task again (kernel_tick_quiet
// decides), and that owes the old clock no call. Such a tick switches
// nothing and runs nothing but the kernel's count, whatever it interrupted,
// so it needs neither a frame nor a look at what was interrupted: on the
// interrupt stack it keeps the registers compiled code may change, has the
// tick counted, keeps the PC's clock and acknowledges, and only the
// processor's three words land on the interrupted stack. Any other tick
// goes the full way below, as if nothing had been tried: the attempt
// changes nothing when it declines. Inside one of the port's entries
// (depth 1 or 2) the interrupt stack is taken, and the full way is the only
// one.
    .globl port_tick_isr
port_tick_isr:
    cmpw $0, %cs:port_interrupt_depth
    jne .Ltick_full_way
    movw %ss, %cs:outer_ss
    movl %esp, %cs:outer_esp
    lssl %cs:port_interrupt_stack_top, %esp
    pushl %eax
    pushl %ecx
    pushl %edx
    pushw %ds
    movw %cs, %ax
    movw %ax, %ds
    cmpw $0, port_running
    je .Ltick_not_tried
    // A tick after ticks dropped on the nested stack or after a Ctrl-Break,
    // which ends the scheduler (both notes in one word), or one that raises
    // the old clock, goes the full way.
    cmpl $0, port_tick_notes
    jne .Ltick_declined
    cmpl $PORT_STANDARD_TICK_DIVISOR - PORT_KERNEL_TICK_DIVISOR, clock_chain_owed
    jae .Ltick_declined
    // Compiled code keeps EBX, ESI, EDI and EBP and leaves ES alone; this
    // function uses no string instruction, so the direction flag does not
    // matter to it.
    calll tick86_kernel_tick_quiet
    testb %al, %al
    jz .Ltick_declined
    addl $PORT_KERNEL_TICK_DIVISOR, clock_chain_owed
    movb $PORT_PIC_END_OF_INTERRUPT, %al
    outb %al, $PORT_PIC_COMMAND_PORT
    popw %ds
    popl %edx
    popl %ecx
    popl %eax
    lssl %cs:outer_esp, %esp
    iretw

.Ltick_declined:
    // The port runs and no entry of its own was interrupted: what is left
    // to find is whether a task's own code was (as interrupt_entry finds
    // it, for request line 0).
    popw %ds
    popl %edx
    popl %ecx
    popl %eax
    lssl %cs:outer_esp, %esp
    movw %ax, %cs:entry_ax
    movw %bx, %cs:entry_bx
    movw $0, %cs:entry_source
    cmpw $0, %cs:tick86_scheduler_running
    je .Lother_code
    movw %cs, %ax
    movw %ss, %bx
    cmpw %ax, %bx
    jne .Lother_code
    movw %sp, %bx
    cmpw %ax, %ss:2(%bx)
    jne .Lother_code
    movb $0x0B, %al
    outb %al, $0x20
    inb $0x20, %al
    movb %al, %bl
    movb $0x0A, %al
    outb %al, $0x20
    // Any bit but the tick's own (IRQ 0).
    testb $0xFE, %bl
    jnz .Lother_code
    jmp .Ltask

.Ltick_not_tried:
    popw %ds
    popl %edx
    popl %ecx
    popl %eax
    lssl %cs:outer_esp, %esp
.Ltick_full_way:
    movw %ax, %cs:entry_ax
    movw $0, %ax
    jmp interrupt_entry

// The application lines' entries (pc_interrupts.h).
.macro LINE_ENTRY irq
line_entry_\irq:
    movw %ax, %cs:entry_ax
    movw $\irq, %ax
    jmp interrupt_entry
.endm

    LINE_ENTRY 1
    LINE_ENTRY 3
    LINE_ENTRY 4
    LINE_ENTRY 5
    LINE_ENTRY 6
    LINE_ENTRY 7
    LINE_ENTRY 8
    LINE_ENTRY 9
    LINE_ENTRY 10
    LINE_ENTRY 11
    LINE_ENTRY 12
    LINE_ENTRY 13
    LINE_ENTRY 14
    LINE_ENTRY 15

// Every request line: AX = the line, the interrupted AX in entry_ax, only
// the processor's three words on the interrupted stack.
interrupt_entry:
    movw %ax, %cs:entry_source
    movw %bx, %cs:entry_bx
    cmpw $0, %cs:port_interrupt_depth
    jne .Lnested_handler
    cmpw $0, %cs:port_running
    je .Lother_code
    cmpw $0, %cs:tick86_scheduler_running
    je .Lother_code
    // The program's own stack and code (DOS, the BIOS and resident
    // programs have other segments)...
    movw %cs, %bx
    movw %ss, %ax
    cmpw %ax, %bx
    jne .Lother_code
    movw %sp, %bx
    movw %ss:2(%bx), %ax
    movw %cs, %bx
    cmpw %ax, %bx
    jne .Lother_code
    // ...and no request in service at the controllers but this one: a
    // device handler that enabled interrupts before its end-of-interrupt
    // would otherwise be left unfinished while other tasks run, its line
    // and every lower one blocked. BL and BH: this line's own in-service
    // bits at the first and second controller.
    movw %cs:entry_source, %bx
    shlw $1, %bx
    movw %cs:own_in_service(%bx), %bx
    movb $0x0B, %al
    outb %al, $0x20
    inb $0x20, %al
    movb %al, %ah
    movb $0x0A, %al
    outb %al, $0x20
    notb %bl
    testb %bl, %ah
    jnz .Lother_code
    testb %bh, %bh
    jz .Ltask
    movb $0x0B, %al
    outb %al, $0xA0
    inb $0xA0, %al
    movb %al, %ah
    movb $0x0A, %al
    outb %al, $0xA0
    notb %bh
    testb %bh, %ah
    jnz .Lother_code
.Ltask:
    // A task's own code: its frame goes on its own stack.
    movw %cs:entry_ax, %ax
    movw %cs:entry_bx, %bx
    SAVE_FRAME_AND_SEGMENTS
    RECORD_STACK
    TO_INTERRUPT_STACK
    movw $1, port_interrupt_depth
    movw $1, level_one_resumes_task
    cmpw $0, entry_source
    jne 1f
    calll port_service_tick_from_task
    jmp .Lserviced
1:  movl $PORT_INTERRUPTED_TASK, %edx
    jmp .Lservice

.Lother_code:
    LEAVE_INTERRUPTED_STACK outer_esp, outer_ss, port_interrupt_stack+PORT_INTERRUPT_STACK_BYTES
    movw $1, port_interrupt_depth
    movw $0, level_one_resumes_task
    movl $PORT_INTERRUPTED_OTHER_CODE, %edx
    jmp .Lservice

.Lnested_handler:
    // Inside the old clock or a chained line's previous handler, which
    // enabled interrupts (only these do).
    cmpw $1, %cs:port_interrupt_depth
    jne .Ltoo_deep
    LEAVE_INTERRUPTED_STACK nested_esp, nested_ss, port_nested_stack+PORT_NESTED_STACK_BYTES
    movw $2, port_interrupt_depth
    movl $PORT_INTERRUPTED_NESTED_HANDLER, %edx

.Lservice:
    movzwl entry_source, %eax
    calll port_service_interrupt
.Lserviced:
    // The old clock's return from interrupt disabled them again; so that
    // the way back is atomic whatever a resident hook did.
    cli
    cmpw $2, port_interrupt_depth
    je .Lback_to_handler
    movw $0, port_interrupt_depth
    cmpw $0, level_one_resumes_task
    je .Lback_to_other_code
    // SS is the program's segment: a task's, kept by the old clock.
    RESTORE_CURRENT_TASK
    iretw

.Lback_to_other_code:
    RESTORE_REGISTERS
    lssl %cs:outer_esp, %esp
    iretw

.Lback_to_handler:
    movw $1, port_interrupt_depth
    RESTORE_REGISTERS
    lssl %cs:nested_esp, %esp
    iretw

.Ltoo_deep:
    // Something on the nested stack enabled interrupts, which nothing there
    // may do. With no stack left to run on, the request is acknowledged and
    // dropped, pushing nothing more; a tick is owed to the kernel and
    // counted at the next one. AX still holds the line.
    cmpw $0, %ax
    jne 1f
    incw %cs:port_tick_notes + PORT_TICK_NOTES_TICKS_OWED
    jmp 2f
1:  incw %cs:port_requests_dropped
    cmpw $8, %ax
    jb 2f
    movb $0x20, %al
    outb %al, $0xA0
2:  movb $0x20, %al
    outb %al, $0x20
    movw %cs:entry_ax, %ax
    movw %cs:entry_bx, %bx
    iretw

// Called once by port_start: enters current_task from its frame.
    .globl pc_resume_current_task
pc_resume_current_task:
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %ss
    jmp .Lresume_current_task

// Vector 0x23, raised by DOS for Ctrl-C and Ctrl-Break. port_on_break ends
// the scheduler if tasks run (and does not come back); otherwise it says
// whether DOS's own handler should end the program or the break be ignored.
    .globl port_break_isr
port_break_isr:
    REAL_MODE_HANDLER_ENTER
    calll port_on_break
    cmpw $0, %ax
    REAL_MODE_HANDLER_LEAVE
    je 2f
    iretw
2:  ljmpw *%cs:dos_previous_break_vector

// Vector 0x1B while the port runs, raised by the BIOS for Ctrl-Break from
// inside its keyboard interrupt: only noted, for the next tick that finds a
// task's own code (ways_out.cpp).
    .globl port_break_key_isr
port_break_key_isr:
    movw $1, %cs:port_tick_notes + PORT_TICK_NOTES_BREAK_PENDING
    iretw

// Vector 0x24, DOS's critical error, with AH saying which answers DOS
// offers; the answer goes back in AL (port_on_critical_error decides).
    .globl port_critical_error_isr
port_critical_error_isr:
    REAL_MODE_HANDLER_ENTER scratch=%bx
    movzbl %ah, %eax
    calll port_on_critical_error
    movb %al, critical_error_answer
    REAL_MODE_HANDLER_LEAVE
    movb %cs:critical_error_answer, %al
    iretw

// Each line's own in-service bits: low byte at the first controller, high
// byte at the second (a line there is in service at the first through the
// cascade, IRQ 2).
    .section .rodata
    .balign 2
own_in_service:
    .word 0x0001, 0x0002, 0x0000, 0x0008, 0x0010, 0x0020, 0x0040, 0x0080
    .word 0x0104, 0x0204, 0x0404, 0x0804, 0x1004, 0x2004, 0x4004, 0x8004

// The entries' offsets by line, for pc_irq_entry_address (0: no entry).
    .globl pc_irq_entries
pc_irq_entries:
    .word 0, line_entry_1, 0, line_entry_3, line_entry_4, line_entry_5
    .word line_entry_6, line_entry_7, line_entry_8, line_entry_9, line_entry_10
    .word line_entry_11, line_entry_12, line_entry_13, line_entry_14, line_entry_15

// The interrupt stack's top as SS:ESP, for lss; the start-up code fills in
// the program's segment.
    .data
    .balign 4
    .globl port_interrupt_stack_top
port_interrupt_stack_top:
    .long port_interrupt_stack + PORT_INTERRUPT_STACK_BYTES
    .word 0

    .bss
    .balign 4
// The interrupted SS:ESP of level 1 and level 2 (ESP first, for lss).
outer_esp:
    .skip 4
outer_ss:
    .skip 2
    .balign 4
nested_esp:
    .skip 4
nested_ss:
    .skip 2
entry_ax:
    .skip 2
vector_caller_bx:
    .skip 2
entry_bx:
    .skip 2
entry_source:
    .skip 2
level_one_resumes_task:
    .skip 2
critical_error_answer:
    .skip 1
