// Every host difference of the library is here.
#include "host_threads.hpp"

#include <csignal>
#include <new>
#include <sched.h>
#include <thread>

namespace lzwcompress::detail {
namespace {

// Packs both values into the single pointer that pthread_create passes on; it lives on the heap
// because start may return before the thread reads it.
struct thread_start {
    void (*run)(void*);
    void* argument;
};

void* run_thread(void* start) {
    // The new thread owns the record and frees it before the run, however long that lasts.
    const thread_start s = *static_cast<thread_start*>(start);
    delete static_cast<thread_start*>(start);
    s.run(s.argument);
    return nullptr;
}

} // namespace

unsigned processors_available() noexcept {
#ifdef __linux__
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
#endif
    // The standard lets this return 0 when the number is unknown.
    const unsigned machine = std::thread::hardware_concurrency();
    return machine > 0 ? machine : 1;
}

host_thread::~host_thread() {
    // Waits until run returns, so the owner must let it finish first.
    if (started_) pthread_join(thread_, nullptr);
}

bool host_thread::start(void (*run)(void*), void* argument) noexcept {
    thread_start* const s = new (std::nothrow) thread_start{run, argument};
    if (s == nullptr) return false;
    // A new thread takes the mask of the one that starts it.
    sigset_t all;
    sigset_t saved;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &saved);
    started_ = pthread_create(&thread_, nullptr, run_thread, s) == 0;
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    // No thread took over the record, so it is freed here.
    if (!started_) delete s;
    return started_;
}

} // namespace lzwcompress::detail
