// Encoders and decoders at work at once in several threads, each object with settings that
// change from stream to stream, give byte for byte what they give with nothing else running.
// Through the public interface alone; `make tsan` also runs it under ThreadSanitizer.
#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "lzw/codec_harness.hpp"
#include "lzw/pieces.hpp"

namespace codec_test {
namespace {

using lzwcompress::status;

struct job {
    stream_settings s;
    const bytes* input;
    cut_pattern in;
    cut_pattern out;
};

// What one stream gave: the stream and its counts in pieces and in one piece, and what the
// decoder restored of it in pieces.
struct outcome {
    status encoded = status::ok;
    bytes stream;
    std::uint64_t counted_in = 0;
    std::uint64_t counted_out = 0;
    bytes one_shot;
    status decoded = status::ok;
    bytes restored;
    std::string faults;

    bool operator==(const outcome&) const = default;
};

// One worker's objects, started again for each job in turn.
std::vector<outcome> run_jobs(const std::vector<job>& jobs) {
    lzwcompress::encoder e;
    lzwcompress::decoder d;
    std::vector<outcome> done;
    for (const job& j : jobs) {
        outcome o;
        if (e.start(j.s) != status::ok) o.faults += "the encoder did not start; ";
        const piece_run compressed = compress_in_pieces(e, *j.input, j.in, j.out);
        o.encoded = compressed.status;
        o.stream = compressed.out;
        o.counted_in = e.counted_in();
        o.counted_out = e.counted_out();
        o.faults += compressed.fault;
        lzwcompress::compress(j.s, *j.input, o.one_shot);
        if (d.start(j.s) != status::ok) o.faults += "the decoder did not start; ";
        const piece_run restored = decompress_in_pieces(d, o.stream, j.out, j.in);
        o.decoded = restored.status;
        o.restored = restored.out;
        o.faults += restored.fault;
        done.push_back(std::move(o));
    }
    return done;
}

stream_settings make(variant v, int max_bits, bool block_mode, bool header, bool text_input,
                     std::int32_t hash_size) {
    stream_settings s = settings_for(v, max_bits, block_mode, header);
    s.text_input = text_input;
    s.hash_size = hash_size;
    return s;
}

TEST(Concurrency, ThreadsGiveWhatEachGivesAlone) {
    const bytes inputs[] = {
        test_support::crlf_text(120000, 101),
        concat({test_support::random_bytes(70000, 102), test_support::crlf_text(50000, 103)}),
        concat({test_support::zero_pairs(60000, 104), test_support::byte_runs(60000, 40, 105)}),
        test_support::random_bytes(30000, 106),
    };
    const cut_pattern cuts[] = {{{1 << 20}}, {{1, 0, 7, 4096}}, {{3, 5, 7, 11, 13, 8191}}};
    const stream_settings kinds[] = {
        make(variant::codes_16, 16, true, true, false, 0),
        make(variant::codes_12, 12, true, true, false, 0),
        make(variant::codes_16, 9, true, true, true, 5003),
        make(variant::codes_16, 13, false, false, false, 9001),
        make(variant::codes_12, 10, true, false, true, 5003),
        make(variant::codes_16, 14, true, true, false, 18013),
        make(variant::codes_12, 12, false, true, false, 0),
        make(variant::codes_16, 16, true, false, false, 50021),
    };
    std::vector<job> all;
    for (std::size_t i = 0; i < std::size(kinds); ++i)
        all.push_back({kinds[i], &inputs[i % std::size(inputs)], cuts[i % std::size(cuts)],
                       cuts[(i + 1) % std::size(cuts)]});

    // Each worker takes the jobs in an order of its own, so that at any time different
    // settings and variants are at work.
    constexpr std::size_t WORKERS = 8;
    std::vector<std::vector<job>> lists(WORKERS);
    for (std::size_t w = 0; w < WORKERS; ++w)
        for (std::size_t k = 0; k < all.size(); ++k)
            lists[w].push_back(all[(w * 3 + k) % all.size()]);

    std::vector<std::vector<outcome>> alone;
    for (const auto& list : lists)
        alone.push_back(run_jobs(list));

    std::vector<std::vector<outcome>> together(WORKERS);
    std::latch go(WORKERS);
    {
        std::vector<std::jthread> threads;
        for (std::size_t w = 0; w < WORKERS; ++w)
            threads.emplace_back([&, w] {
                go.arrive_and_wait();
                together[w] = run_jobs(lists[w]);
            });
    }

    for (std::size_t w = 0; w < WORKERS; ++w) {
        for (std::size_t k = 0; k < lists[w].size(); ++k) {
            SCOPED_TRACE(testing::Message() << "worker " << w << ", job " << k);
            const outcome& a = alone[w][k];
            const outcome& t = together[w][k];
            EXPECT_EQ(a.faults, "");
            EXPECT_EQ(a.encoded, status::ok);
            EXPECT_EQ(a.decoded, status::ok);
            EXPECT_TRUE(a.stream == a.one_shot);
            EXPECT_TRUE(a.restored == *lists[w][k].input);
            EXPECT_TRUE(t == a) << "a stream of " << t.stream.size() << " bytes, alone "
                                << a.stream.size();
        }
    }
}

} // namespace
} // namespace codec_test
