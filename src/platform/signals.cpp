#include "platform/signals.hpp"

#include <csignal>

namespace platform {
namespace {

// Indexed by signal number, so entry 0 stays unused.
signal_handler software_signals[LAST_SOFTWARE_SIGNAL + 1] = {};
signal_handler interrupt_handler = nullptr;

extern "C" void on_host_signal(int) {
    interrupt_handler();
}

// Every signal whose default action ends the process and that can be caught, but for two
// kinds. SIGXFSZ is ignored instead, so that a write past the file-size limit fails as a full
// disk does. And the signals of a fault of the program itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGABRT, SIGTRAP, SIGSYS) keep their default action: a handler would run in a process whose
// memory may be wrong, and could remove a file by a name that is no longer the output's, while
// a partial output beside its untouched source loses nothing; the process then ends by the
// signal, with its core, for the fault to be found.
constexpr int ENDING_SIGNALS[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGPIPE,   SIGALRM, SIGTERM,
    SIGUSR1,   SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF,
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

sigset_t ending_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int number : ENDING_SIGNALS)
        sigaddset(&set, number);
#ifdef SIGRTMIN
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number)
        sigaddset(&set, number);
#endif
    return set;
}

bool ignored_from_the_start(int number) {
    struct sigaction current = {};
    return sigaction(number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

} // namespace

void register_software_signal(int number, signal_handler handler) {
    if (number >= FIRST_SOFTWARE_SIGNAL && number <= LAST_SOFTWARE_SIGNAL)
        software_signals[number] = handler;
}

void raise_software_signal(int number) {
    if (number >= FIRST_SOFTWARE_SIGNAL && number <= LAST_SOFTWARE_SIGNAL &&
        software_signals[number] != nullptr)
        software_signals[number]();
}

void bind_host_interrupts(signal_handler handler) {
    interrupt_handler = handler;
    struct sigaction action = {};
    action.sa_handler = on_host_signal;
    sigfillset(&action.sa_mask);
    const sigset_t bound = ending_signals();
    for (int number = 1; number < NSIG; ++number)
        if (sigismember(&bound, number) == 1 && !ignored_from_the_start(number))
            sigaction(number, &action, nullptr);
}

void ignore_file_size_limit_signal() {
    struct sigaction action = {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGXFSZ, &action, nullptr);
}

interrupt_hold::interrupt_hold() {
    const sigset_t held = ending_signals();
    sigprocmask(SIG_BLOCK, &held, &saved_);
}

// Restores the earlier mask instead of unblocking the list, so an inner hold does not end an outer
// one. A signal that came in meanwhile is delivered now.
interrupt_hold::~interrupt_hold() {
    sigprocmask(SIG_SETMASK, &saved_, nullptr);
}

} // namespace platform
