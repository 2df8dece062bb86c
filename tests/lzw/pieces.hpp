// Running an encoder or a decoder on input and output cut into pieces, as a caller that takes
// its input and gives its room piece by piece does. Through the public interface alone.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <lzwcompress.hpp>

namespace codec_test {

// Piece sizes taken by turns, over and over. Sizes of 0 are empty pieces.
struct cut_pattern {
    std::vector<std::size_t> sizes;
};

class cutter {
  public:
    explicit cutter(const cut_pattern& p) : sizes_(p.sizes) {}
    std::size_t next() { return sizes_[turn_++ % sizes_.size()]; }

  private:
    const std::vector<std::size_t>& sizes_;
    std::size_t turn_ = 0;
};

// How a run in pieces went. A fault of the calls (a status that does not fit what was taken
// and given, or no end to the calls) is described in `fault`, which stays empty otherwise.
struct piece_run {
    lzwcompress::status status = lzwcompress::status::ok;
    std::vector<std::uint8_t> out;
    std::string fault;
};

// Gives the input in pieces, and room for the output in pieces, to step(in, out, input_ends),
// which is the encoder's compress or the decoder's decompress; a piece of room is filled before
// the next is given. With end_apart, the last piece of input is given without saying that it is
// the last, and the end is said with an empty piece after it.
template <typename step_call>
piece_run run_in_pieces(step_call step, std::span<const std::uint8_t> input,
                        const cut_pattern& in_cuts, const cut_pattern& out_cuts,
                        bool end_apart = false) {
    piece_run r;
    cutter in_sizes(in_cuts);
    cutter out_sizes(out_cuts);
    std::size_t in_at = 0;
    std::size_t in_end = std::min(input.size(), in_sizes.next());
    std::vector<std::uint8_t> room(out_sizes.next());
    std::size_t used = 0;
    // Each call takes or gives something, or asks for the next piece; with patterns of a few
    // empty pieces between others, that bounds the calls by a few for each byte.
    for (std::size_t calls = 0; calls <= 8 * (input.size() + r.out.size()) + 1000; ++calls) {
        const bool ends = in_end == input.size() && (!end_apart || in_at == in_end);
        const lzwcompress::progress p =
            step(input.subspan(in_at, in_end - in_at), std::span(room).subspan(used), ends);
        if (p.taken > in_end - in_at || p.given > room.size() - used) {
            r.fault = "took or gave more than there was";
            return r;
        }
        r.out.insert(r.out.end(), room.begin() + static_cast<long>(used),
                     room.begin() + static_cast<long>(used + p.given));
        used += p.given;
        in_at += p.taken;
        if (p.status == lzwcompress::status::need_input) {
            if (in_at != in_end || ends) {
                r.fault = "need_input with input left, or after its end";
                return r;
            }
            in_end = std::min(input.size(), in_at + in_sizes.next());
            continue;
        }
        if (p.status == lzwcompress::status::need_output) {
            if (used != room.size()) {
                r.fault = "need_output with room left";
                return r;
            }
            room.assign(out_sizes.next(), 0);
            used = 0;
            continue;
        }
        r.status = p.status;
        if (p.status == lzwcompress::status::ok && in_at != input.size())
            r.fault = "ok before all the input was taken";
        return r;
    }
    r.fault = "no end to the calls";
    return r;
}

inline piece_run compress_in_pieces(lzwcompress::encoder& e, std::span<const std::uint8_t> input,
                                    const cut_pattern& in_cuts, const cut_pattern& out_cuts,
                                    bool end_apart = false) {
    return run_in_pieces([&](std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                             bool ends) { return e.compress(in, out, ends); },
                         input, in_cuts, out_cuts, end_apart);
}

inline piece_run decompress_in_pieces(lzwcompress::decoder& d, std::span<const std::uint8_t> input,
                                      const cut_pattern& in_cuts, const cut_pattern& out_cuts,
                                      bool end_apart = false) {
    return run_in_pieces([&](std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                             bool ends) { return d.decompress(in, out, ends); },
                         input, in_cuts, out_cuts, end_apart);
}

} // namespace codec_test
