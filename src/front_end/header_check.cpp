#include "front_end/header_check.hpp"

#include <algorithm>

#include "platform/file_system.hpp"
#include "platform/stream.hpp"

namespace front_end {

header_verdict check_stream_header(const char* input_name, lzwcompress::variant v) {
    constexpr std::size_t HEADER_BYTES = 3;
    auto& input = platform::standard_input;
    while (platform::bytes_in_hand(input).size() < HEADER_BYTES && platform::refill(input)) {
    }
    // The bytes in hand are not all the input has then: no verdict on the header can be given.
    if (platform::read_failed(input)) {
        platform::report_stream_error(input_name, input);
        return header_verdict::unreadable;
    }
    const auto in_hand = platform::bytes_in_hand(input);
    // Fewer bytes than a header are all the input has: its end reads as -1 there.
    const lzwcompress::header_info h =
        lzwcompress::read_header(v, in_hand.first(std::min(HEADER_BYTES, in_hand.size())), true);
    switch (h.status) {
    case lzwcompress::status::not_compressed:
        platform::print(platform::standard_error, "%s: not in compressed format\n", input_name);
        return header_verdict::not_compressed;
    case lzwcompress::status::too_wide:
        platform::print(platform::standard_error,
                        "%s: compressed with %d bits, can only handle %d bits\n", input_name,
                        h.max_bits, lzwcompress::widest_codes(v));
        return header_verdict::too_wide;
    default: return header_verdict::usable;
    }
}

} // namespace front_end
