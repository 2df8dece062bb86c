#include "platform/stream.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr std::size_t INPUT_BUFFER_BYTES = 64 * 1024;
constexpr std::size_t OUTPUT_BUFFER_BYTES = 64 * 1024;

// Static, so that start-up needs no allocation besides the code tables.
unsigned char input_buffer[INPUT_BUFFER_BYTES + INPUT_SLACK_BYTES];
unsigned char output_buffer[OUTPUT_BUFFER_BYTES];
// A text-mode flush can double every byte.
unsigned char translated_output[2 * OUTPUT_BUFFER_BYTES];

// Reads raw bytes from the handle or the bound memory: the count, 0 at the end, -1 on failure.
ssize_t read_raw(stream& s, unsigned char* destination, std::size_t count) {
    if (s.handle < 0) {
        std::size_t taken = std::min(count, s.memory_source.size());
        if (taken > 0) std::memcpy(destination, s.memory_source.data(), taken);
        s.memory_source = s.memory_source.subspan(taken);
        return static_cast<ssize_t>(taken);
    }
    for (;;) {
        ssize_t got = ::read(s.handle, destination, count);
        if (got >= 0 || errno != EINTR) return got;
    }
}

bool write_raw(stream& s, const unsigned char* source, std::size_t count) {
    if (s.handle < 0) {
        if (s.memory_sink == nullptr) {
            errno = EBADF;
            return false;
        }
        s.memory_sink->insert(s.memory_sink->end(), source, source + count);
        return true;
    }
    while (count > 0) {
        ssize_t put = ::write(s.handle, source, count);
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        source += put;
        count -= static_cast<std::size_t>(put);
    }
    return true;
}

// Text input is read for carriage returns eight bytes at a time, each block without one moved
// whole, which makes the translation of text with ordinary line lengths nearly a copy.
constexpr std::size_t BLOCK = 8;
constexpr std::uint64_t EVERY_BYTE = 0x0101010101010101u;

std::uint64_t block_at(const unsigned char* bytes) {
    std::uint64_t block;
    std::memcpy(&block, bytes, BLOCK);
    return block;
}

// The top bit of each byte of the block that equals the byte, and no other bit.
std::uint64_t bytes_equal_to(std::uint64_t block, unsigned char byte) {
    constexpr std::uint64_t LOW_SEVEN = EVERY_BYTE * 0x7F;
    const std::uint64_t x = block ^ (EVERY_BYTE * byte);
    return ~(((x & LOW_SEVEN) + LOW_SEVEN) | x) & ~LOW_SEVEN;
}

bool holds_byte(std::uint64_t block, unsigned char byte) {
    return bytes_equal_to(block, byte) != 0;
}

// Where in its block the first byte that bytes_equal_to marks lies; a block holds its first
// byte in its low bits where the host is little-endian.
constexpr bool FIRST_BYTE_LOW = std::endian::native == std::endian::little;

std::size_t first_flagged_byte(std::uint64_t flags) {
    return static_cast<std::size_t>(FIRST_BYTE_LOW ? std::countr_zero(flags)
                                                   : std::countl_zero(flags)) /
           8;
}

std::uint64_t without_first_flag(std::uint64_t flags) {
    if constexpr (FIRST_BYTE_LOW) return flags & (flags - 1);
    return flags & ~(std::uint64_t{1} << (63 - std::countl_zero(flags)));
}

// Drops carriage returns and cuts the bytes at the first Ctrl-Z; returns the bytes kept.
std::size_t translate_input(stream& s, unsigned char* bytes, std::size_t count) {
    if (const void* ctrl_z = std::memchr(bytes, 0x1A, count)) {
        s.input_ended = true;
        count = static_cast<std::size_t>(static_cast<const unsigned char*>(ctrl_z) - bytes);
    }
    std::size_t kept = 0;
    std::size_t i = 0;
    // Bytes move only downwards, and a block is read before anything is written over it.
    for (; i + BLOCK <= count; i += BLOCK) {
        const std::uint64_t block = block_at(bytes + i);
        if (!holds_byte(block, 0x0D)) {
            std::memcpy(bytes + kept, &block, BLOCK);
            kept += BLOCK;
            continue;
        }
        for (std::size_t k = i; k < i + BLOCK; ++k)
            if (bytes[k] != 0x0D) bytes[kept++] = bytes[k];
    }
    for (; i < count; ++i)
        if (bytes[i] != 0x0D) bytes[kept++] = bytes[i];
    return kept;
}

// Fills the buffer with at least one byte; false at the end or on a failure.
bool fill(stream& s) {
    while (!s.input_ended && !s.read_failed) {
        ssize_t got = read_raw(s, s.buffer, s.capacity);
        if (got < 0) {
            s.read_failed = true;
            s.error_number = errno;
        } else if (got == 0) {
            s.input_ended = true;
        } else {
            std::size_t kept = static_cast<std::size_t>(got);
            if (s.mode == translation::text) kept = translate_input(s, s.buffer, kept);
            s.position = 0;
            s.limit = kept;
            if (kept > 0) return true;
        }
    }
    s.position = s.limit = 0;
    return false;
}

// Output is read for line feeds eight bytes at a time, as input is for carriage returns. Each block
// is stored whole; at each line feed in it, the eight bytes from the line feed on are stored again
// one byte further, behind a carriage return. The next block is read where this one ends whatever
// it holds, so the reads need not wait for the search. Those eight bytes reach past the block, in
// the source and in the output: the output has room, and the last sixteen bytes go one by one.
std::size_t expand_line_feeds(const unsigned char* source, std::size_t count) {
    unsigned char* const out = translated_output;
    std::size_t put = 0;
    std::size_t i = 0;
    for (; i + 2 * BLOCK <= count; i += BLOCK) {
        const std::uint64_t block = block_at(source + i);
        std::memcpy(out + put, &block, BLOCK);
        for (std::uint64_t feeds = bytes_equal_to(block, 0x0A); feeds != 0;
             feeds = without_first_flag(feeds)) {
            const std::size_t at = first_flagged_byte(feeds);
            std::memcpy(out + put + at + 1, source + i + at, BLOCK);
            out[put + at] = 0x0D;
            ++put;
        }
        put += BLOCK;
    }
    for (; i < count; ++i) {
        if (source[i] == 0x0A) out[put++] = 0x0D;
        out[put++] = source[i];
    }
    return put;
}

void reset_state(stream& s, int handle, translation mode) {
    s.handle = handle;
    s.mode = mode;
    s.input_ended = s.read_failed = s.error = false;
    s.error_number = 0;
    s.position = s.limit = 0;
    s.memory_source = {};
    s.memory_sink = nullptr;
}

void close_handle_of(stream& s) {
    if (s.handle > 2) ::close(s.handle);
    s.handle = -1;
}

bool is_output(const stream& s) {
    return &s != &standard_input;
}

std::size_t write_unbuffered(stream& s, const unsigned char* source, std::size_t count) {
    for (std::size_t done = 0; done < count;) {
        std::size_t chunk = std::min(count - done, OUTPUT_BUFFER_BYTES);
        const unsigned char* bytes = source + done;
        std::size_t length = chunk;
        if (s.mode == translation::text) {
            length = expand_line_feeds(bytes, chunk);
            bytes = translated_output;
        }
        if (s.error || !write_raw(s, bytes, length)) {
            if (!s.error) s.error_number = errno;
            s.error = true;
            return done;
        }
        done += chunk;
    }
    return count;
}

} // namespace

stream standard_input{.handle = 0, .buffer = input_buffer, .capacity = INPUT_BUFFER_BYTES};
stream standard_output{.handle = 1, .buffer = output_buffer, .capacity = OUTPUT_BUFFER_BYTES};
// Unbuffered, as on MS-DOS: every message is out before the next step.
stream standard_error{.handle = 2};

bool refill(stream& s) {
    return fill(s);
}

int refill_and_read(stream& s) {
    if (!fill(s)) return -1;
    return s.buffer[s.position++];
}

void drain_and_write(stream& s, unsigned char byte) {
    if (s.capacity == 0) {
        write_block(s, &byte, 1);
        return;
    }
    flush(s);
    s.buffer[s.position++] = byte;
}

std::size_t read_block(stream& s, unsigned char* destination, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        if (s.position == s.limit && !fill(s)) break;
        std::size_t take = std::min(count - done, s.limit - s.position);
        std::memcpy(destination + done, s.buffer + s.position, take);
        s.position += take;
        done += take;
    }
    return done;
}

std::size_t write_block(stream& s, const unsigned char* source, std::size_t count) {
    if (s.capacity == 0) return write_unbuffered(s, source, count);
    std::size_t done = 0;
    while (done < count) {
        if (s.position == s.capacity && !flush(s)) return done;
        // Whole buffers' worth go out from where they are, without a copy into the buffer.
        if (s.position == 0 && count - done >= s.capacity) {
            const std::size_t whole = (count - done) / s.capacity * s.capacity;
            if (write_unbuffered(s, source + done, whole) < whole) return done;
            done += whole;
            continue;
        }
        std::size_t take = std::min(count - done, s.capacity - s.position);
        std::memcpy(s.buffer + s.position, source + done, take);
        s.position += take;
        done += take;
    }
    return done;
}

bool flush(stream& s) {
    if (s.position == 0 || !is_output(s)) return !s.error;
    std::size_t count = s.position;
    const unsigned char* bytes = s.buffer;
    if (s.mode == translation::text) {
        count = expand_line_feeds(s.buffer, s.position);
        bytes = translated_output;
    }
    s.position = 0;
    if (!s.error && !write_raw(s, bytes, count)) {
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
    if (static_cast<std::size_t>(length) < sizeof small) {
        write_block(s, reinterpret_cast<const unsigned char*>(small),
                    static_cast<std::size_t>(length));
        return;
    }
    std::string large(static_cast<std::size_t>(length) + 1, '\0');
    va_start(arguments, format);
    std::vsnprintf(large.data(), large.size(), format, arguments);
    va_end(arguments);
    write_block(s, reinterpret_cast<const unsigned char*>(large.data()),
                static_cast<std::size_t>(length));
}

bool rebind(stream& s, const char* name, const char* mode) {
    if (is_output(s)) flush(s);
    close_handle_of(s);
    reset_state(s, -1, mode[1] == 't' ? translation::text : translation::binary);
    int flags = O_RDONLY;
    if (mode[0] == 'w') flags = O_WRONLY | O_CREAT | O_TRUNC;
    if (mode[0] == 'a') flags = O_WRONLY | O_CREAT | O_APPEND;
    int handle = ::open(name, flags | O_CLOEXEC, 0600);
    if (handle < 0) return false;
    // MS-DOS cannot open a directory as a file.
    struct stat status = {};
    if (::fstat(handle, &status) == 0 && S_ISDIR(status.st_mode)) {
        ::close(handle);
        errno = EISDIR;
        return false;
    }
    // An emptied file keeps its old bits; until it is finished it is its owner's only.
    if (mode[0] == 'w' && S_ISREG(status.st_mode)) ::fchmod(handle, 0600);
    s.handle = handle;
    return true;
}

void set_translation(stream& s, translation mode) {
    s.mode = mode;
}

bool close_stream(stream& s) {
    bool written = flush(s);
    bool closed = true;
    if (s.handle > 2 && ::close(s.handle) != 0) {
        closed = false;
        s.error_number = errno;
    }
    s.handle = -1;
    return written && closed;
}

void abandon_stream(stream& s) {
    s.position = 0;
    close_handle_of(s);
}

void abandon_handle_in_handler(stream& s) {
    if (s.handle > 2) ::close(s.handle);
}

void bind_input_to_memory(stream& s, std::span<const unsigned char> bytes, translation mode) {
    close_handle_of(s);
    reset_state(s, -1, mode);
    s.memory_source = bytes;
}

void bind_output_to_memory(stream& s, std::vector<unsigned char>& sink, translation mode) {
    close_handle_of(s);
    reset_state(s, -1, mode);
    s.memory_sink = &sink;
}

} // namespace platform
