// The traced demonstration on the host: 2000 ticks in virtual time (as fast
// as the processor allows, and the same every run), then the trace is
// written to the file named by the first argument (default trace.bin).
#include <stdio.h>

#include "demo/trace_demo.h"
#include "port/hosted_linux/hosted_port.h"
#include "port/hosted_linux/hosted_trace.h"

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "trace.bin";
    hosted_set_tick_source(HostedTickSource::virtual_time);
    hosted_trace_dump_at_stop(path);
    if (!trace_demo_run()) {
        fprintf(stderr, "demo_trace: the scheduler did not run to its end\n");
        return 1;
    }
    return 0;
}
