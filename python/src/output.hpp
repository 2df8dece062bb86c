// The codec's output, written straight into the bytes object that the caller gets, which grows
// as needed; and the loop that runs an encoder or a decoder into it with the interpreter lock
// given up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

#include "coding.hpp"
#include "py_support.hpp"

namespace lzwpy {

inline constexpr std::size_t NO_LIMIT = std::numeric_limits<std::size_t>::max();

class bytes_output {
  public:
    // At most limit bytes, in room that starts at first_room bytes and doubles.
    bytes_output(std::size_t first_room, std::size_t limit) noexcept;

    std::span<std::uint8_t> room() noexcept;
    void commit(std::size_t count) noexcept { used_ += count; }
    bool at_limit() const noexcept { return used_ >= limit_; }
    // More room, with the interpreter lock held; false with MemoryError set.
    bool grow() noexcept;
    // The bytes given so far, as a new reference; nullptr with an exception set.
    PyObject* finish() noexcept;

  private:
    reference bytes_;
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;
    std::size_t next_room_;
    std::size_t limit_;
};

// Runs step(in, room) until it needs input, has ended, has failed, or the output is at its
// limit; in is advanced past what was taken. The status of the last step, or out_of_memory
// with MemoryError set when the output could not grow.
template <typename step_call>
status pump(std::span<const std::uint8_t>& in, bytes_output& out, step_call step) noexcept {
    for (;;) {
        if (out.room().empty()) {
            if (out.at_limit()) return status::need_output;
            if (!out.grow()) return status::out_of_memory;
        }
        progress p;
        {
            const gil_released working;
            p = step(in, out.room());
        }
        in = in.subspan(p.taken);
        out.commit(p.given);
        if (p.status != status::need_output) return p.status;
    }
}

} // namespace lzwpy
