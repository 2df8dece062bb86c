// What the threaded decoder needs of the host: the number of processors the process may run on,
// and threads of its own.
#pragma once

#include <pthread.h>

namespace lzwcompress::detail {

// The processors in the process's affinity mask where the host tells it, else the machine's;
// at least 1.
unsigned processors_available() noexcept;

// A thread of the host's, joined when the object goes. It runs with every signal blocked, so
// that a handler of the program's never runs on it and a mask that the program sets for a step
// holds for the whole process.
class host_thread {
  public:
    host_thread() noexcept = default;
    ~host_thread();
    host_thread(const host_thread&) = delete;
    host_thread& operator=(const host_thread&) = delete;

    // Starts run(argument); false when the host gives no thread.
    bool start(void (*run)(void*), void* argument) noexcept;

  private:
    pthread_t thread_{};
    bool started_ = false;
};

} // namespace lzwcompress::detail
