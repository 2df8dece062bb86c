// Where a stream's table generations end, found without restoring it.
//
// In block mode every width change falls on a group boundary, so the codes of a generation lie
// at widths fixed by their count since its clear code: 32 groups of 9 bits, 64 of 10, and so
// on up to the widest codes. A clear code closes its group, whose rest is filler, and the next
// generation begins at the group boundary after it, 9 bits wide. The scanner reads each group's
// codes at its width and looks for a clear code among them, the first code of a generation
// aside, as the decoder's reader does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "code_packing.hpp"
#include "stream_format.hpp"

namespace lzwcompress::detail {

class generation_scanner {
  public:
    // Begins at the group boundary after a clear code, of a block-mode stream whose widest codes
    // are max_bits (9 to 16).
    void start(int max_bits);
    // Reads on through bytes that follow those read before. Returns how many of them it read:
    // all of them, or those up to the group boundary after a clear code, where it has begun the
    // next generation and sets ended. A group cut at the end of `bytes` is read on with the
    // next call's bytes.
    std::size_t scan(std::span<const std::uint8_t> bytes, bool& ended);

  private:
    void begin_generation();
    void widen_if_due();
    // After a group without a clear code.
    void count_group();
    bool group_has_clear(const std::uint8_t* group) const;
    // Whole groups from `at`, at most `groups` of them, up to the first that holds a clear code.
    std::size_t scan_groups(const std::uint8_t* at, std::size_t groups, bool& ended);

    // The width schedule, kept as the decoder's reader keeps it.
    struct code_widths {
        int max_bits = 16;
        lzw_code max_code_limit = 1 << 16;
        int code_bits = MIN_CODE_BITS;
        lzw_code code_limit = MIN_CODE_LIMIT;
    };
    code_widths w_;
    lzw_code next_code_ = CLEAR_CODE;
    // The next code is its generation's first, which is never taken for a clear code.
    bool first_code_ = true;
    std::uint8_t partial_[MAX_GROUP_BYTES] = {};
    int partial_bytes_ = 0;
};

} // namespace lzwcompress::detail
