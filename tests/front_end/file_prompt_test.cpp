// The question asked before an existing output is replaced. The program asks on standard error
// and reads the reply from the same handle, so these tests give it a pseudo-terminal as its
// standard error, read the prompts from the master side and type the replies there.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "support/programs.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::bytes;
using test_support::filter;
using test_support::label_of;

// An upper limit for each wait, not a delay: a wait ends as soon as its text or the end of the
// program is seen.
constexpr auto patience = std::chrono::seconds(10);

// One run of the program whose standard error is a terminal (or any descriptor given).
class console_run {
  public:
    // With stderr_fd < 0 the program's standard error is the slave side of a fresh
    // pseudo-terminal with echo and output processing off.
    console_run(const fs::path& program, const std::vector<std::string>& args, const fs::path& cwd,
                int stderr_fd = -1) {
        int slave = stderr_fd;
        // Set before any early return. A failed setup leaves pid_ at -1, which started() reports,
        // and the destructor still closes whatever master was opened.
        terminal_ = stderr_fd < 0;
        if (terminal_) {
            // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test
            // process.
            master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
            if (master_ < 0 || ::fcntl(master_, F_SETFD, FD_CLOEXEC) != 0 ||
                ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
                return;
            const char* slave_name = ::ptsname(master_);
            if (slave_name == nullptr) return;
            slave = ::open(slave_name, O_RDWR | O_NOCTTY | O_CLOEXEC);
            if (slave < 0) return;
            termios modes{};
            ::tcgetattr(slave, &modes);
            // Without echo the typed replies do not come back through the master, so text() holds
            // the program's own output and can be compared exactly.
            modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
            // With output processing on, each "\n" would arrive as "\r\n" and the expected texts
            // would not match.
            modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
            ::tcsetattr(slave, TCSANOW, &modes);
        }
        std::vector<std::string> argv_text{program.string()};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // The pointers are taken after the last insertion, since a vector that grew could move the
        // strings and leave the pointers dangling. execv also needs the closing null pointer.
        for (auto& a : argv_text)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string folder = cwd.string();

        // The strings and vectors are built before this point, which leaves the child with plain
        // system calls. If fork fails, pid_ is -1 and started() is false.
        pid_ = ::fork();
        if (pid_ == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            // dup2 leaves close-on-exec off on the copy, so descriptor 2 outlives execv although
            // the slave was opened with it. The folder changes before execv, so a relative program
            // path would be looked up from cwd.
            if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 || ::dup2(slave, 2) < 0 ||
                ::chdir(folder.c_str()) != 0)
                ::_exit(127);
            ::execv(argv_text[0].c_str(), argv.data());
            ::_exit(127);
        }
        // Once the parent's slave is closed, the child's copy is the last one, and reading the
        // master fails after the program ends instead of waiting for more. A descriptor passed in
        // by the caller stays open and remains the caller's to close.
        if (terminal_) ::close(slave);
    }

    ~console_run() {
        // Reached without a status when an ASSERT left the test before finish(); the program is
        // then killed and reaped. The test for pid_ > 0 matters, because kill with -1 would signal
        // every process it may reach.
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) ::close(master_);
    }

    console_run(const console_run&) = delete;
    console_run& operator=(const console_run&) = delete;

    // Tells that the fork worked, not that the program was executed: a failed execv appears later
    // as exit status 127 from finish().
    bool started() const { return pid_ > 0 && (master_ >= 0 || !terminal_); }

    // Reads the terminal until the text has appeared after what earlier waits consumed.
    bool wait_for(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        // The search covers all unconsumed text each time, so a prompt that arrives in two pieces
        // is still found.
        while (seen_.find(text, consumed_) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline || !read_some(100)) return false;
        }
        // Text behind the match stays available to the next wait, while an earlier prompt cannot
        // satisfy a later one.
        consumed_ = seen_.find(text, consumed_) + text.size();
        return true;
    }

    // The reply must bring its own "\n", as the terminal is still in line mode and hands over
    // whole lines. A failed write is not reported here; it shows in the checks that follow.
    void type(const std::string& reply) {
        [[maybe_unused]] const ssize_t n = ::write(master_, reply.data(), reply.size());
    }

    // Waits for the end of the program (killing it after the patience runs out) and collects
    // the rest of its terminal output; the exit status, or -1.
    int finish() {
        // The callback empties the terminal during the wait, as a program blocked on a full
        // terminal could not end. Storing the status also stops the destructor from signalling a
        // process number that may since have been reused. Call this only after started() has
        // returned true.
        status_ = test_support::finish_within(pid_, patience, [this] { read_some(10); });
        // Collects what was still buffered when the program ended. The test of master_ is
        // essential: without a terminal read_some(0) returns true each time and the loop would not
        // end.
        while (master_ >= 0 && read_some(0)) {
        }
        return *status_;
    }

    // Everything the program wrote on its terminal so far.
    const std::string& text() const { return seen_; }

  private:
    // True means that waiting further makes sense, even if nothing arrived; false means the
    // terminal is closed or, with a timeout of 0, that nothing is pending.
    bool read_some(int timeout_ms) {
        if (master_ < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
            return true;
        }
        pollfd p{master_, POLLIN, 0};
        // A timeout counts as success for a positive limit, so wait_for goes on to its deadline,
        // and as false for 0, which ends the draining loop in finish().
        if (::poll(&p, 1, timeout_ms) <= 0) return timeout_ms > 0;
        char buffer[4096];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) return false; // EIO once the program has closed its side
        seen_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    int master_ = -1;
    bool terminal_ = false;
    pid_t pid_ = -1;
    // Empty until finish() has run, which is how the destructor knows whether the child still has
    // to be reaped.
    std::optional<int> status_;
    std::string seen_;
    // An index into seen_, which is appended to and not trimmed, so the index stays valid.
    std::size_t consumed_ = 0;
};

// Compared byte for byte, including the blank at the end; the reply follows on the same line.
std::string prompt_for(const std::string& output) {
    return output + " already exists; do you wish to overwrite " + output + " (y or n)? ";
}

bytes plain_data(std::uint32_t seed) {
    return test_support::crlf_text(2000, seed);
}
// Plain text, not a compressed stream, so an output that was left alone is easily told from a new
// one.
const bytes old_output = test_support::from_string("the output from an earlier run\n");

bytes compressed(const bytes& data) {
    return filter({"-i"}, data).out;
}

bytes restored(const fs::path& file) {
    return filter({"-d", "-i"}, test_support::read_file(file)).out;
}

// One file whose output already exists, compressed or restored, and one reply.
struct reply_case {
    const char* label;
    bool restoring;
    std::string reply;
    bool accepted;
};

void PrintTo(const reply_case& c, std::ostream* os) {
    *os << c.label;
}

// The first character decides, and only a small y accepts: "yes" and "y and then some" replace the
// file, while "Y" and an empty line decline.
const reply_case reply_cases[] = {
    {"LowerY", false, "y\n", true},
    {"Yes", false, "yes\n", true},
    {"YFollowedByText", false, "y and then some\n", true},
    {"UpperY", false, "Y\n", false},
    {"LowerN", false, "n\n", false},
    {"No", false, "no\n", false},
    {"EmptyLine", false, "\n", false},
    {"RestoreYes", true, "yes\n", true},
    {"RestoreNo", true, "n\n", false},
};

class FilePrompt : public testing::TestWithParam<reply_case> {};

TEST_P(FilePrompt, ReplyDecides) {
    const auto& c = GetParam();
    test_support::temp_dir dir;
    const bytes data = plain_data(3);
    const std::string source = c.restoring ? "foo.Z" : "foo";
    const std::string output = c.restoring ? "foo" : "foo.Z";
    const bytes source_bytes = c.restoring ? compressed(data) : data;
    test_support::write_file(dir / source, source_bytes);
    test_support::write_file(dir / output, old_output);

    const std::vector<std::string> args = c.restoring ? std::vector<std::string>{"-d", "-i", "foo"}
                                                      : std::vector<std::string>{"-i", "foo"};
    console_run run(test_support::program16(), args, dir.path());
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.wait_for(prompt_for(output))) << "seen: " << run.text();
    run.type(c.reply);
    // A file not overwritten is left as it was.
    EXPECT_EQ(run.finish(), c.accepted ? 0 : 2);

    if (c.accepted) {
        EXPECT_EQ(run.text(), prompt_for(output));
        EXPECT_FALSE(fs::exists(dir / source));
        const bytes now = test_support::read_file(dir / output);
        EXPECT_EQ(c.restoring ? now : restored(dir / output), data);
    } else {
        EXPECT_EQ(run.text(), prompt_for(output) + "\tnot overwritten\n");
        EXPECT_EQ(test_support::read_file(dir / source), source_bytes);
        EXPECT_EQ(test_support::read_file(dir / output), old_output);
    }
}

INSTANTIATE_TEST_SUITE_P(Replies, FilePrompt, testing::ValuesIn(reply_cases), label_of<reply_case>);

// Two existing outputs in one run: each prompt waits for its own line, whatever was left of
// the first reply.
struct two_replies_case {
    const char* label;
    std::string first, second;
    bool first_accepted, second_accepted;
};

void PrintTo(const two_replies_case& c, std::ostream* os) {
    *os << c.label;
}

// In NoThenYes the "o" left over from "no" must not answer the second prompt: if it did, b.Z would
// be kept although "y" was typed for it.
const two_replies_case two_replies_cases[] = {
    {"NoThenYes", "no\n", "y\n", false, true},
    {"YesWithBlanksThenEmpty", "yes   \n", "\n", true, false},
    {"LongDeclineThenLongAccept", "nope, keep it\n", "yes, replace it\n", false, true},
};

class FilePromptTwice : public testing::TestWithParam<two_replies_case> {};

TEST_P(FilePromptTwice, EachPromptTakesItsOwnLine) {
    const auto& c = GetParam();
    test_support::temp_dir dir;
    const bytes a = plain_data(11), b = plain_data(12);
    test_support::write_file(dir / "a", a);
    test_support::write_file(dir / "b", b);
    test_support::write_file(dir / "a.Z", old_output);
    test_support::write_file(dir / "b.Z", old_output);

    console_run run(test_support::program16(), {"-i", "a", "b"}, dir.path());
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.wait_for(prompt_for("a.Z"))) << "seen: " << run.text();
    run.type(c.first);
    ASSERT_TRUE(run.wait_for(prompt_for("b.Z"))) << "seen: " << run.text();
    run.type(c.second);
    EXPECT_EQ(run.finish(), c.first_accepted && c.second_accepted ? 0 : 2);

    const std::string declined = "\tnot overwritten\n";
    EXPECT_EQ(run.text(), prompt_for("a.Z") + (c.first_accepted ? "" : declined) +
                              prompt_for("b.Z") + (c.second_accepted ? "" : declined));
    const auto check = [&](const std::string& name, const bytes& data, bool accepted) {
        SCOPED_TRACE(name);
        if (accepted) {
            EXPECT_FALSE(fs::exists(dir / name));
            EXPECT_EQ(restored(dir / (name + ".Z")), data);
        } else {
            EXPECT_EQ(test_support::read_file(dir / name), data);
            EXPECT_EQ(test_support::read_file(dir / (name + ".Z")), old_output);
        }
    };
    check("a", a, c.first_accepted);
    check("b", b, c.second_accepted);
}

INSTANTIATE_TEST_SUITE_P(Replies, FilePromptTwice, testing::ValuesIn(two_replies_cases),
                         label_of<two_replies_case>);

// Standard error that is no terminal (a plain file): the prompt is declined at once, and
// nothing is read.
TEST(FilePromptUnreadable, StandardErrorFileDeclines) {
    test_support::temp_dir dir;
    const bytes data = plain_data(5);
    test_support::write_file(dir / "foo", data);
    test_support::write_file(dir / "foo.Z", old_output);
    const fs::path log = dir / "stderr.log";
    const int log_fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(log_fd, 0);
    int status = -1;
    {
        console_run run(test_support::program16(), {"-i", "foo"}, dir.path(), log_fd);
        ASSERT_TRUE(run.started());
        status = run.finish();
    }
    ::close(log_fd);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(test_support::to_string(test_support::read_file(log)),
              prompt_for("foo.Z") + "\tnot overwritten\n");
    EXPECT_EQ(test_support::read_file(dir / "foo"), data);
    EXPECT_EQ(test_support::read_file(dir / "foo.Z"), old_output);
}

// -f replaces without asking; -c writes nothing named, so there is nothing to ask about.
TEST(FilePromptSkipped, ForceReplacesWithoutAsking) {
    test_support::temp_dir dir;
    const bytes data = plain_data(6);
    test_support::write_file(dir / "foo", data);
    test_support::write_file(dir / "foo.Z", old_output);
    // This run gets no terminal to answer from, so the empty standard error below shows that no
    // prompt was written.
    const auto r = test_support::run_in(test_support::build16, dir.path(), {"-f", "-i", "foo"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(fs::exists(dir / "foo"));
    EXPECT_EQ(restored(dir / "foo.Z"), data);
}

TEST(FilePromptSkipped, ToStdoutNeverAsks) {
    test_support::temp_dir dir;
    const bytes data = plain_data(7);
    test_support::write_file(dir / "foo", data);
    test_support::write_file(dir / "foo.Z", old_output);
    const auto r = test_support::run_in(test_support::build16, dir.path(), {"-c", "-i", "foo"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(test_support::read_file(dir / "foo"), data);
    // The existing foo.Z is neither replaced nor asked about, while the new stream arrives on
    // standard output and is unpacked below.
    EXPECT_EQ(test_support::read_file(dir / "foo.Z"), old_output);
    EXPECT_EQ(filter({"-d", "-i"}, r.out).out, data);
}

} // namespace
