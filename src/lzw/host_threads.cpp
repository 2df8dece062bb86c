// Every host difference of the library is here.
#include "host_threads.hpp"

#include <pthread.h>
#include <sched.h>

namespace lzwcompress::detail {

unsigned processors_available() noexcept {
#ifdef __linux__
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
#endif
    const unsigned machine = std::thread::hardware_concurrency();
    return machine > 0 ? machine : 1;
}

signals_blocked::signals_blocked() noexcept {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &saved_);
}

signals_blocked::~signals_blocked() {
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

} // namespace lzwcompress::detail
