// pattern_spin(state): loads six 32-bit patterns into EAX, EBX, ECX, EDX,
// EDI and EBP and spins for ever, checking them all on every round. ESI
// holds the state record, which also holds its own address as a check:
//   +0 rounds, +4 mismatches, +8 self, +12 .. +32 the six patterns.
// Only a switch that loses part of a register (say its upper half) can make
// a check fail.
    .code16
    .text
    .globl pattern_spin
pattern_spin:
    movl %eax, %esi
.Lload:
    movl 12(%esi), %eax
    movl 16(%esi), %ebx
    movl 20(%esi), %ecx
    movl 24(%esi), %edx
    movl 28(%esi), %edi
    movl 32(%esi), %ebp
.Lround:
    cmpl %esi, 8(%esi)
    jne .Llost_state
    cmpl 12(%esi), %eax
    jne .Lmismatch
    cmpl 16(%esi), %ebx
    jne .Lmismatch
    cmpl 20(%esi), %ecx
    jne .Lmismatch
    cmpl 24(%esi), %edx
    jne .Lmismatch
    cmpl 28(%esi), %edi
    jne .Lmismatch
    cmpl 32(%esi), %ebp
    jne .Lmismatch
    addl $1, 0(%esi)
    jmp .Lround
.Lmismatch:
    addl $1, 4(%esi)
    jmp .Lload
.Llost_state:
    // ESI itself was lost: nothing to report to; stop counting.
    jmp .Llost_state
