// The demonstration's two printing tasks.
#ifndef TICK86_DEMO_DEMO_TASKS_H
#define TICK86_DEMO_DEMO_TASKS_H

// Writes the text to standard output as one unit: no other task prints
// between its first and last byte.
void display_message(const char* text);

// "Task 1": a line every 1000 ticks. "Task 2": a line every 250 ticks.
void task_one_body(void* parameter);
void task_two_body(void* parameter);

#endif
