// The non-local jump pair of the DOS library. A context holds the registers
// a called function must keep (EBX, ESI, EDI, EBP), the stack pointer and
// the return address; every stack lies in the program's one segment.
#ifndef TICK86_DOS_SETJMP_H
#define TICK86_DOS_SETJMP_H

#ifdef __cplusplus
extern "C" {
#endif

typedef unsigned long jmp_buf[6];

int setjmp(jmp_buf context) __attribute__((returns_twice));
[[noreturn]] void longjmp(jmp_buf context, int value);

#ifdef __cplusplus
}
#endif

#endif
