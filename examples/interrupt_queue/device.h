// The example's device: it produces a reading about 18 times a second and
// announces each with an interrupt, whose handler calls device_interrupt.
//
// On the host the device is a thread that raises one of the hosted port's
// interrupt lines (device_hosted.cpp). On the PC it is, for now, the BIOS
// clock's user hook, INT 1Ch, which the kernel's chained clock raises 18.2
// times a second (device_dos.cpp, device_dos.S).
#ifndef TICK86_EXAMPLES_INTERRUPT_QUEUE_DEVICE_H
#define TICK86_EXAMPLES_INTERRUPT_QUEUE_DEVICE_H

#include <stdint.h>

// Before scheduler_start, and after it has returned.
void device_start();
void device_stop();

// The application's handler, at interrupt level: gives 1 when a task it
// woke should run before the interrupted one.
uint16_t device_interrupt(uint16_t reading);

#endif
