// The PC real-mode port's public headers, for the umbrella header
// <tick86/tick86.h>.
#ifndef TICK86_PORT_PC_REAL_MODE_PORT_API_H
#define TICK86_PORT_PC_REAL_MODE_PORT_API_H

#include "port/pc_real_mode/pc_interrupts.h"
#include "port/pc_real_mode/pc_keyboard.h"

#endif
