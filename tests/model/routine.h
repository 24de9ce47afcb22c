// The model's tasks are C++ coroutines: each kernel operation is written as
// straight-line code in the order of its rules, and a task is parked
// wherever the real one would be switched out (inside a yield, inside an
// interrupt handler) and picked up there when it is chosen again.
//
// A Routine is a lazily started coroutine that owns its frame. Awaiting one
// runs it to its end (it may park on the way) and then continues the caller.
#ifndef TICK86_TESTS_MODEL_ROUTINE_H
#define TICK86_TESTS_MODEL_ROUTINE_H

#include <coroutine>
#include <exception>
#include <utility>

namespace model {

class Routine {
  public:
    struct promise_type {
        std::coroutine_handle<> caller;

        Routine get_return_object() {
            return Routine{std::coroutine_handle<promise_type>::from_promise(*this)};
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        struct Final {
            bool await_ready() noexcept { return false; }
            std::coroutine_handle<> await_suspend(
                std::coroutine_handle<promise_type> done) noexcept {
                const std::coroutine_handle<> waiting = done.promise().caller;
                return waiting ? waiting : std::noop_coroutine();
            }
            void await_resume() noexcept {}
        };
        Final final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
    };

    Routine() = default;
    explicit Routine(std::coroutine_handle<promise_type> handle) : handle_(handle) {}
    Routine(Routine&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Routine& operator=(Routine&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() { reset(); }

    // For a task's outermost routine, which nobody awaits.
    std::coroutine_handle<> handle() const { return handle_; }

    bool await_ready() const noexcept { return false; }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> caller) noexcept {
        handle_.promise().caller = caller;
        return handle_;
    }
    void await_resume() const noexcept {}

  private:
    void reset() {
        if (handle_) {
            handle_.destroy();
            handle_ = {};
        }
    }
    std::coroutine_handle<promise_type> handle_{};
};

// Parks the running routine: the handle is stored in `slot`, and control
// goes back to whoever resumed the task (the model's run loop).
struct Park {
    std::coroutine_handle<>* slot;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> here) const noexcept { *slot = here; }
    void await_resume() const noexcept {}
};

}  // namespace model

#endif
