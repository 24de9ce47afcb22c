// Stand-ins for a resident program's handlers at INT 80h and INT 81h (a
// packet driver, say) and for its callers, for SHARETST.COM. The program
// installs them with a segment one below its own and offsets 16 higher:
// the same bytes, reached from code whose CS is not the program's, as a
// resident program's would be. So every reference to their data through CS
// is 16 higher too.
    .code16
    .text
    .globl resident_80_isr
resident_80_isr:
    incw %cs:resident_80_calls + 16
    movw $0x8080, %ax
    iretw

    .globl resident_81_isr
resident_81_isr:
    incw %cs:resident_81_calls + 16
    movw $0x8181, %ax
    iretw

// Far procedures a task calls through the same aliased segment: the
// software interrupt is raised from code that is not the program's.
    .globl resident_caller_80
resident_caller_80:
    int $0x80
    lretw

    .globl resident_caller_81
resident_caller_81:
    int $0x81
    lretw

    .data
    .balign 2
    .globl resident_80_calls
resident_80_calls:
    .word 0
    .globl resident_81_calls
resident_81_calls:
    .word 0
