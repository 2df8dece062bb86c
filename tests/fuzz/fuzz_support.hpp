// What the fuzz targets share: the one-time set-up of the process, fresh settings for each
// stream, and the checks that end a run with abort() so that libFuzzer records the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace fuzz {

// Once per process: the code tables, and standard error bound to memory so that messages of
// the engine and the header check do not flood the fuzzer's output.
void start_process();

// Binds standard input to the bytes, in binary mode. An empty input is given a non-null
// pointer: the memory reader passes the pointer to memcpy even for a count of 0.
void bind_input(std::span<const std::uint8_t> bytes);

// The settings of a filter run in image mode, quiet, with the build's largest codes.
void reset_run_settings();

// Drops what was printed on standard error so far.
void clear_messages();

// Code width, group offsets and the next free code after a stream, ended normally or not.
void check_engine_state(const char* where);

// Prints the message on the process's standard error and aborts.
[[noreturn, gnu::format(printf, 1, 2)]] void fail(const char* format, ...);

// The input cut at a separator into at most max_segments segments (the separator is dropped).
inline constexpr unsigned char SEGMENT_SEPARATOR[4] = {'#', 'L', 'Z', '#'};
std::size_t split_segments(std::span<const std::uint8_t> data,
                           std::span<const std::uint8_t>* segments, std::size_t max_segments);

} // namespace fuzz
