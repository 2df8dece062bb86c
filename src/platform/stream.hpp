// Buffered byte streams, standing in for the run-time library's standard input, output and
// error. Bytes pass unchanged; DOS text is translated by whoever reads or writes them.
#pragma once

#include <cstddef>
#include <span>
#include <sys/types.h>

namespace platform {

// A read or a write on a handle as a blocking handle gives it, whatever the handle was left
// as: retried when a signal cut it short and, on a handle that whoever started the program
// left non-blocking, once the handle is ready, rather than failing with "try again". Negative
// on failure, with errno set.
ssize_t read_handle(int handle, void* destination, std::size_t count);
ssize_t write_handle(int handle, const void* source, std::size_t count);

struct stream {
    int handle = -1;
    bool input_ended = false; // end of file: no more bytes
    bool read_failed = false; // a read from the handle failed
    bool error = false;       // a write failed; stays set until the stream is re-bound
    int error_number = 0;     // the host's cause of the last failed read or write
    unsigned char* buffer = nullptr;
    std::size_t capacity = 0;
    std::size_t position = 0; // input: next byte to hand out; output: bytes pending
    std::size_t limit = 0;    // input: end of the bytes in the buffer
};

extern stream standard_input;
extern stream standard_output;
extern stream standard_error;

// Reads more input behind the bytes still in hand, which move to the front of the buffer first.
// False, with nothing added, at the end of the input or after a read failure.
bool refill(stream& s);

// The input bytes in hand.
inline std::span<unsigned char> bytes_in_hand(stream& s) {
    return {s.buffer + s.position, s.limit - s.position};
}
inline void take(stream& s, std::size_t count) {
    s.position += count;
}
// Keeps the first count bytes in hand and drops the rest, as a translation in place leaves
// fewer bytes than it was given.
inline void keep_in_hand(stream& s, std::size_t count) {
    s.limit = s.position + count;
}
// Whether the last refill failed on a read error, which is never the end of the input.
inline bool read_failed(const stream& s) {
    return s.read_failed;
}

// The room left in an output buffer, and the bytes put there.
inline std::span<unsigned char> room(stream& s) {
    return {s.buffer + s.position, s.capacity - s.position};
}
inline void put(stream& s, std::size_t count) {
    s.position += count;
}

// The number of bytes taken; fewer than count when a write failed.
std::size_t write_block(stream& s, const unsigned char* source, std::size_t count);
// The same without a copy into the buffer: what is pending goes first, then the bytes from where
// they lie.
std::size_t write_through(stream& s, const unsigned char* source, std::size_t count);
// Writes what is pending. False, with the error flag set, when that fails.
bool flush(stream& s);
[[gnu::format(printf, 2, 3)]] void print(stream& s, const char* format, ...);

// Re-binds a standard stream to a named file: "rb" to read it, "wb" to write it anew, "ab" to
// append. What the stream was bound to is closed first. A file created here is readable by its
// owner only. False on failure, with the cause left for report_error.
bool rebind(stream& s, const char* name, const char* mode);
// Binds a standard stream to a handle that is open already, closing what it was bound to.
void bind_handle(stream& s, int handle);
// The stream's handle stands in for one that was closed: until the stream is bound anew, its
// reads and writes fail as they would have there, with the host's "bad handle" cause.
void fail_as_closed(stream& s);
// Flushes and closes; false when the flush or the close failed.
bool close_stream(stream& s);
// Closes without writing what is still buffered.
void abandon_stream(stream& s);
// The same, safe to call from a signal handler.
void abandon_handle_in_handler(stream& s);

} // namespace platform
