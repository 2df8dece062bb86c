/*
 * Keeps two separate paths to a handler. Software signals are a plain table that only
 * raise_software_signal calls into, while the host's signals all lead through on_host_signal to
 * one interrupt_handler. interrupt_hold blocks that same list of host signals for a while.
 */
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

constexpr int HOST_INTERRUPTS[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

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
    // Stored before any sigaction call, since a signal may arrive as soon as the first one is
    // bound and would otherwise call a null pointer.
    interrupt_handler = handler;
    struct sigaction action = {};
    action.sa_handler = on_host_signal;
    // With every signal in the mask, no second one can interrupt the handler while it runs.
    sigfillset(&action.sa_mask);
    for (int host_signal : HOST_INTERRUPTS)
        sigaction(host_signal, &action, nullptr);
}

void ignore_file_size_limit_signal() {
    struct sigaction action = {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGXFSZ, &action, nullptr);
}

interrupt_hold::interrupt_hold() {
    sigset_t held;
    sigemptyset(&held);
    for (int host_signal : HOST_INTERRUPTS)
        sigaddset(&held, host_signal);
    sigprocmask(SIG_BLOCK, &held, &saved_);
}

// Restores the earlier mask instead of unblocking the list, so an inner hold does not end an outer
// one. A signal that came in meanwhile is delivered now.
interrupt_hold::~interrupt_hold() {
    sigprocmask(SIG_SETMASK, &saved_, nullptr);
}

} // namespace platform
