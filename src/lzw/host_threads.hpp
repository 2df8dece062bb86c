// What the threaded decoder needs of the host: the number of processors the process may run on,
// and threads that leave the process's signals to the caller's threads.
#pragma once

#include <csignal>
#include <thread>
#include <utility>

namespace lzwcompress::detail {

// The processors in the process's affinity mask where the host tells it, else the machine's;
// at least 1.
unsigned processors_available() noexcept;

// Every signal blocked in the calling thread while it lives.
class signals_blocked {
  public:
    signals_blocked() noexcept;
    ~signals_blocked();
    signals_blocked(const signals_blocked&) = delete;
    signals_blocked& operator=(const signals_blocked&) = delete;

  private:
    sigset_t saved_;
};

// A thread that runs f(args...) with every signal blocked, so that a handler of the program's
// never runs on it and a mask that the program sets for a step holds for the whole process: a
// new thread takes the mask of the one that starts it. Throws as std::thread does.
template <typename function, typename... arguments>
std::thread start_thread(function&& f, arguments&&... args) {
    const signals_blocked blocked;
    return std::thread(std::forward<function>(f), std::forward<arguments>(args)...);
}

} // namespace lzwcompress::detail
