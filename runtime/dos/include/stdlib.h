// Process end and memory for the DOS library. exit gives the PC back first
// if the kernel's vectors are still installed.
#ifndef TICK86_DOS_STDLIB_H
#define TICK86_DOS_STDLIB_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define EXIT_SUCCESS 0
#define EXIT_FAILURE 1

[[noreturn]] void exit(int status);
void* malloc(size_t size);
void free(void* block);

#ifdef __cplusplus
}
#endif

#endif
