/*
 * Counts the processors open to this process and looks up environment variables.
 */
#include "platform/environment.hpp"

#include <cstdlib>
#include <sched.h>
#include <unistd.h>

namespace platform {

unsigned processors_available() {
#ifdef __linux__
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
#endif
    // Also reached when the affinity call fails, as it does where the kernel's mask is larger than
    // cpu_set_t.
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
}

const char* environment_value(const char* name) {
    return std::getenv(name);
}

} // namespace platform
