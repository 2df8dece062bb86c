// The buffered streams on real descriptors, temporary files and pipes: bytes pass unchanged,
// the counts of refills and block writes, a failed read told apart from the end of the input,
// the sticky error flag, printing, and data larger than the buffers, also with buffers small
// enough that every boundary case comes up. (DOS text is translated by the codec library's
// text_reader and text_writer now, tested in tests/lzw/text_test.cpp.)
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include "platform/stream.hpp"
#include "support/process.hpp"
#include "support/test_data.hpp"

namespace {

using test_support::bytes;
using test_support::hex;

// A descriptor of the test's own, closed at the end unless a stream took it over.
class descriptor {
  public:
    explicit descriptor(int fd) : fd_(fd) {}
    ~descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    descriptor(const descriptor&) = delete;
    descriptor& operator=(const descriptor&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

// A stream of its own with a buffer of the given size (0: unbuffered).
struct small_stream {
    explicit small_stream(std::size_t capacity, int handle = -1) : storage(capacity) {
        s.buffer = storage.data();
        s.capacity = capacity;
        s.handle = handle;
    }
    std::vector<unsigned char> storage;
    platform::stream s;
};

// Bytes with plenty of carriage returns and line feeds.
bytes line_heavy(std::size_t size, std::uint32_t seed) {
    bytes data = test_support::random_bytes(size, seed);
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i % 7 == 3) data[i] = 0x0D;
        if (i % 11 == 4) data[i] = 0x0A;
    }
    return data;
}

// Takes the input by turns in amounts of varying sizes, refilling as it runs out.
bytes read_mixed(platform::stream& s) {
    bytes out;
    const std::size_t sizes[] = {1, 13, 70000, 2, 4096, 65536, 3};
    for (std::size_t turn = 0;; ++turn) {
        for (std::size_t want = sizes[turn % std::size(sizes)]; want > 0;) {
            if (s.position == s.limit && !platform::refill(s)) return out;
            const std::span<unsigned char> hand = platform::bytes_in_hand(s);
            const std::size_t n = std::min(want, hand.size());
            out.insert(out.end(), hand.begin(), hand.begin() + static_cast<long>(n));
            platform::take(s, n);
            want -= n;
        }
    }
}

void write_mixed(platform::stream& s, const bytes& data) {
    const std::size_t sizes[] = {1, 9, 70000, 1, 65536, 5};
    std::size_t at = 0;
    for (std::size_t turn = 0; at < data.size(); ++turn) {
        const std::size_t want = std::min(sizes[turn % std::size(sizes)], data.size() - at);
        ASSERT_EQ(platform::write_block(s, data.data() + at, want), want);
        at += want;
    }
}

int open_file(const std::filesystem::path& path, int flags) {
    return ::open(path.c_str(), flags | O_CLOEXEC, 0600);
}

// Written through a stream of the capacity, then read back through another.
bytes through_a_file(const bytes& data, std::size_t capacity) {
    test_support::temp_dir dir;
    small_stream out(capacity);
    EXPECT_TRUE(platform::rebind(out.s, (dir / "data").c_str(), "wb"));
    write_mixed(out.s, data);
    EXPECT_TRUE(platform::close_stream(out.s));
    EXPECT_TRUE(test_support::read_file(dir / "data") == data);
    descriptor file(open_file(dir / "data", O_RDONLY));
    small_stream in(capacity, file.get());
    return read_mixed(in.s);
}

// --- Bytes pass unchanged ---

TEST(Streams, PassEveryByteUnchanged) {
    bytes all;
    for (int round = 0; round < 3; ++round)
        for (int b = 0; b < 256; ++b)
            all.push_back(static_cast<unsigned char>(b));
    for (std::size_t capacity : {std::size_t{1}, std::size_t{64}, std::size_t{64 * 1024}}) {
        SCOPED_TRACE(capacity);
        EXPECT_TRUE(through_a_file(all, capacity) == all);
    }
}

// --- Refills ---

TEST(Refill, CountsAreWhatWasThere) {
    test_support::temp_dir dir;
    test_support::write_file(dir / "six", {1, 2, 3, 4, 5, 6});
    descriptor file(open_file(dir / "six", O_RDONLY));
    small_stream in(4, file.get());
    ASSERT_TRUE(platform::refill(in.s));
    EXPECT_EQ(
        hex(bytes(platform::bytes_in_hand(in.s).begin(), platform::bytes_in_hand(in.s).end())),
        "01 02 03 04");
    platform::take(in.s, 4);
    ASSERT_TRUE(platform::refill(in.s));
    EXPECT_EQ(
        hex(bytes(platform::bytes_in_hand(in.s).begin(), platform::bytes_in_hand(in.s).end())),
        "05 06");
    platform::take(in.s, 2);
    EXPECT_FALSE(platform::refill(in.s));
    EXPECT_TRUE(in.s.input_ended);
    EXPECT_FALSE(in.s.read_failed);
    EXPECT_FALSE(platform::refill(in.s)) << "the end stays the end";
}

TEST(Refill, KeepsTheBytesInHand) {
    test_support::temp_dir dir;
    test_support::write_file(dir / "ten", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    descriptor file(open_file(dir / "ten", O_RDONLY));
    small_stream in(4, file.get());
    ASSERT_TRUE(platform::refill(in.s));
    platform::take(in.s, 1);
    ASSERT_TRUE(platform::refill(in.s));
    const auto hand = platform::bytes_in_hand(in.s);
    EXPECT_EQ(hex(bytes(hand.begin(), hand.end())), "02 03 04 05");
    EXPECT_EQ(in.s.position, 0u);
    // A buffer full of bytes in hand takes nothing more, and that is not the end.
    EXPECT_FALSE(platform::refill(in.s));
    EXPECT_FALSE(in.s.input_ended);
}

// From a pipe, what has come is handed out without waiting for a full buffer.
TEST(Refill, FromAPipeGivesWhatHasCome) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    descriptor read_end(fds[0]);
    descriptor write_end(fds[1]);
    const unsigned char three[] = {'a', 'b', 'c'};
    ASSERT_EQ(::write(write_end.get(), three, sizeof three), 3);
    small_stream in(64, read_end.get());
    ASSERT_TRUE(platform::refill(in.s));
    EXPECT_EQ(platform::bytes_in_hand(in.s).size(), 3u);
    platform::take(in.s, 3);
    ::close(write_end.release());
    EXPECT_FALSE(platform::refill(in.s));
    EXPECT_TRUE(in.s.input_ended);
}

// The programs must not take a failed read for the end of their input.
TEST(Refill, FailedReadIsNotTheEnd) {
    descriptor write_only(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    small_stream in(64, write_only.get());
    EXPECT_FALSE(platform::refill(in.s));
    EXPECT_TRUE(in.s.read_failed);
    EXPECT_FALSE(in.s.input_ended);
    EXPECT_EQ(in.s.error_number, EBADF);
    EXPECT_FALSE(platform::refill(in.s));
}

// --- Block writes ---

TEST(WriteBlock, CountsAreWhatWasTaken) {
    const bytes data = line_heavy(1000, 2);
    for (std::size_t capacity : {std::size_t{0}, std::size_t{7}, std::size_t{4096}}) {
        SCOPED_TRACE(capacity);
        test_support::temp_dir dir;
        small_stream out(capacity);
        ASSERT_TRUE(platform::rebind(out.s, (dir / "out").c_str(), "wb"));
        EXPECT_EQ(platform::write_block(out.s, data.data(), data.size()), data.size());
        EXPECT_EQ(platform::write_block(out.s, data.data(), 0), 0u);
        EXPECT_TRUE(platform::close_stream(out.s));
        EXPECT_TRUE(test_support::read_file(dir / "out") == data);
    }
}

// Short blocks of every count up to 16, so that the buffer's end falls at every place in one.
TEST(WriteBlock, ShortBlocksTakeOnlyTheBytesCounted) {
    bytes source(16);
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<unsigned char>(i + 1);
    for (std::size_t capacity :
         {std::size_t{0}, std::size_t{15}, std::size_t{16}, std::size_t{37}}) {
        SCOPED_TRACE(capacity);
        test_support::temp_dir dir;
        bytes expected;
        small_stream out(capacity);
        ASSERT_TRUE(platform::rebind(out.s, (dir / "out").c_str(), "wb"));
        for (std::size_t count = 0; count <= 16; ++count) {
            EXPECT_EQ(platform::write_block(out.s, source.data(), count), count);
            expected.insert(expected.end(), source.begin(),
                            source.begin() + static_cast<long>(count));
        }
        EXPECT_TRUE(platform::close_stream(out.s));
        EXPECT_TRUE(test_support::read_file(dir / "out") == expected);
    }
}

TEST(Print, FormatsShortAndLongTexts) {
    test_support::temp_dir dir;
    small_stream err(0);
    ASSERT_TRUE(platform::rebind(err.s, (dir / "err").c_str(), "wb"));
    platform::print(err.s, "%s: %d.%02d%%", "x", 12, 5);
    const std::string long_name(1000, 'n');
    platform::print(err.s, "%s: corrupt input\n", long_name.c_str());
    EXPECT_TRUE(platform::close_stream(err.s));
    EXPECT_EQ(test_support::to_string(test_support::read_file(dir / "err")),
              "x: 12.05%" + long_name + ": corrupt input\n");
}

// Nothing buffered is written when a stream is abandoned.
TEST(AbandonStream, WritesNothingOfTheBuffer) {
    test_support::temp_dir dir;
    small_stream out(64);
    ASSERT_TRUE(platform::rebind(out.s, (dir / "out").c_str(), "wb"));
    const bytes data(10, 'x');
    EXPECT_EQ(platform::write_block(out.s, data.data(), data.size()), data.size());
    platform::abandon_stream(out.s);
    EXPECT_EQ(out.s.handle, -1);
    EXPECT_TRUE(test_support::read_file(dir / "out").empty());
}

// --- The error flag ---

TEST(ErrorFlag, StaysSetAfterAFailedWrite) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no device that fails every write";
    for (std::size_t capacity : {std::size_t{0}, std::size_t{8}}) {
        SCOPED_TRACE(capacity);
        small_stream out(capacity);
        ASSERT_TRUE(platform::rebind(out.s, "/dev/full", "wb"));
        EXPECT_FALSE(out.s.error);
        const bytes data(20, 'x');
        const std::size_t taken = platform::write_block(out.s, data.data(), data.size());
        EXPECT_LT(taken, data.size()) << "the block does not fit the buffer, so a write was tried";
        EXPECT_FALSE(platform::flush(out.s));
        EXPECT_TRUE(out.s.error);
        EXPECT_EQ(out.s.error_number, ENOSPC);
        platform::write_block(out.s, data.data(), 1);
        EXPECT_FALSE(platform::flush(out.s)) << "a later flush still reports the failure";
        EXPECT_TRUE(out.s.error);
        EXPECT_LT(platform::write_block(out.s, data.data(), data.size()), data.size());
        EXPECT_TRUE(out.s.error);
        EXPECT_FALSE(platform::close_stream(out.s));
    }
}

// A later write that would succeed does not clear the flag; binding the stream anew does.
TEST(ErrorFlag, StaysSetWhenWritingWorksAgain) {
    for (std::size_t capacity : {std::size_t{0}, std::size_t{8}}) {
        SCOPED_TRACE(capacity);
        test_support::temp_dir dir;
        descriptor read_only(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        descriptor writable(open_file(dir / "later", O_WRONLY | O_CREAT | O_TRUNC));
        small_stream out(capacity, read_only.get()); // every write fails for a while
        const unsigned char x = 'x';
        platform::write_block(out.s, &x, 1);
        EXPECT_FALSE(platform::flush(out.s));
        EXPECT_TRUE(out.s.error);
        out.s.handle = writable.get();
        platform::write_block(out.s, &x, 1);
        EXPECT_FALSE(platform::flush(out.s));
        EXPECT_TRUE(out.s.error);
        EXPECT_TRUE(test_support::read_file(dir / "later").empty()) << "nothing is written";
        // rebind closes the stream's handle, which is the test's own descriptor here.
        writable.release();
        ASSERT_TRUE(platform::rebind(out.s, (dir / "anew").c_str(), "wb"));
        EXPECT_FALSE(out.s.error) << "binding the stream anew starts without the error";
        platform::write_block(out.s, &x, 1);
        EXPECT_TRUE(platform::close_stream(out.s));
        EXPECT_EQ(test_support::to_string(test_support::read_file(dir / "anew")), "x");
    }
}

// --- More data than any buffer ---

// The standard streams bound to files for a while, and put back as they were.
class standard_streams_aside {
  public:
    standard_streams_aside()
        : input_(platform::standard_input), output_(platform::standard_output) {}
    ~standard_streams_aside() {
        platform::abandon_stream(platform::standard_input);
        platform::abandon_stream(platform::standard_output);
        platform::standard_input = input_;
        platform::standard_output = output_;
    }
    standard_streams_aside(const standard_streams_aside&) = delete;
    standard_streams_aside& operator=(const standard_streams_aside&) = delete;

  private:
    platform::stream input_;
    platform::stream output_;
};

TEST(LargeData, ThroughTheStandardStreams) {
    const bytes data = test_support::random_bytes(300000, 3);
    test_support::temp_dir dir;
    standard_streams_aside aside;
    ASSERT_TRUE(platform::rebind(platform::standard_output, (dir / "data").c_str(), "wb"));
    write_mixed(platform::standard_output, data);
    EXPECT_TRUE(platform::close_stream(platform::standard_output));
    ASSERT_TRUE(platform::rebind(platform::standard_input, (dir / "data").c_str(), "rb"));
    EXPECT_TRUE(read_mixed(platform::standard_input) == data);
}

// Buffers smaller than the pieces, of sizes that leave a part at the end of each.
TEST(LargeData, SmallBuffers) {
    const std::pair<const char*, bytes> inputs[] = {
        {"line-heavy bytes", line_heavy(5000, 5)}, {"CRLF text", test_support::crlf_text(5000, 6)}};
    for (const auto& [name, data] : inputs)
        for (std::size_t capacity :
             {std::size_t{1}, std::size_t{3}, std::size_t{7}, std::size_t{13}, std::size_t{64}}) {
            SCOPED_TRACE(testing::Message() << name << ", buffer " << capacity);
            EXPECT_TRUE(through_a_file(data, capacity) == data);
        }
}

} // namespace
