#include "platform/process.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/stream.hpp"

namespace platform {

bool open_closed_standard_handles() {
    constexpr int STANDARD_HANDLES = 3;
    // The handles below this one are open, so an open that succeeds returns this very one.
    for (int handle = 0; handle < STANDARD_HANDLES; ++handle) {
        if (::fcntl(handle, F_GETFD) != -1 || errno != EBADF) continue;
        if (::open("/dev/null", handle == 0 ? O_RDONLY : O_WRONLY) != handle) return false;
    }
    return true;
}

void end_process(int status) {
    flush(standard_output);
    flush(standard_error);
    ::_exit(status);
}

void end_process_now(int status) {
    ::_exit(status);
}

} // namespace platform
