// The hosted Linux port's public headers, for the umbrella header
// <tick86/tick86.h>.
#ifndef TICK86_PORT_HOSTED_LINUX_PORT_API_H
#define TICK86_PORT_HOSTED_LINUX_PORT_API_H

#include "port/hosted_linux/hosted_interrupts.h"
#include "port/hosted_linux/hosted_port.h"
#include "port/hosted_linux/hosted_time.h"
#include "port/hosted_linux/hosted_trace.h"

#endif
