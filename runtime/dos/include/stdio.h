// Standard output for the DOS library: buffered, written with INT 21h
// function 40h. On a character device (the screen) each "\n" goes out as
// "\r\n"; a file or pipe gets the bytes exactly as printed.
//
// DOS is not reentrant: tasks print and flush with the scheduler locked.
#ifndef TICK86_DOS_STDIO_H
#define TICK86_DOS_STDIO_H

#include <stdarg.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DosStream FILE;
extern FILE* const stdout;
extern FILE* const stderr;

#define EOF (-1)

int printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int vprintf(const char* format, va_list arguments);
int fprintf(FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
int snprintf(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int vsnprintf(char* buffer, size_t size, const char* format, va_list arguments);
int fflush(FILE* stream);
int fputs(const char* text, FILE* stream);
int puts(const char* text);

#ifdef __cplusplus
}
#endif

#endif
