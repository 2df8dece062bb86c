// Small independent models of the code stream (bit packing, width schedule, group framing, and
// what a list of codes restores to) to hold the codec's output against, and short ways to run
// the codec's objects on memory. Every case runs for both variants.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include <lzwcompress.hpp>

#include "internal_access.hpp"
#include "support/test_data.hpp"

namespace codec_test {

using lzwcompress::variant;
using test_support::bytes;
using test_support::hex;
using codes = std::vector<long>;

inline constexpr long CLEAR = 256;
inline constexpr std::size_t MAX_GROUP = 16;
using group_bytes = std::array<std::uint8_t, MAX_GROUP>;

inline constexpr variant variants[] = {variant::codes_16, variant::codes_12};

inline std::string variant_name(variant v) {
    return v == variant::codes_16 ? "Codes16" : "Codes12";
}

inline int widest(variant v) {
    return lzwcompress::widest_codes(v);
}

// Test names for a table whose rows carry a label, combined with a variant.
template <typename table_row>
std::string label_and_variant(const testing::TestParamInfo<std::tuple<table_row, variant>>& row) {
    return std::string(std::get<0>(row.param).label) + "_" + variant_name(std::get<1>(row.param));
}

inline std::string variant_of(const testing::TestParamInfo<variant>& row) {
    return variant_name(row.param);
}

// The settings of one stream for both of its sides: the encoder's, and besides them what the
// decoder that restores the stream takes (text_output) and whether the encoder goes without
// its string index (hash_table_only), to hold the index to the hash table.
struct stream_settings : lzwcompress::encoder_settings {
    bool text_output = false;
    bool hash_table_only = false;

    // The decoder's settings for the stream.
    operator lzwcompress::decoder_settings() const {
        lzwcompress::decoder_settings d = lzwcompress::default_decoder_settings(variant);
        d.header = header;
        d.max_bits = max_bits;
        d.block_mode = block_mode;
        d.text_output = text_output;
        return d;
    }
};

inline stream_settings default_settings(variant v = variant::codes_16) {
    stream_settings s;
    static_cast<lzwcompress::encoder_settings&>(s) = lzwcompress::default_encoder_settings(v);
    return s;
}

inline stream_settings settings_for(variant v, int max_bits, bool block_mode = true,
                                    bool header = true) {
    stream_settings s = default_settings(v);
    s.max_bits = max_bits;
    s.block_mode = block_mode;
    s.header = header;
    return s;
}

// Starts the encoder with the settings, without its index where they say so.
inline lzwcompress::status start_encoder(lzwcompress::encoder& e, const stream_settings& s) {
    if (s.hash_table_only) return lzwcompress::detail::internal_access::start_hash_table_only(e, s);
    return e.start(s);
}

// Packs codes as the format lays them out: least significant bit first, groups of eight
// codes, a group closed early sent whole (its unused bytes keep what the stream's earlier
// groups left there, and group_start's bytes where none reached: zeros in the encoder's
// streams), the last group cut to the bytes that hold code bits. The width follows the table as
// the encoder grows it: one entry after each code while the table has room; a clear code
// restarts the table at 257 and the width at 9 bits.
class reference_packer {
  public:
    reference_packer(int max_bits, bool block_mode, const group_bytes& group_start)
        : max_bits_(max_bits), block_(block_mode), group_(group_start),
          next_(block_mode ? 257 : 256) {}

    int width() const { return width_; }
    long bytes_written() const { return written_; }
    // Where the next code's first byte goes, counted from the stream's first code byte.
    std::size_t offset_of_next_code() const {
        return data_.size() + static_cast<std::size_t>(bit_ / 8);
    }
    // What a group closed early would carry in its unused bytes.
    const group_bytes& group() const { return group_; }

    // A clear code in block mode resets the table, unless it is `as_string`: the code right
    // after a clear code is read as an ordinary one whatever it is.
    void put(long code, bool as_string = false) {
        const bool clearing = block_ && code == CLEAR && !as_string;
        if (clearing) next_ = 257;
        for (int i = 0; i < width_; ++i)
            set_bit(bit_ + i, ((code >> i) & 1) != 0);
        const int end = bit_ + width_;
        for (int b = end; b % 8 != 0; ++b)
            set_bit(b, false);
        bit_ = end;
        if (bit_ == 8 * width_) {
            send(static_cast<std::size_t>(width_));
            bit_ = 0;
        }
        if (clearing) {
            close_early();
            width_ = 9;
            limit_ = 511;
            return;
        }
        if (next_ > limit_) {
            close_early();
            ++width_;
            limit_ = width_ == max_bits_ ? (1L << max_bits_) : (1L << width_) - 1;
        }
        if (next_ < (1L << max_bits_)) ++next_;
    }

    bytes finish() {
        if (bit_ > 0) send(static_cast<std::size_t>((bit_ + 7) / 8));
        bit_ = 0;
        return data_;
    }

  private:
    void set_bit(int position, bool on) {
        auto& byte = group_[static_cast<std::size_t>(position / 8)];
        const auto mask = static_cast<std::uint8_t>(1u << (position % 8));
        byte = static_cast<std::uint8_t>(on ? (byte | mask) : (byte & ~mask));
    }
    void send(std::size_t count) {
        data_.insert(data_.end(), group_.begin(), group_.begin() + static_cast<long>(count));
        written_ += static_cast<long>(count);
    }
    void close_early() {
        if (bit_ > 0) send(static_cast<std::size_t>(width_));
        bit_ = 0;
    }

    int max_bits_;
    bool block_;
    group_bytes group_;
    long next_;
    int width_ = 9;
    long limit_ = 511;
    int bit_ = 0;
    long written_ = 3;
    bytes data_;
};

// Filler that no reader may look at.
inline group_bytes garbage_group() {
    group_bytes g;
    g.fill(0xFF);
    return g;
}

inline bytes pack(const codes& list, int max_bits, bool block_mode,
                  const group_bytes& group_start = garbage_group()) {
    reference_packer p(max_bits, block_mode, group_start);
    for (long c : list)
        p.put(c);
    return p.finish();
}

// Takes the codes of an encoder's stream apart again, group by group, following the same
// width schedule (a clear code in block mode starts a new 9-bit group).
inline codes reference_unpack(std::span<const unsigned char> stream, int max_bits,
                              bool block_mode) {
    codes out;
    std::size_t pos = 0, group_start = 0, group_length = 0;
    int width = 9, offset = 0;
    long limit = 511, next = block_mode ? 257 : 256;
    bool new_group = true;
    for (;;) {
        if (new_group || offset + width > static_cast<int>(8 * group_length)) {
            group_start = pos;
            group_length =
                std::min<std::size_t>(static_cast<std::size_t>(width), stream.size() - pos);
            pos += group_length;
            offset = 0;
            new_group = false;
            if (static_cast<int>(8 * group_length) < width) break;
        }
        long code = 0;
        for (int i = 0; i < width; ++i) {
            const int bit = offset + i;
            if ((stream[group_start + static_cast<std::size_t>(bit / 8)] >> (bit % 8)) & 1)
                code |= 1L << i;
        }
        offset += width;
        out.push_back(code);
        if (block_mode && code == CLEAR) {
            next = 257;
            width = 9;
            limit = 511;
            new_group = true;
            continue;
        }
        if (next > limit) {
            ++width;
            limit = width == max_bits ? (1L << max_bits) : (1L << width) - 1;
            new_group = true;
        }
        if (next < (1L << max_bits)) ++next;
    }
    return out;
}

// What a list of codes restores to, where every code is one of the table's current entries or
// the one about to be entered: each string kept whole, one entry after each code but the
// first, and the table restarted at 256 by a clear code, whose next code is restored whatever
// it is.
inline bytes model_restore(const codes& list, int max_bits, bool block_mode) {
    const long limit = 1L << max_bits;
    std::vector<bytes> table(static_cast<std::size_t>(std::max(limit, 257L)));
    for (std::size_t c = 0; c < 256; ++c)
        table[c] = {static_cast<unsigned char>(c)};
    bytes out;
    if (list.empty()) return out;
    bytes prev = {static_cast<unsigned char>(list[0] & 0xFF)};
    out = prev;
    long next = block_mode ? 257 : 256;
    bool after_clear = false;
    for (std::size_t k = 1; k < list.size(); ++k) {
        const long code = list[k];
        if (block_mode && code == CLEAR && !after_clear) {
            next = 256;
            after_clear = true;
            continue;
        }
        after_clear = false;
        bytes now = code < next ? table[static_cast<std::size_t>(code)] : prev;
        if (code >= next) now.push_back(prev[0]);
        if (next < limit) {
            bytes entry = prev;
            entry.push_back(now[0]);
            table[static_cast<std::size_t>(next++)] = std::move(entry);
        }
        out.insert(out.end(), now.begin(), now.end());
        prev = std::move(now);
    }
    return out;
}

inline bytes header_for(int max_bits, bool block_mode) {
    return {0x1F, 0x9D, static_cast<unsigned char>(max_bits | (block_mode ? 0x80 : 0))};
}

inline bytes concat(std::initializer_list<bytes> parts) {
    bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A whole stream from an encoder, with the counts of its ratio.
struct encoded {
    lzwcompress::status status = lzwcompress::status::ok;
    bytes stream;
    std::uint64_t counted_in = 0;
    std::uint64_t counted_out = 0;
};

// Starts the encoder with the settings and gives it the whole input at once.
inline encoded encode_with(lzwcompress::encoder& e, const stream_settings& s,
                           std::span<const unsigned char> input) {
    encoded r;
    r.status = start_encoder(e, s);
    if (r.status != lzwcompress::status::ok) return r;
    r.stream.resize(lzwcompress::compress_bound(input.size()));
    std::size_t given = 0;
    for (;;) {
        const lzwcompress::progress p = e.compress(input, std::span(r.stream).subspan(given), true);
        input = input.subspan(p.taken);
        given += p.given;
        if (p.status == lzwcompress::status::need_output) {
            r.stream.resize(2 * r.stream.size());
            continue;
        }
        r.status = p.status;
        break;
    }
    r.stream.resize(given);
    r.counted_in = e.counted_in();
    r.counted_out = e.counted_out();
    return r;
}

inline encoded encode(const stream_settings& s, std::span<const unsigned char> input) {
    lzwcompress::encoder e;
    return encode_with(e, s, input);
}

// What a decoder restored of a stream, up to its end or an error.
struct decoded {
    lzwcompress::status status = lzwcompress::status::ok;
    bytes restored;
    std::uint64_t corrupt_offset = 0;
};

inline decoded decode_with(lzwcompress::decoder& d, const lzwcompress::decoder_settings& s,
                           std::span<const unsigned char> stream) {
    decoded r;
    r.status = d.start(s);
    if (r.status != lzwcompress::status::ok) return r;
    std::array<unsigned char, 64 * 1024> out;
    for (;;) {
        const lzwcompress::progress p = d.decompress(stream, out, true);
        stream = stream.subspan(p.taken);
        r.restored.insert(r.restored.end(), out.begin(), out.begin() + static_cast<long>(p.given));
        if (p.status != lzwcompress::status::need_output) {
            r.status = p.status;
            break;
        }
    }
    r.corrupt_offset = d.corrupt_offset();
    return r;
}

// Restores a stream with its header, whose width and block mode it takes.
inline bytes restore(variant v, std::span<const unsigned char> stream) {
    lzwcompress::decoder d;
    const decoded r = decode_with(d, lzwcompress::default_decoder_settings(v), stream);
    EXPECT_EQ(r.status, lzwcompress::status::ok) << lzwcompress::status_text(r.status);
    return r.restored;
}

} // namespace codec_test
