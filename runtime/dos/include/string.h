// String and memory services of the DOS library: the four the compiler may
// call on its own (memcpy, memmove, memset, memcmp) and the string functions
// the kernel, the port and the programs here use. memcpy, memmove and memset
// load ES themselves, so they work whatever ES the calling task holds.
#ifndef TICK86_DOS_STRING_H
#define TICK86_DOS_STRING_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void* memcpy(void* destination, const void* source, size_t count);
void* memmove(void* destination, const void* source, size_t count);
void* memset(void* destination, int value, size_t count);
int memcmp(const void* a, const void* b, size_t count);
size_t strlen(const char* text);
char* strncpy(char* destination, const char* source, size_t count);
int strcmp(const char* a, const char* b);

#ifdef __cplusplus
}
#endif

#endif
