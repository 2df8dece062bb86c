// What tells the two programs apart: the codec variant they are built for and the build options
// that -V names. Each program's main hands it to the front end, which is the same code in both.
#pragma once

#include <array>
#include <string_view>

#include <lzwcompress.hpp>

namespace front_end {

struct build_description {
    lzwcompress::variant variant = lzwcompress::variant::codes_16;
    // The build options as -V names them, in the order it prints them; an empty name is none.
    std::array<std::string_view, 3> option_names{};

    constexpr int widest_codes() const { return lzwcompress::widest_codes(variant); }
};

// The narrowest codes a stream starts with; a smaller -b is raised to it.
inline constexpr int MIN_CODE_BITS = 9;

} // namespace front_end
