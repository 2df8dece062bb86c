// The library's own way into its objects, for its tests; never installed.
#pragma once

#include "lzwcompress.hpp"

namespace lzwcompress::detail {

struct internal_access {
    // Begins a stream as encoder::start does, but the encoder finds every string through the
    // stream's own hash table, without its faster index. Slower; the stream is the same, which
    // is what the tests hold the index to.
    static status start_hash_table_only(encoder& e, const encoder_settings& s) noexcept;
};

} // namespace lzwcompress::detail
