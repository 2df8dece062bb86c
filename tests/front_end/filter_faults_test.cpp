// Failures of the standard streams in filter mode and with -c: the host's message for stdin or
// stdout, and status 1; and streams that only seem to fail.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/child.hpp"
#include "support/process.hpp"
#include "support/programs.hpp"
#include "support/test_data.hpp"

namespace {

struct stream_fault_case {
    const char* label;
    std::vector<std::string> args;
    bool input_is_directory; // else the output goes to a full device
    std::string err;
};

void PrintTo(const stream_fault_case& c, std::ostream* os) {
    *os << c.label;
}

const stream_fault_case stream_fault_cases[] = {
    {"CompressToFullDevice", {}, false, "stdout: No space left on device\n"},
    {"RestoreToFullDevice", {"-d"}, false, "stdout: No space left on device\n"},
    {"CompressFromDirectory", {}, true, "stdin: Is a directory\n"},
    // The header check meets the failed read first: it is no verdict on the header.
    {"RestoreFromDirectory", {"-d"}, true, "stdin: Is a directory\n"},
    {"RestoreWithoutHeaderFromDirectory", {"-d", "-n"}, true, "stdin: Is a directory\n"},
};

class FilterFaults
    : public testing::TestWithParam<std::tuple<stream_fault_case, test_support::build>> {};

TEST_P(FilterFaults, ReportAndEndWithStatus1) {
    const auto& [c, b] = GetParam();
    test_support::run_options options;
    if (c.input_is_directory) {
        options.stdin_file = "/";
    } else {
        const auto text = test_support::crlf_text(200000, 3);
        options.input = c.args.empty() ? text : test_support::filter({}, text, b).out;
        options.stdout_file = "/dev/full";
    }
    const auto r = test_support::run(b.program(), c.args, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(Table, FilterFaults,
                         testing::Combine(testing::ValuesIn(stream_fault_cases),
                                          testing::ValuesIn(test_support::builds)),
                         test_support::label_and_build<stream_fault_case>);

// With -c the report names standard output, not the compressed name that a file would have had.
TEST(FilterFaults, ToStandardOutputNamesStandardOutput) {
    test_support::temp_dir dir;
    test_support::write_file(dir / "notes.txt", test_support::crlf_text(200000, 4));
    test_support::run_options options;
    options.cwd = dir.path();
    options.stdout_file = "/dev/full";
    const auto r = test_support::run(test_support::program16(), {"-c", "notes.txt"}, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "stdout: No space left on device\n");
    EXPECT_TRUE(std::filesystem::exists(dir / "notes.txt"));
}

// A standard stream that whoever started the program left non-blocking says "try again" while it
// is full (or empty): the program waits for it as for a blocking one, rather than fail.
struct nonblocking_case {
    const char* label;
    std::vector<std::string> args;
    bool input_side; // an empty standard input, else a full standard output
};

void PrintTo(const nonblocking_case& c, std::ostream* os) {
    *os << c.label;
}

const nonblocking_case nonblocking_cases[] = {
    {"CompressingToAFullPipe", {"-i"}, false},
    {"RestoringToAFullPipe", {"-d", "-i"}, false},
    {"CompressingFromAnEmptyPipe", {"-i"}, true},
    {"RestoringFromAnEmptyPipe", {"-d", "-i"}, true},
    {"ToStandardOutputFromAFileToAFullPipe", {"-c", "-i", "/dev/stdin"}, false},
};

class NonblockingStreams : public testing::TestWithParam<nonblocking_case> {};

TEST_P(NonblockingStreams, AreWaitedFor) {
    const nonblocking_case& c = GetParam();
    const test_support::bytes plain = test_support::crlf_text(300000, 5);
    const test_support::bytes stream = test_support::filter({"-i"}, plain).out;
    const bool restoring = c.args[0] == "-d";
    test_support::child_options options;
    options.program = test_support::program16();
    options.args = c.args;
    options.input = restoring ? stream : plain;
    options.descriptors = {test_support::piped(), test_support::piped(), test_support::piped()};
    if (c.input_side)
        options.descriptors[0] = test_support::nonblocking(test_support::piped());
    else
        options.descriptors[1] = test_support::nonblocking(test_support::full_pipe());
    // The output is drained, or the input fed, only after a moment, by when the program has met
    // the pipe full, or empty.
    options.meanwhile = [](pid_t, const std::atomic<bool>& ended) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (!ended && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    const auto r = test_support::run_child(options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.collected[2], "");
    EXPECT_TRUE(test_support::from_string(r.collected[1]) == (restoring ? plain : stream));
}

INSTANTIATE_TEST_SUITE_P(Table, NonblockingStreams, testing::ValuesIn(nonblocking_cases),
                         test_support::label_of<nonblocking_case>);

} // namespace
