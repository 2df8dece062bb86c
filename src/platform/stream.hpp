// Buffered byte streams with the MS-DOS translation modes, standing in for the run-time
// library's standard input, output and error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace platform {

// Text mode drops carriage returns and ends at Ctrl-Z when reading, and writes each line feed
// as carriage return plus line feed. Binary mode passes bytes unchanged.
enum class translation : std::uint8_t { binary, text };

// Bytes past the capacity of standard input's buffer that may be read but are never filled: a
// reader can look at the byte after the last without a test.
inline constexpr std::size_t INPUT_SLACK_BYTES = 1;

struct stream {
    int handle = -1;
    translation mode = translation::binary;
    bool input_ended = false; // end of file or a text-mode Ctrl-Z: no more bytes
    bool read_failed = false; // a read from the handle failed
    bool error = false;       // a write failed; stays set until the stream is re-bound
    int error_number = 0;     // the host's cause of the last failed read or write
    unsigned char* buffer = nullptr;
    std::size_t capacity = 0;
    std::size_t position = 0; // input: next byte to hand out; output: bytes pending
    std::size_t limit = 0;    // input: end of the bytes in the buffer
    // Set when the stream is bound to memory instead of a handle.
    std::span<const unsigned char> memory_source{};
    std::vector<unsigned char>* memory_sink = nullptr;
};

extern stream standard_input;
extern stream standard_output;
extern stream standard_error;

// Makes at least one byte of input available in the buffer; false at the end of the input or
// after a read failure.
bool refill(stream& s);
int refill_and_read(stream& s);
void drain_and_write(stream& s, unsigned char byte);

// One byte, 0 to 255, or -1 at the end of the input and after a read failure alike.
inline int read_byte(stream& s) {
    if (s.position < s.limit) return s.buffer[s.position++];
    return refill_and_read(s);
}

inline void write_byte(stream& s, unsigned char byte) {
    if (s.position < s.capacity) {
        s.buffer[s.position++] = byte;
        return;
    }
    drain_and_write(s, byte);
}

// Up to count bytes; fewer only at the end of the input or on a read failure.
std::size_t read_block(stream& s, unsigned char* destination, std::size_t count);
// The same as read_block, without a call while the buffer holds the bytes.
inline std::size_t read_bytes(stream& s, unsigned char* destination, std::size_t count) {
    if (count > s.limit - s.position) return read_block(s, destination, count);
    std::memcpy(destination, s.buffer + s.position, count);
    s.position += count;
    return count;
}
// The number of bytes taken; fewer than count when a write failed.
std::size_t write_block(stream& s, const unsigned char* source, std::size_t count);
// The same as write_block, without a call while the buffer has room.
inline std::size_t write_bytes(stream& s, const unsigned char* source, std::size_t count) {
    if (count > s.capacity - s.position) return write_block(s, source, count);
    std::memcpy(s.buffer + s.position, source, count);
    s.position += count;
    return count;
}
// The same as write_bytes for a count of at most `most`, from a source that holds `most` bytes:
// while the buffer has room for them all, a move of a fixed size is quicker than one of count.
template <std::size_t most>
inline std::size_t write_short(stream& s, const unsigned char* source, std::size_t count) {
    if (most > s.capacity - s.position) return write_block(s, source, count);
    std::memcpy(s.buffer + s.position, source, most);
    s.position += count;
    return count;
}
// Writes what is pending. False, with the error flag set, when that fails.
bool flush(stream& s);
[[gnu::format(printf, 2, 3)]] void print(stream& s, const char* format, ...);

// Re-binds a standard stream to a named file: "rb", "rt", "wb", "wt" or "at". What the stream
// was bound to is closed first. A file created here is readable by its owner only.
// False on failure, with the cause left for report_error.
bool rebind(stream& s, const char* name, const char* mode);
void set_translation(stream& s, translation mode);
// Flushes and closes; false when the flush or the close failed.
bool close_stream(stream& s);
// Closes without writing what is still buffered.
void abandon_stream(stream& s);
// The same, safe to call from a signal handler.
void abandon_handle_in_handler(stream& s);

// Binds a stream to memory, for tests of the engines.
void bind_input_to_memory(stream& s, std::span<const unsigned char> bytes, translation mode);
void bind_output_to_memory(stream& s, std::vector<unsigned char>& sink, translation mode);

} // namespace platform
