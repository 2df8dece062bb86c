// The build settings (BITS, XENIX_16, MSDOS, TURBOC) turned into the description of this
// program's build. Only main.cpp includes it: below main, the front end knows its build only
// from the value it is handed.
#pragma once

#include "front_end/build.hpp"

#ifndef BITS
#define BITS 16
#endif

namespace front_end {

#ifdef XENIX_16
inline constexpr bool HAS_XENIX_16 = true;
#else
inline constexpr bool HAS_XENIX_16 = false;
#endif
#ifdef MSDOS
inline constexpr bool HAS_MSDOS = true;
#else
inline constexpr bool HAS_MSDOS = false;
#endif
#ifdef TURBOC
inline constexpr bool HAS_TURBOC = true;
#else
inline constexpr bool HAS_TURBOC = false;
#endif

static_assert(BITS == 16 || BITS == 12, "the codec has 16-bit and 12-bit codes");
// The large-table build obtains its tables before it looks at its command line.
static_assert(!HAS_XENIX_16 || BITS == 16, "XENIX_16 is the 16-bit table layout");

inline constexpr build_description THIS_BUILD{
    .variant = BITS == 16 ? lzwcompress::variant::codes_16 : lzwcompress::variant::codes_12,
    .option_names = {HAS_TURBOC ? "TURBOC" : "", HAS_MSDOS ? "MSDOS" : "",
                     HAS_XENIX_16 ? "XENIX_16" : ""},
};
static_assert(THIS_BUILD.widest_codes() == BITS);

} // namespace front_end
