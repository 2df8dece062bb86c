#include "fuzz_support.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "front_end/run_settings.hpp"
#include "lzw/build_config.hpp"
#include "lzw/engine_state.hpp"
#include "lzw/stream_format.hpp"
#include "lzw/tables.hpp"
#include "platform/stream.hpp"

namespace fuzz {
namespace {

std::vector<unsigned char> messages;

} // namespace

void start_process() {
    static bool started = false;
    if (started) return;
    started = true;
    lzw::setup_tables();
    platform::bind_output_to_memory(platform::standard_error, messages,
                                    platform::translation::binary);
}

void bind_input(std::span<const std::uint8_t> bytes) {
    static const std::uint8_t no_byte = 0;
    if (bytes.empty()) bytes = {&no_byte, 0};
    platform::bind_input_to_memory(platform::standard_input, bytes, platform::translation::binary);
}

void reset_run_settings() {
    auto& s = front_end::run_settings;
    s = front_end::run_settings_record{};
    s.text_factor = 1;
    s.to_stdout = 1;
    s.quiet_mode = 1;
}

void clear_messages() {
    messages.clear();
}

void check_engine_state(const char* where) {
    const auto& e = lzw::engine_state;
    const auto& s = front_end::run_settings;
    if (e.code_bits < lzw::MIN_CODE_BITS || e.code_bits > lzw::BUILD_BITS ||
        static_cast<std::size_t>(e.code_bits) > lzw::GROUP_BUFFER_BYTES)
        fail("%s: code_bits %d outside 9..%d", where, e.code_bits, lzw::BUILD_BITS);
    const int group_bits = 8 * static_cast<int>(lzw::GROUP_BUFFER_BYTES);
    if (e.buffer_bits < 0 || e.buffer_bits > group_bits)
        fail("%s: buffer_bits %d outside the group buffer", where, e.buffer_bits);
    if (e.read_offset < 0 || e.read_offset > group_bits || e.read_limit > group_bits)
        fail("%s: read_offset %d / read_limit %d outside the group buffer", where, e.read_offset,
             e.read_limit);
    const std::int32_t top = std::max<std::int32_t>(s.max_code_limit, lzw::FIRST_FREE_CODE);
    if (e.next_code < lzw::CLEAR_CODE || e.next_code > top)
        fail("%s: next_code %d outside 256..%d", where, static_cast<int>(e.next_code),
             static_cast<int>(top));
}

void fail(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::fputs("FUZZ CHECK FAILED: ", stderr);
    std::vfprintf(stderr, format, arguments);
    std::fputc('\n', stderr);
    va_end(arguments);
    std::abort();
}

std::size_t split_segments(std::span<const std::uint8_t> data,
                           std::span<const std::uint8_t>* segments, std::size_t max_segments) {
    std::size_t count = 0;
    while (count + 1 < max_segments && data.size() >= sizeof SEGMENT_SEPARATOR) {
        // memmem, so that libFuzzer sees the separator it is compared with.
        const void* at =
            memmem(data.data(), data.size(), SEGMENT_SEPARATOR, sizeof SEGMENT_SEPARATOR);
        if (at == nullptr) break;
        const auto length =
            static_cast<std::size_t>(static_cast<const std::uint8_t*>(at) - data.data());
        segments[count++] = data.first(length);
        data = data.subspan(length + sizeof SEGMENT_SEPARATOR);
    }
    segments[count++] = data;
    return count;
}

} // namespace fuzz
