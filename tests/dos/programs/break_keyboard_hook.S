// A stand-in for the BIOS keyboard handler's Ctrl-Break, for BRKKEY's
// keyboard run: on the first keystroke at or after tick
// break_keyboard_from_tick it does what the BIOS does for Ctrl-Break from
// inside its keyboard interrupt, IRQ 1 still in service: sets bit 7 of
// 0040:0071, notes the tick and raises INT 1Bh; then, and at every other
// keystroke, it goes on to the BIOS's handler, which reads the key and
// sends the end-of-interrupt command. It runs on whatever stack the
// keystroke interrupted.
    .code16
    .text
    .globl break_keyboard_hook
break_keyboard_hook:
    cmpw $0, %cs:break_keyboard_raised
    jne 1f
    pushw %ax
    movw %cs:tick86_tick_count, %ax
    cmpw %cs:break_keyboard_from_tick, %ax
    jb 2f
    movw %ax, %cs:break_keyboard_raised_at
    movw $1, %cs:break_keyboard_raised
    pushw %ds
    movw $0x40, %ax
    movw %ax, %ds
    orb $0x80, 0x71
    popw %ds
    popw %ax
    int $0x1b
    jmp 1f
2:  popw %ax
1:  ljmpw *%cs:break_keyboard_previous
