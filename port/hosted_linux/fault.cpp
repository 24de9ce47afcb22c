// The hosted port's default end of a fault: the report on standard error,
// then abort, so that a debugger, a sanitizer or a death test stops there.
#include <stdlib.h>
#include <unistd.h>

#include "kernel/fault.h"
#include "port/port.h"

using namespace tick86::kernel;

void tick86::port_fault_stop(const KernelFault* fault) {
    // Written in one system call, without the stream's lock or buffer: the
    // fault may have come from a signal handler, or while a task printed.
    char line[192];
    const uint16_t length = kernel_fault_format(fault, line, sizeof line);
    ssize_t written = 0;
    while (written >= 0 && static_cast<uint16_t>(written) < length) {
        const ssize_t step = write(STDERR_FILENO, line + written, length - written);
        written = step < 0 ? step : written + step;
    }
    abort();
}
