#include "platform/process.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/stream.hpp"

namespace platform {

bool open_closed_standard_handles() {
    stream* const standard_streams[] = {&standard_input, &standard_output, &standard_error};
    for (stream* s : standard_streams) {
        if (::fcntl(s->handle, F_GETFD) != -1 || errno != EBADF) continue;
        // The handles below this one are open, so an open that succeeds returns this very one.
        if (::open("/dev/null", s == &standard_input ? O_RDONLY : O_WRONLY) != s->handle)
            return false;
        // The null device only holds the number: what is read from it or written to it would
        // pass for data the user gave or received.
        fail_as_closed(*s);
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
