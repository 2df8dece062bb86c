// The run-time library's table of software signals, and the host's interrupt signals.
#pragma once

#include <csignal>

namespace platform {

using signal_handler = void (*)();

inline constexpr int FIRST_SOFTWARE_SIGNAL = 1;
inline constexpr int LAST_SOFTWARE_SIGNAL = 15;

// A handler registered under a number runs only when the program raises that number.
void register_software_signal(int number, signal_handler handler);
void raise_software_signal(int number);

// Runs the handler on every signal from outside that would end the process: an interrupt,
// a quit, a termination or a hang-up, a time or CPU limit, a user's or a timer's signal, and a
// write that meets a pipe no one reads. A signal that was ignored when the program started
// (as nohup and a shell's background jobs leave them) stays ignored. The handler may only use
// the routines marked as safe in a signal handler.
void bind_host_interrupts(signal_handler handler);

// A write past the file-size limit then fails as a full disk does, and takes the path of a
// failed write, instead of ending the process with a partial output on disk.
void ignore_file_size_limit_signal();

// Holds the host's interrupts back while it lives, so that a step such as creating an output
// and marking it as the run's own is never cut in half. Only for steps that cannot wait.
class interrupt_hold {
  public:
    interrupt_hold();
    ~interrupt_hold();
    interrupt_hold(const interrupt_hold&) = delete;
    interrupt_hold& operator=(const interrupt_hold&) = delete;

  private:
    sigset_t saved_;
};

} // namespace platform
