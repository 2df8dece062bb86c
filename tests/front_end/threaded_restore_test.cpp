// Restoring on several threads, as COMPRESS_THREADS asks or as the processors allow, gives the
// files, streams, messages and statuses of one thread: for named files, -c and filters, in
// image and text mode, and for a damaged stream, a failed write and an interrupt, whatever the
// machine's processors. The streams are long enough to be shared out among threads.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/child.hpp"
#include "support/programs.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::build;
using test_support::bytes;

// Counts of threads, and values that ask for none (the processors' count is taken then).
const char* const thread_settings[] = {"1", "2", "3", "8", "0", "two", "99", nullptr};

// Sets COMPRESS_THREADS for the programs this test starts, or unsets it for nullptr.
void ask_for_threads(const char* value) {
    if (value == nullptr)
        ::unsetenv("COMPRESS_THREADS");
    else
        ::setenv("COMPRESS_THREADS", value, 1);
}

std::string shown(const char* value) {
    return value == nullptr ? "unset" : value;
}

// Codes packed 9 bits wide, least significant bit first, as the first 256 codes of each table
// generation are.
bytes nine_bit_codes(const std::vector<unsigned>& codes) {
    bytes out((codes.size() * 9 + 7) / 8, 0);
    for (std::size_t k = 0; k < codes.size(); ++k)
        for (unsigned bit = 0; bit < 9; ++bit)
            if ((codes[k] >> bit) & 1)
                out[(k * 9 + bit) / 8] |= std::uint8_t(1u << ((k * 9 + bit) % 8));
    return out;
}

// One table generation of 255 single bytes and a clear code: 32 whole groups, after which the
// next generation begins. Repeated, a stream of as many generations as wanted.
bytes byte_generation(unsigned seed) {
    std::vector<unsigned> codes;
    for (unsigned k = 0; k < 255; ++k)
        codes.push_back((k * 7 + seed) % 256);
    codes.push_back(256);
    return nine_bit_codes(codes);
}

// 12 bits with block mode, for both builds.
const bytes HEADER = {0x1F, 0x9D, 0x8C};

// Past the part of a stream that a program restores on its own thread.
bytes long_stream(std::size_t generations) {
    bytes stream = HEADER;
    for (std::size_t g = 0; g < generations; ++g) {
        const bytes part = byte_generation(static_cast<unsigned>(g));
        stream.insert(stream.end(), part.begin(), part.end());
    }
    return stream;
}

// After a clear code: code 1 is above the table, so that entry 258 gets prefix 300, and entry
// 300 gets prefix 258; restoring 258 then never ends.
bytes looping_generation() {
    std::vector<unsigned> codes(50, 'x');
    codes[1] = 300;
    codes[43] = 258;
    codes[45] = 258;
    return nine_bit_codes(codes);
}

// Blocks of text and of random bytes by turns, whose compression ratio falls now and then, so
// that the encoder resets its table: a stream of more than 4 MiB, which the programs share out
// whether they know its length or not.
bytes resetting_data() {
    bytes data;
    for (std::uint32_t k = 0; k < 240; ++k) {
        const bytes part =
            k % 2 == 0 ? test_support::crlf_text(40000, k) : test_support::random_bytes(25000, k);
        data.insert(data.end(), part.begin(), part.end());
    }
    return data;
}

class ThreadedRestore : public testing::TestWithParam<build> {
  protected:
    void TearDown() override { ::unsetenv("COMPRESS_THREADS"); }
};

TEST_P(ThreadedRestore, EveryCountGivesTheFilesOfOneThread) {
    const build& b = GetParam();
    const bytes data = resetting_data();
    const test_support::run_result compressed = test_support::filter({"-i"}, data, b);
    ASSERT_EQ(compressed.status, 0);
    ASSERT_GT(compressed.out.size(), 4u << 20);
    ask_for_threads("1");
    const test_support::run_result text_one = test_support::filter({"-d"}, compressed.out, b);
    ASSERT_EQ(text_one.status, 0);
    for (const char* setting : thread_settings) {
        SCOPED_TRACE("COMPRESS_THREADS " + shown(setting));
        ask_for_threads(setting);
        const test_support::run_result image =
            test_support::filter({"-d", "-i"}, compressed.out, b);
        EXPECT_EQ(image.status, 0);
        EXPECT_EQ(image.err, "");
        EXPECT_TRUE(image.out == data);
        if (setting == nullptr || std::string(setting) != "3") continue;
        const test_support::run_result text = test_support::filter({"-d"}, compressed.out, b);
        EXPECT_TRUE(text.out == text_one.out);

        test_support::temp_dir dir;
        test_support::put(dir.path(), "data.Z", compressed.out);
        test_support::put(dir.path(), "copy.Z", compressed.out);
        const test_support::run_result named =
            test_support::run_in(b, dir.path(), {"-d", "-i", "data.Z"});
        EXPECT_EQ(named.status, 0);
        EXPECT_EQ(named.err, "");
        EXPECT_TRUE(test_support::read_file(dir / "data") == data);
        EXPECT_FALSE(fs::exists(dir / "data.Z"));
        const test_support::run_result to_out =
            test_support::run_in(b, dir.path(), {"-d", "-i", "-c", "copy.Z"});
        EXPECT_EQ(to_out.status, 0);
        EXPECT_TRUE(to_out.out == data);
        EXPECT_TRUE(fs::exists(dir / "copy.Z"));
    }
}

TEST_P(ThreadedRestore, DamagedStreamEndsAsWithOneThread) {
    const build& b = GetParam();
    bytes stream = long_stream(16000);
    const bytes loop = looping_generation();
    stream.insert(stream.end(), loop.begin(), loop.end());
    for (const char* setting : {"1", "4"}) {
        SCOPED_TRACE(std::string("COMPRESS_THREADS ") + setting);
        ask_for_threads(setting);
        test_support::temp_dir dir;
        test_support::put(dir.path(), "big.Z", stream);
        const test_support::run_result named =
            test_support::run_in(b, dir.path(), {"-d", "-i", "big.Z"});
        EXPECT_EQ(named.status, 1);
        EXPECT_EQ(named.err, "big.Z: corrupt input\n");
        EXPECT_EQ(test_support::files_in(dir.path()), std::set<std::string>{"big.Z"});
        const test_support::run_result filtered = test_support::filter({"-d", "-i"}, stream, b);
        EXPECT_EQ(filtered.status, 1);
        EXPECT_EQ(filtered.err, "stdin: corrupt input\n");
    }
    // The bytes before the damage come out first, as with one thread.
    ask_for_threads("1");
    const bytes before = test_support::filter({"-d", "-i"}, stream, b).out;
    ask_for_threads("4");
    EXPECT_TRUE(test_support::filter({"-d", "-i"}, stream, b).out == before);
}

TEST_P(ThreadedRestore, FailedWriteEndsAsWithOneThread) {
    const build& b = GetParam();
    const bytes stream = long_stream(16000);
    for (const char* setting : {"1", "4"}) {
        SCOPED_TRACE(std::string("COMPRESS_THREADS ") + setting);
        ask_for_threads(setting);
        test_support::run_options full;
        full.input = stream;
        full.stdout_file = "/dev/full";
        const test_support::run_result r = test_support::run(b.program(), {"-d", "-i"}, full);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "stdout: No space left on device\n");

        test_support::temp_dir dir;
        test_support::put(dir.path(), "big.Z", stream);
        test_support::child_options limited;
        limited.program = b.program();
        limited.args = {"-d", "-i", "big.Z"};
        limited.cwd = dir.path();
        limited.descriptors = {test_support::opened("/dev/null", O_RDONLY), test_support::piped(),
                               test_support::piped()};
        limited.file_size_limit = 100000;
        const test_support::child_result c = test_support::run_child(limited);
        EXPECT_EQ(c.status, 1);
        EXPECT_EQ(c.collected[2], "big: File too large\n");
        EXPECT_EQ(test_support::files_in(dir.path()), std::set<std::string>{"big.Z"});
    }
}

// A named input that never ends, a FIFO, interrupted while its generations are restored on
// threads: the partial output removed, nothing printed, status 1.
TEST_P(ThreadedRestore, InterruptRemovesThePartialOutput) {
    const build& b = GetParam();
    ask_for_threads("4");
    test_support::temp_dir dir;
    const fs::path fifo = dir / "big.Z";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const bytes generations = long_stream(64);
    test_support::child_options o;
    o.program = b.program();
    o.args = {"-d", "-i", "big.Z"};
    o.cwd = dir.path();
    o.descriptors = {test_support::opened("/dev/null", O_RDONLY), test_support::piped(),
                     test_support::piped()};
    std::thread feeder([&] {
        ::signal(SIGPIPE, SIG_IGN);
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        if (fd < 0) return;
        bool first = true;
        for (std::size_t written = 0; written < (std::size_t{1} << 30);) {
            const bytes& part = generations;
            const std::size_t from = first ? 0 : HEADER.size();
            first = false;
            const ssize_t n = ::write(fd, part.data() + from, part.size() - from);
            if (n <= 0) break;
            written += static_cast<std::size_t>(n);
        }
        ::close(fd);
    });
    o.meanwhile = [&](pid_t pid, const std::atomic<bool>& ended) {
        // Well past the part restored on the program's own thread.
        while (!ended) {
            std::error_code ec;
            if (fs::file_size(dir / "big", ec) > 4'000'000 && !ec) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ::kill(pid, SIGINT);
    };
    const test_support::child_result c = test_support::run_child(o);
    feeder.join();
    EXPECT_EQ(c.status, 1);
    EXPECT_EQ(c.collected[2], "");
    EXPECT_EQ(test_support::files_in(dir.path()), std::set<std::string>{"big.Z"});
}

// Under an address-space limit that leaves one thread enough, threads restore what they can get
// memory for and the rest is restored as with one thread: the same bytes and status, never a
// stream taken for damaged nor a lack of memory that one thread would not have.
TEST(ThreadedRestoreMemory, TooLittleForThreadsRestoresAsOneThread) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP()
        << "AddressSanitizer cannot reserve its shadow memory under an address-space limit";
#endif
    constexpr unsigned long step = 1ul << 20;
    const bytes data = resetting_data();
    const test_support::run_result compressed = test_support::filter({"-i"}, data);
    ASSERT_EQ(compressed.status, 0);
    test_support::temp_dir dir;
    test_support::put(dir.path(), "data.Z", compressed.out);
    const auto restore = [&](const char* threads, unsigned long limit) {
        ask_for_threads(threads);
        test_support::run_options o;
        o.stdin_file = (dir / "data.Z").string();
        o.address_space_limit = limit;
        return test_support::run(test_support::program16(), {"-d", "-i"}, o);
    };
    const auto normal = [&](const test_support::run_result& r) {
        return r.signal == 0 && r.status == 0 && r.err.empty() && r.out == data;
    };
    // The lowest limit, to a step, at which one thread restores the stream.
    unsigned long low = step;
    unsigned long high = 1024 * step;
    ASSERT_TRUE(normal(restore("1", high)));
    while (high - low > step) {
        const unsigned long middle = low + (high - low) / 2 / step * step;
        (normal(restore("1", middle)) ? high : low) = middle;
    }
    // From there up to where eight threads have all they need.
    for (unsigned long limit = high; limit <= high + 96 * step; limit += 2 * step) {
        const test_support::run_result r = restore("8", limit);
        EXPECT_TRUE(normal(r)) << "limit " << limit << ": status " << r.status << ", "
                               << r.out.size() << " bytes, stderr \"" << r.err << "\"";
    }
}

std::string build_name(const testing::TestParamInfo<build>& row) {
    return row.param.name;
}

INSTANTIATE_TEST_SUITE_P(Builds, ThreadedRestore, testing::ValuesIn(test_support::builds),
                         build_name);

} // namespace
