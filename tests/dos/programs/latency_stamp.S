// Time stamps for LATENCY.COM: entries placed in front of the port's own at
// the timer's vector (0x08) and the CMOS clock's (0x70). Each latches the
// interval timer's counter 0 with its status, as the trace clock reads it,
// the moment the processor takes the interrupt, counts the interrupt and
// goes on to the port's entry with every register and the processor's
// three words as they came.
    .code16
    .text
    .globl latency_tick_stamp_entry
latency_tick_stamp_entry:
    pushw %ax
    movb $0xC2, %al
    outb %al, $0x43
    inb $0x40, %al
    movb %al, %cs:latency_tick_stamp
    inb $0x40, %al
    movb %al, %cs:latency_tick_stamp+1
    inb $0x40, %al
    movb %al, %cs:latency_tick_stamp+2
    incw %cs:latency_tick_stamps
    popw %ax
    ljmpw *%cs:latency_tick_next

    .globl latency_line_stamp_entry
latency_line_stamp_entry:
    pushw %ax
    movb $0xC2, %al
    outb %al, $0x43
    inb $0x40, %al
    movb %al, %cs:latency_line_stamp
    inb $0x40, %al
    movb %al, %cs:latency_line_stamp+1
    inb $0x40, %al
    movb %al, %cs:latency_line_stamp+2
    // The requests waiting at the first controller: a tick whose edge came
    // before the read above, but not yet taken, is not in the count below.
    movb $0x0A, %al
    outb %al, $0x20
    inb $0x20, %al
    movb %al, %cs:latency_line_stamp+3
    movw %cs:tick86_tick_count, %ax
    movw %ax, %cs:latency_line_stamp_tick
    popw %ax
    ljmpw *%cs:latency_line_next

    .bss
    .balign 2
    // Status, then the count low byte first, as the read-back gives them;
    // the line's stamp has the first controller's requests after them.
    .globl latency_tick_stamp
latency_tick_stamp:
    .skip 4
    .globl latency_tick_stamps
latency_tick_stamps:
    .skip 2
    .globl latency_line_stamp
latency_line_stamp:
    .skip 4
    .globl latency_line_stamp_tick
latency_line_stamp_tick:
    .skip 2
    .globl latency_tick_next
latency_tick_next:
    .skip 4
    .globl latency_line_next
latency_line_next:
    .skip 4
