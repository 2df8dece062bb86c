// Running the engines in this process on memory, and small independent models of the code
// stream (bit packing, width schedule, group framing) to hold their output against.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "front_end/run_settings.hpp"
#include "lzw/build_config.hpp"
#include "lzw/code_io.hpp"
#include "lzw/compressor.hpp"
#include "lzw/decompressor.hpp"
#include "lzw/engine_state.hpp"
#include "lzw/stream_format.hpp"
#include "lzw/tables.hpp"
#include "platform/stream.hpp"
#include "support/test_data.hpp"

namespace engine_test {

using test_support::bytes;
using test_support::hex;
using codes = std::vector<long>;

inline constexpr long CLEAR = 256;
inline constexpr std::size_t MAX_GROUP = 16;
using group_bytes = std::array<std::uint8_t, MAX_GROUP>;

// The tables are obtained once per process, as the main routine does.
inline void ensure_tables() {
    static const bool ready = (lzw::setup_tables(), true);
    (void)ready;
}

// What the front end leaves in run_settings for one job.
struct job_settings {
    int max_bits = lzw::BUILD_BITS;
    bool block_mode = true;
    int text_factor = 1;
    std::int32_t hash_size = lzw::HASH_CAPACITY;
    bool no_header = false;
    bool quiet = true;
    bool to_stdout = false;
};

inline void apply(const job_settings& s) {
    auto& r = front_end::run_settings;
    r.max_bits = static_cast<std::int16_t>(s.max_bits);
    r.max_code_limit = static_cast<lzw::lzw_code>(1L << s.max_bits);
    r.hash_size = static_cast<lzw::hash_slot>(s.hash_size);
    r.block_mode = s.block_mode ? 0x80 : 0;
    r.text_factor = static_cast<std::uint16_t>(s.text_factor);
    r.no_header = s.no_header ? 1 : 0;
    r.quiet_mode = s.quiet ? 1 : 0;
    r.to_stdout = s.to_stdout ? 1 : 0;
    r.exit_status = 0;
}

// Standard error back on handle 2, where the death tests look for the abnormal-end reports.
inline void reattach_standard_error() {
    auto& s = platform::standard_error;
    s.handle = 2;
    s.mode = platform::translation::binary;
    s.memory_sink = nullptr;
    s.error = false;
}

// Binds the standard streams to memory for one job and lets go of them afterwards.
class memory_job {
  public:
    explicit memory_job(std::span<const unsigned char> input, bool capture_errors = true) {
        platform::bind_input_to_memory(platform::standard_input, input,
                                       platform::translation::binary);
        platform::bind_output_to_memory(platform::standard_output, out_,
                                        platform::translation::binary);
        if (capture_errors)
            platform::bind_output_to_memory(platform::standard_error, err_,
                                            platform::translation::binary);
    }
    ~memory_job() {
        static std::vector<unsigned char> discarded;
        platform::flush(platform::standard_output);
        platform::bind_input_to_memory(platform::standard_input, {}, platform::translation::binary);
        platform::bind_output_to_memory(platform::standard_output, discarded,
                                        platform::translation::binary);
        discarded.clear();
        reattach_standard_error();
    }
    memory_job(const memory_job&) = delete;
    memory_job& operator=(const memory_job&) = delete;

    bytes& out() {
        platform::flush(platform::standard_output);
        return out_;
    }
    std::string err() const { return std::string(err_.begin(), err_.end()); }

  private:
    bytes out_;
    bytes err_;
};

inline group_bytes writer_group_now() {
    group_bytes g{};
    std::copy_n(lzw::engine_state.code_buffer, lzw::GROUP_BUFFER_BYTES, g.begin());
    return g;
}

// Packs codes as the format lays them out: least significant bit first, groups of eight
// codes, a group closed early sent whole (its unused bytes keep what earlier groups left
// there), the last group cut to the bytes that hold code bits. The width follows the table as
// the compressor grows it: one entry after each code while the table has room; a clear code
// restarts the table at 257 and the width at 9 bits.
class reference_packer {
  public:
    reference_packer(int max_bits, bool block_mode, const group_bytes& group_start)
        : max_bits_(max_bits), block_(block_mode), group_(group_start),
          next_(block_mode ? 257 : 256) {}

    int width() const { return width_; }
    long bytes_written() const { return written_; }

    void put(long code) {
        const bool clearing = block_ && code == CLEAR;
        if (clearing) next_ = 257;
        for (int i = 0; i < width_; ++i)
            set_bit(bit_ + i, ((code >> i) & 1) != 0);
        const int end = bit_ + width_;
        for (int b = end; b % 8 != 0; ++b)
            set_bit(b, false);
        bit_ = end;
        if (bit_ == 8 * width_) {
            send(width_);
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

// Takes the codes of a compressor's stream apart again, group by group, following the same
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

inline bytes header_for(int max_bits, bool block_mode) {
    return {0x1F, 0x9D, static_cast<unsigned char>(max_bits | (block_mode ? 0x80 : 0))};
}

inline bytes concat(std::initializer_list<bytes> parts) {
    bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// One compressor run on memory.
struct compressed {
    bytes stream; // header (unless no_header) and codes
    std::string report;
    std::uint16_t exit_status = 0;
    lzw::byte_count bytes_in = 0;
    lzw::byte_count bytes_written = 0;
    group_bytes group_before{}; // the writer's group buffer when the stream began
};

inline compressed compress(const bytes& input, const job_settings& settings) {
    apply(settings);
    compressed result;
    result.group_before = writer_group_now();
    memory_job job(input);
    lzw::compress_stream();
    result.stream = job.out();
    result.report = job.err();
    result.exit_status = front_end::run_settings.exit_status;
    result.bytes_in = lzw::compressor_state.bytes_in;
    result.bytes_written = lzw::engine_state.bytes_written;
    return result;
}

// One decompressor run on a code stream (the header already taken off, as the front end does).
inline bytes decompress_codes(std::span<const unsigned char> code_stream, int max_bits,
                              bool block_mode, std::size_t expected_size = 0) {
    job_settings s;
    s.max_bits = max_bits;
    s.block_mode = block_mode;
    apply(s);
    memory_job job(code_stream);
    job.out().reserve(expected_size);
    lzw::decompress_stream();
    return std::move(job.out());
}

// Restores a compressor's stream, taking the width and block mode from its header.
inline bytes restore(const bytes& stream) {
    EXPECT_GE(stream.size(), 3u);
    EXPECT_EQ(stream[0], 0x1F);
    EXPECT_EQ(stream[1], 0x9D);
    const int max_bits = stream[2] & 0x1F;
    const bool block_mode = (stream[2] & 0x80) != 0;
    return decompress_codes(std::span(stream).subspan(3), max_bits, block_mode);
}

// Every test starts where a new stream of a fresh run would: the tables in place and no group
// of an earlier stream in the reader's hands.
class engine_fixture : public ::testing::Test {
  protected:
    void SetUp() override {
        ensure_tables();
        lzw::engine_state.read_offset = 0;
        lzw::engine_state.read_limit = 0;
        lzw::engine_state.clear_pending = 0;
    }
};

template <class T>
class engine_param_fixture : public engine_fixture, public ::testing::WithParamInterface<T> {};

inline bool width_available(int max_bits) {
    return max_bits <= lzw::BUILD_BITS;
}

} // namespace engine_test
