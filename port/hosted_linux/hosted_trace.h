// The hosted port's side of the event trace (kernel/trace.h): the dump of
// the ring to a file, on demand or when the scheduler ends. Only in a build
// with tracing.
#ifndef TICK86_PORT_HOSTED_LINUX_HOSTED_TRACE_H
#define TICK86_PORT_HOSTED_LINUX_HOSTED_TRACE_H

#include <stdint.h>

// The build says whether the trace points are in (kernel/trace.h).
#ifndef TICK86_TRACE
#define TICK86_TRACE 0
#endif

#if TICK86_TRACE

// Writes the trace kept so far to `path` (created or truncated): callable
// from a task at any time, and after the scheduler has ended. The ring is
// read with interrupts disabled, so the dump is one consistent moment.
// Gives false when the file cannot be written.
bool hosted_trace_dump(const char* path);

// Names the file that the end of the scheduler writes the trace to; null
// (the default) writes none. The string must outlive the run.
void hosted_trace_dump_at_stop(const char* path);

#endif

#endif
