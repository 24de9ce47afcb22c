// size_t, ptrdiff_t, NULL and offsetof for the DOS target.
#ifndef TICK86_DOS_STDDEF_H
#define TICK86_DOS_STDDEF_H

typedef __SIZE_TYPE__ size_t;
typedef __PTRDIFF_TYPE__ ptrdiff_t;

#ifdef __cplusplus
#define NULL nullptr
#else
#define NULL ((void*)0)
#endif

#define offsetof(type, member) __builtin_offsetof(type, member)

#endif
