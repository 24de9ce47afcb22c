// The traced demonstration on DOS (DEMOTRC.COM): 2000 ticks in real time,
// then the port writes the trace to TRACE.BIN. Exit status 0 when the run
// ended as planned.
#include "demo/trace_demo.h"

int main(int argc, char** argv, char** envp) {
    (void)argc;
    (void)argv;
    (void)envp;
    return trace_demo_run() ? 0 : 1;
}
