/*
 * Moves bytes between handles and the fixed buffers of the standard streams. For input, the bytes
 * from position to limit are unread, and refill adds more behind them; for output, position counts
 * the bytes waiting for flush. Raw reads and writes go through read_handle and write_handle, which
 * repeat interrupted calls and wait for handles that are not ready. A failure stays in the stream
 * with its error number until rebind or bind_handle resets the state.
 */
#include "platform/stream.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr std::size_t INPUT_BUFFER_BYTES = 64 * 1024;
constexpr std::size_t OUTPUT_BUFFER_BYTES = 64 * 1024;

// Static, so that start-up needs no allocation besides the codec's tables.
unsigned char input_buffer[INPUT_BUFFER_BYTES];
unsigned char output_buffer[OUTPUT_BUFFER_BYTES];

// Whether the call failed only because the handle was not ready, and is ready now.
bool ready_after_waiting(int handle, short events) {
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    pollfd p{handle, events, 0};
    // The timeout of -1 waits without limit. An error or hang-up on the handle ends the wait too,
    // and the repeated read or write then reports it.
    while (::poll(&p, 1, -1) < 0)
        if (errno != EINTR) return false;
    return true;
}

bool write_raw(stream& s, const unsigned char* source, std::size_t count) {
    // A write may take fewer bytes than asked: if 4 of 10 go out, the next round offers the other
    // 6.
    while (count > 0) {
        const ssize_t put = write_handle(s.handle, source, count);
        if (put < 0) return false;
        source += put;
        count -= static_cast<std::size_t>(put);
    }
    return true;
}

void reset_state(stream& s, int handle) {
    s.handle = handle;
    s.input_ended = s.read_failed = s.error = false;
    s.error_number = 0;
    s.position = s.limit = 0;
}

void close_handle_of(stream& s) {
    // Handles 0 to 2 stay open, since a later open would otherwise be given their numbers.
    if (s.handle > 2) ::close(s.handle);
    s.handle = -1;
}

bool is_output(const stream& s) {
    // For standard_input, position is a reading place, so flush must not take it for a count of
    // bytes to write.
    return &s != &standard_input;
}

std::size_t write_unbuffered(stream& s, const unsigned char* source, std::size_t count) {
    // After a failure nothing more is written, and error_number keeps the first cause.
    if (s.error) return 0;
    if (!write_raw(s, source, count)) {
        s.error_number = errno;
        s.error = true;
        // The result is all or nothing: 0 even if some bytes went out before the failure.
        return 0;
    }
    return count;
}

} // namespace

ssize_t read_handle(int handle, void* destination, std::size_t count) {
    for (;;) {
        const ssize_t got = ::read(handle, destination, count);
        if (got >= 0 || (errno != EINTR && !ready_after_waiting(handle, POLLIN))) return got;
    }
}

ssize_t write_handle(int handle, const void* source, std::size_t count) {
    for (;;) {
        const ssize_t put = ::write(handle, source, count);
        if (put >= 0 || (errno != EINTR && !ready_after_waiting(handle, POLLOUT))) return put;
    }
}

stream standard_input{.handle = 0, .buffer = input_buffer, .capacity = INPUT_BUFFER_BYTES};
stream standard_output{.handle = 1, .buffer = output_buffer, .capacity = OUTPUT_BUFFER_BYTES};
// Unbuffered, as on MS-DOS: every message is out before the next step.
stream standard_error{.handle = 2};

bool refill(stream& s) {
    if (s.position > 0) {
        // Unread bytes slide to the front to make room. With position 6 and limit 10, bytes 6 to 9
        // move to 0 to 3 and limit becomes 4; the ranges may overlap, hence memmove.
        std::memmove(s.buffer, s.buffer + s.position, s.limit - s.position);
        s.limit -= s.position;
        s.position = 0;
    }
    // One read that brings bytes is enough. The result is false at the end of input, after a
    // failure, or when unread bytes already fill the buffer.
    while (!s.input_ended && !s.read_failed && s.limit < s.capacity) {
        const ssize_t got = read_handle(s.handle, s.buffer + s.limit, s.capacity - s.limit);
        if (got < 0) {
            s.read_failed = true;
            s.error_number = errno;
        } else if (got == 0) {
            s.input_ended = true;
        } else {
            s.limit += static_cast<std::size_t>(got);
            return true;
        }
    }
    return false;
}

std::size_t write_block(stream& s, const unsigned char* source, std::size_t count) {
    if (s.capacity == 0) return write_unbuffered(s, source, count);
    std::size_t done = 0;
    while (done < count) {
        if (s.position == s.capacity && !flush(s)) return done;
        // Whole buffers' worth go out from where they are, without a copy into the buffer.
        if (s.position == 0 && count - done >= s.capacity) {
            // Only an empty buffer may be bypassed, or these bytes would overtake those waiting.
            // With a capacity of 65536, a count of 150000 sends 131072 directly and leaves 18928
            // for the buffer.
            const std::size_t whole = (count - done) / s.capacity * s.capacity;
            if (write_unbuffered(s, source + done, whole) < whole) return done;
            done += whole;
            continue;
        }
        const std::size_t take = std::min(count - done, s.capacity - s.position);
        std::memcpy(s.buffer + s.position, source + done, take);
        s.position += take;
        done += take;
    }
    return done;
}

std::size_t write_through(stream& s, const unsigned char* source, std::size_t count) {
    // Waiting bytes go first, so that the output keeps its order.
    if (!flush(s)) return 0;
    return write_unbuffered(s, source, count);
}

bool flush(stream& s) {
    if (s.position == 0 || !is_output(s)) return !s.error;
    const std::size_t count = s.position;
    // Cleared before the write, so bytes that fail to go out are dropped and not offered again.
    s.position = 0;
    if (!s.error && !write_raw(s, s.buffer, count)) {
        s.error = true;
        s.error_number = errno;
    }
    return !s.error;
}

void print(stream& s, const char* format, ...) {
    char small[256];
    std::va_list arguments;
    va_start(arguments, format);
    int length = std::vsnprintf(small, sizeof small, format, arguments);
    va_end(arguments);
    if (length < 0) return;
    // The length leaves out the closing zero: 255 characters still fit in small, 256 do not.
    if (static_cast<std::size_t>(length) < sizeof small) {
        write_block(s, reinterpret_cast<const unsigned char*>(small),
                    static_cast<std::size_t>(length));
        return;
    }
    std::string large(static_cast<std::size_t>(length) + 1, '\0');
    // The first vsnprintf used up the argument list, so it is started afresh.
    va_start(arguments, format);
    std::vsnprintf(large.data(), large.size(), format, arguments);
    va_end(arguments);
    write_block(s, reinterpret_cast<const unsigned char*>(large.data()),
                static_cast<std::size_t>(length));
}

bool rebind(stream& s, const char* name, const char* mode) {
    if (is_output(s)) flush(s);
    close_handle_of(s);
    // If the open below fails, the stream stays without a handle.
    reset_state(s, -1);
    int flags = O_RDONLY;
    if (mode[0] == 'w') flags = O_WRONLY | O_CREAT | O_TRUNC;
    if (mode[0] == 'a') flags = O_WRONLY | O_CREAT | O_APPEND;
    int handle = ::open(name, flags | O_CLOEXEC, 0600);
    if (handle < 0) return false;
    // MS-DOS cannot open a directory as a file.
    struct stat status = {};
    if (::fstat(handle, &status) == 0 && S_ISDIR(status.st_mode)) {
        ::close(handle);
        // Set after the close, which may change errno itself.
        errno = EISDIR;
        return false;
    }
    // An emptied file keeps its old bits; until it is finished it is its owner's only.
    if (mode[0] == 'w' && S_ISREG(status.st_mode)) ::fchmod(handle, 0600);
    s.handle = handle;
    return true;
}

void bind_handle(stream& s, int handle) {
    if (is_output(s)) flush(s);
    close_handle_of(s);
    // The stream now owns the handle, and closes it later if it is above 2.
    reset_state(s, handle);
}

void fail_as_closed(stream& s) {
    if (is_output(s))
        s.error = true;
    else
        s.read_failed = true;
    s.error_number = EBADF;
}

bool close_stream(stream& s) {
    bool written = flush(s);
    bool closed = true;
    // The handle is closed even when the flush failed; close can itself report a write error that
    // the host had put off.
    if (s.handle > 2 && ::close(s.handle) != 0) {
        closed = false;
        s.error_number = errno;
    }
    s.handle = -1;
    return written && closed;
}

void abandon_stream(stream& s) {
    // The waiting bytes are discarded, not written.
    s.position = 0;
    close_handle_of(s);
}

void abandon_handle_in_handler(stream& s) {
    // A signal handler may call close. The buffer is left alone, as the interrupted code may be in
    // the midst of changing it.
    if (s.handle > 2) ::close(s.handle);
}

} // namespace platform
