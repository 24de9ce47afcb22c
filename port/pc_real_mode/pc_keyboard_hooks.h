// The port's hooks of the BIOS's keyboard service (INT 16h) and of DOS
// (INT 21h), which let the calls that wait for a key wait as a blocked
// task (keyboard_wait.cpp explains how). Installed by port_start, given
// back at every way out with the timer's vectors.
#ifndef TICK86_PORT_PC_REAL_MODE_PC_KEYBOARD_HOOKS_H
#define TICK86_PORT_PC_REAL_MODE_PC_KEYBOARD_HOOKS_H

#include <stdint.h>

#include "kernel/task_record.h"
#include "pc_hardware.h"
#include "queues/queue.h"

// How long a waiting call sleeps between two looks at the keyboard: a key
// is taken at most this many ticks after it was typed (it waits in the
// BIOS's buffer meanwhile), and a waiting task costs one wake-up per period.
inline constexpr TickType PORT_KEY_POLL_TICKS = 10;

// The handlers found at vectors 16h and 21h, to which every call goes on.
extern "C" FarPointer port_previous_bios_keyboard;
extern "C" FarPointer port_previous_dos;

// 1 while a task is inside a DOS line read (INT 21h 0Ah or 3Fh on the
// console); the DOS hook clears it when DOS gives the call back.
extern "C" uint16_t port_line_input_busy;

// 1 between install and remove.
extern uint16_t port_keyboard_hooks_installed;

// Whether a key read by the running code may wait as a blocked task: a
// task's (not the idle task's) at task level, the scheduler running and
// not locked, no device's interrupt in service.
bool port_may_wait_for_key();

// INT 16h 01h or 11h (for the reads 00h and 10h) of the BIOS's keyboard
// service at `bios`: whether a key waits.
bool port_bios_key_waiting(FarPointer bios, uint8_t read_function);

// pc_key_read's wake-up, given at every keyboard interrupt; made at the
// first read that waits and kept for the program's life.
extern QueueHandle port_key_arrived;

// Saves vectors 16h and 21h and installs the hooks (once; again after a
// remove).
void port_keyboard_hooks_install();

// Puts vectors 16h and 21h back as found, if the hooks are installed.
void port_keyboard_hooks_remove();

// Called by the INT 16h hook for functions 00h and 10h, on a task's stack:
// returns, with interrupts disabled, once a key waits (or at once where
// waiting in the kernel is not allowed).
extern "C" void port_bios_key_wait(uint32_t function);

// Called by the INT 21h hook for 01h, 07h, 08h, 0Ah and 3Fh (with the
// handle in BX), on a task's stack: returns, with interrupts disabled, once
// the console has a character for the call (at once for a handle that is
// not the console, or where waiting is not allowed). Gives 1 when the call
// is a line read that this task now holds, which the hook gives back when
// DOS returns.
extern "C" uint32_t port_dos_input_wait(uint32_t function, uint32_t handle);

// The hooks (dos/keyboard_hooks.S).
extern "C" void port_bios_keyboard_hook();
extern "C" void port_dos_hook();

#endif
