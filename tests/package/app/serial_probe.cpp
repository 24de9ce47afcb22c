// A DOS program that takes the serial driver from the package too: it
// opens COM1 and closes it again (built by the package check, not run).
#include "drivers/serial/serial.h"

int main() {
    const SerialSettings settings = serial_com_settings(1);
    SerialHandle port = serial_open(&settings, nullptr);
    return port != nullptr && serial_close(port) ? 0 : 1;
}
