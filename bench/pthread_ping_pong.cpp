// The comparison from the host's own threads: two pthreads hand a turn back
// and forth through one mutex and one condition variable, both pinned to
// the same processor, so every hand-over is a sleep, a wake-up and a switch
// by the host's scheduler. One round trip is two hand-overs.
#include <pthread.h>
#include <sched.h>
#include <stdio.h>

#include "bench/figures.h"
#include "bench/measure.h"
#include "bench/results.h"

namespace {

pthread_mutex_t turn_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t turn_changed = PTHREAD_COND_INITIALIZER;
// 0: the measuring thread's turn; 1: the partner's; 2: the partner ends.
int turn = 0;

void* partner_thread(void*) {
    pthread_mutex_lock(&turn_lock);
    for (;;) {
        while (turn == 0) {
            pthread_cond_wait(&turn_changed, &turn_lock);
        }
        if (turn == 2) {
            break;
        }
        turn = 0;
        pthread_cond_signal(&turn_changed);
    }
    pthread_mutex_unlock(&turn_lock);
    return nullptr;
}

void hand_over_and_wait_back(uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        pthread_mutex_lock(&turn_lock);
        turn = 1;
        pthread_cond_signal(&turn_changed);
        while (turn != 0) {
            pthread_cond_wait(&turn_changed, &turn_lock);
        }
        pthread_mutex_unlock(&turn_lock);
    }
}

bool pin_thread(pthread_t thread, int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return pthread_setaffinity_np(thread, sizeof set, &set) == 0;
}

}  // namespace

void figure_pthread_round_trip() {
    const int cpu = sched_getcpu();
    pthread_t partner;
    if (cpu < 0 || !pin_thread(pthread_self(), cpu) ||
        pthread_create(&partner, nullptr, partner_thread, nullptr) != 0 ||
        !pin_thread(partner, cpu)) {
        print_figure("pthread mutex+condvar round trip (cannot pin)", -1.0);
        return;
    }
    const Timing round_trip = time_batches({21, 2000}, hand_over_and_wait_back);
    pthread_mutex_lock(&turn_lock);
    turn = 2;
    pthread_cond_signal(&turn_changed);
    pthread_mutex_unlock(&turn_lock);
    pthread_join(partner, nullptr);
    print_figure("pthread mutex+condvar round trip, one pinned CPU", round_trip, nullptr,
                 &bench_results()->pthread_round_trip);
}
