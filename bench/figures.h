// One function per figure (or group of figures). Each runs in a child
// process of its own (run_in_child), prints its lines and records what the
// comparison with the targets needs in bench_results().
#ifndef TICK86_BENCH_FIGURES_H
#define TICK86_BENCH_FIGURES_H

// bare_switch.cpp: the port's register switch between two plain stacks.
void figure_bare_switch();

// kernel_switch.cpp: yield round trip between two tasks; critical section.
void figure_yield_round_trip();
void figure_critical_pair();
// The cost per switch with 2, 8 and 64 tasks of one priority yielding in
// turn, each count in a child of its own.
void figure_switch_with_ready_tasks();

// kernel_tick.cpp: manual ticks raised by a task, with and without a switch,
// and with 1 to 100 delayed tasks.
void figure_tick_without_switch();
void figure_tick_with_switch();
void figure_tick_with_delayed_tasks();

// queue_ops.cpp: queue round trip, semaphore pair, uncontended mutex, and
// an interrupt handler's send waking a waiting task.
void figure_queue_round_trip();
void figure_semaphore_pair();
void figure_mutex_pair();
void figure_interrupt_send();

// signal_tick.cpp: the tick delivered by the real-time timer's signal, and
// a bare 1 ms timer signal without the kernel for reference.
void figure_signal_tick();
void figure_signal_reference();

// pthread_ping_pong.cpp: two pinned threads and a mutex + condition variable.
void figure_pthread_round_trip();

// trace_cost.cpp: one trace record and the port's trace clock (in the
// build with trace points only).
void figure_trace_event();

// demo_cpu.cpp: processor time of the real-time demo over 10 s of wall time.
void figure_demo_cpu();

// stack_use_figure.cpp: the stack typical task bodies use, in words.
void figure_stack_use();

#endif
