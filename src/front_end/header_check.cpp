#include "front_end/header_check.hpp"

#include <algorithm>

#include <lzwcompress.hpp>

#include "front_end/build_settings.hpp"
#include "front_end/run_settings.hpp"
#include "platform/file_system.hpp"
#include "platform/stream.hpp"

namespace front_end {

bool read_stream_header(const char* input_name) {
    constexpr std::size_t HEADER_BYTES = 3;
    auto& input = platform::standard_input;
    while (platform::bytes_in_hand(input).size() < HEADER_BYTES && platform::refill(input)) {
    }
    // The bytes in hand are not all the input has then: no verdict on the header can be given.
    if (platform::read_failed(input)) {
        platform::report_stream_error(input_name, input);
        run_settings.exit_status = 1;
        return false;
    }
    const auto in_hand = platform::bytes_in_hand(input);
    // Fewer bytes than a header are all the input has: its end reads as -1 there.
    const lzwcompress::header_info h = lzwcompress::read_header(
        BUILD_VARIANT, in_hand.first(std::min(HEADER_BYTES, in_hand.size())), true);
    if (h.status == lzwcompress::status::not_compressed) {
        platform::print(platform::standard_error, "%s: not in compressed format\n", input_name);
        return false;
    }
    run_settings.block_mode = h.block_mode ? 0x80 : 0;
    run_settings.max_bits = static_cast<std::int16_t>(h.max_bits);
    if (h.status == lzwcompress::status::too_wide) {
        platform::print(platform::standard_error,
                        "%s: compressed with %d bits, can only handle %d bits\n", input_name,
                        run_settings.max_bits, BUILD_BITS);
        return false;
    }
    return true;
}

} // namespace front_end
