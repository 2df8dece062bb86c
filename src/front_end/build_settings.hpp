// The build settings (BITS, XENIX_16, MSDOS, TURBOC) turned into the program's constants and its
// codec variant. This is the only place that looks at them; everything else uses the names below.
#pragma once

#include <lzwcompress.hpp>

#ifndef BITS
#define BITS 16
#endif

namespace front_end {

inline constexpr int BUILD_BITS = BITS;
static_assert(BUILD_BITS == 16 || BUILD_BITS == 12, "the codec has 16-bit and 12-bit codes");
inline constexpr lzwcompress::variant BUILD_VARIANT =
    BUILD_BITS == 16 ? lzwcompress::variant::codes_16 : lzwcompress::variant::codes_12;
static_assert(lzwcompress::widest_codes(BUILD_VARIANT) == BUILD_BITS);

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
// The large-table build obtains its tables before it looks at its command line.
static_assert(!HAS_XENIX_16 || BUILD_BITS == 16, "XENIX_16 is the 16-bit table layout");

// The narrowest codes a stream starts with; a smaller -b is raised to it.
inline constexpr int MIN_CODE_BITS = 9;

} // namespace front_end
