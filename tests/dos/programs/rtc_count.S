// A reference clock for SHORTRUN.COM: the CMOS clock's periodic interrupt
// (IRQ 8, vector 0x70), counted here and nowhere else. It runs apart from
// the interval timer the kernel reprograms, with interrupts disabled
// throughout, and keeps every register.
    .code16
    .text
    .globl rtc_count_isr
rtc_count_isr:
    pushw %ax
    incl %cs:rtc_periods
    // Reading register C lets the clock raise the next one.
    movb $0x0C, %al
    outb %al, $0x70
    inb $0x71, %al
    movb $0x20, %al
    outb %al, $0xA0
    outb %al, $0x20
    popw %ax
    iretw

    .data
    .balign 4
    .globl rtc_periods
rtc_periods:
    .long 0
