#include "front_end/header_check.hpp"

#include "front_end/run_settings.hpp"
#include "lzw/stream_format.hpp"
#include "platform/stream.hpp"

namespace front_end {

bool read_stream_header(const char* input_name) {
    using platform::read_byte;
    auto& input = platform::standard_input;
    if (read_byte(input) != lzw::HEADER_MAGIC[0] || read_byte(input) != lzw::HEADER_MAGIC[1]) {
        platform::print(platform::standard_error, "%s: not in compressed format\n", input_name);
        return false;
    }
    // The end of the input reads as -1 here: block mode and 31 bits, which is refused.
    const int flags = read_byte(input);
    run_settings.block_mode = static_cast<std::uint16_t>(flags & lzw::BLOCK_MODE_FLAG);
    run_settings.max_bits = static_cast<std::int16_t>(flags & lzw::BITS_FIELD_MASK);
    if (run_settings.max_bits > lzw::BUILD_BITS) {
        platform::print(platform::standard_error,
                        "%s: compressed with %d bits, can only handle %d bits\n", input_name,
                        run_settings.max_bits, lzw::BUILD_BITS);
        return false;
    }
    run_settings.max_code_limit =
        static_cast<lzw::lzw_code>(lzw::lzw_code{1} << run_settings.max_bits);
    return true;
}

} // namespace front_end
