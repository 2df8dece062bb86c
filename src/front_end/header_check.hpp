// Checking the header of a compressed input before anything is written for it.
#pragma once

#include <lzwcompress.hpp>

namespace front_end {

enum class header_verdict : std::uint8_t {
    usable,
    unreadable, // reading the input failed before the header was whole
    not_compressed,
    too_wide, // codes wider than the build restores
};

// Looks at the header bytes on standard input, which stay there for the decoder, and says what
// they are; a header that is no use is reported with the input's name.
header_verdict check_stream_header(const char* input_name, lzwcompress::variant v);

} // namespace front_end
