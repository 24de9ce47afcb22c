// PRINTTST.COM: three tasks of one priority print to standard output with
// no lock of their own, one through printf, one through puts and one
// through fputs with an fflush every tenth line, while the tick switches
// among them. tests/dos/check-print.sh reads the file back: every line must
// be one call's text, whole, and each task's lines all there, in order.
//
// A line is the task's letter, its number and 60 letters that depend on
// both, so a line made of pieces of two others cannot pass for one.
#include <stdio.h>

#include "kernel/kernel_state.h"
#include "kernel/scheduler.h"

using namespace tick86::kernel;

namespace {

constexpr uint16_t LINES = 400;
constexpr uint16_t LETTERS = 60;

enum class Way : uint16_t { formatted, put_string, put_and_flush };

struct Printer {
    char name;
    Way way;
};

// "N123 " and the letters, without a line feed.
void make_line(char* line, char name, uint16_t number) {
    (void)snprintf(line, 6, "%c%03u ", name, static_cast<unsigned>(number));
    for (uint16_t i = 0; i < LETTERS; ++i) {
        line[5 + i] = static_cast<char>('a' + (number + i + name) % 26);
    }
    line[5 + LETTERS] = '\0';
}

void printer_body(void* parameter) {
    const Printer* printer = static_cast<const Printer*>(parameter);
    char line[8 + LETTERS];
    for (uint16_t number = 0; number < LINES; ++number) {
        make_line(line, printer->name, number);
        switch (printer->way) {
            case Way::formatted:
                printf("%s\n", line);
                break;
            case Way::put_string:
                puts(line);
                break;
            case Way::put_and_flush:
                line[5 + LETTERS] = '\n';
                line[6 + LETTERS] = '\0';
                fputs(line, stdout);
                if (number % 10 == 9) {
                    fflush(stdout);
                }
                break;
        }
    }
    for (;;) {
        task_delay(1000);
    }
}

// Below the printers: runs once they all wait.
void stopper_body(void* parameter) {
    (void)parameter;
    scheduler_stop();
}

const Printer printers[] = {
    {'A', Way::formatted}, {'B', Way::put_string}, {'C', Way::put_and_flush}};

}  // namespace

int main(int argc, char** argv, char** envp) {
    (void)argc;
    (void)argv;
    (void)envp;
    for (const Printer& printer : printers) {
        const char name[] = {'P', printer.name, '\0'};
        (void)task_create(printer_body, name, 256, const_cast<Printer*>(&printer), 6, nullptr,
                          nullptr, nullptr);
    }
    (void)task_create(stopper_body, "Stopper", 256, nullptr, 5, nullptr, nullptr, nullptr);
    scheduler_start();
    printf("END ticks=%lu\n", static_cast<unsigned long>(tick_count));
    return 1;
}
