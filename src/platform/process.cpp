#include "platform/process.hpp"

#include <unistd.h>

#include "platform/stream.hpp"

namespace platform {

void end_process(int status) {
    flush(standard_output);
    flush(standard_error);
    ::_exit(status);
}

void end_process_now(int status) {
    ::_exit(status);
}

} // namespace platform
