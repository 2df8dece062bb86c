// Named files that go wrong: names that cannot be read, inputs that are no compressed streams,
// read and write failures in the middle of a job, damaged streams, interrupts, and inputs that
// are no plain files (FIFOs). A failure that concerns one file skips it; a failure in the middle
// of a job ends the run with status 1 and leaves no partial output behind.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <regex>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/programs.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::build;
using test_support::build12;
using test_support::build16;
using test_support::bytes;
using test_support::filter;
using test_support::label_of;
using test_support::run_in;
using test_support::shrinking;

constexpr auto patience = std::chrono::seconds(30);

// Names and contents of everything in the folder ("<dir>" for a folder, "<fifo>" for a FIFO).
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_symlink())
            entries[name] = "-> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            entries[name] = "<dir>";
        else if (entry.is_fifo())
            entries[name] = "<fifo>";
        else
            entries[name] = test_support::to_string(test_support::read_file(entry.path()));
    }
    return entries;
}

// A run of the program that the test can signal while it works. Standard input is /dev/null;
// standard output and standard error go to files in a folder of their own.
class child_run {
  public:
    child_run(const build& b, const std::vector<std::string>& args, const fs::path& cwd,
              std::optional<rlim_t> file_size_limit = std::nullopt)
        : err_path_(logs_ / "stderr") {
        std::vector<std::string> argv_text{b.program().string()};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argv_text)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string folder = cwd.string(), out = (logs_ / "stdout").string(),
                          err = err_path_.string();
        pid_ = ::fork();
        if (pid_ != 0) return;
        const int in_fd = ::open("/dev/null", O_RDONLY);
        const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in_fd < 0 || out_fd < 0 || err_fd < 0 || ::dup2(in_fd, 0) < 0 ||
            ::dup2(out_fd, 1) < 0 || ::dup2(err_fd, 2) < 0 || ::chdir(folder.c_str()) != 0)
            ::_exit(127);
        if (file_size_limit) {
            const rlimit limit{*file_size_limit, *file_size_limit};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(127);
            // A write past the limit then fails with EFBIG instead of ending the process.
            ::signal(SIGXFSZ, SIG_IGN);
        }
        ::execv(argv_text[0].c_str(), argv.data());
        ::_exit(127);
    }

    ~child_run() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    child_run(const child_run&) = delete;
    child_run& operator=(const child_run&) = delete;

    bool started() const { return pid_ > 0; }
    void send(int signal_number) { ::kill(pid_, signal_number); }

    // The exit status, or -1 when a signal ended the program (or the patience ran out).
    int finish() {
        status_ = test_support::finish_within(
            pid_, patience, [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); });
        return *status_;
    }

    std::string err() const { return test_support::to_string(test_support::read_file(err_path_)); }

  private:
    test_support::temp_dir logs_;
    fs::path err_path_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Feeds a FIFO from a thread: the data once (then, if asked, removes the FIFO before closing
// it), or the data over and over until stopped or until the reader is gone.
class fifo_writer {
  public:
    fifo_writer(fs::path fifo, bytes data, bool endless, bool unlink_before_close = false)
        : thread_([this, fifo = std::move(fifo), data = std::move(data), endless,
                   unlink_before_close] { feed(fifo, data, endless, unlink_before_close); }) {}
    ~fifo_writer() {
        stop_ = true;
        thread_.join();
    }
    fifo_writer(const fifo_writer&) = delete;
    fifo_writer& operator=(const fifo_writer&) = delete;

  private:
    void feed(const fs::path& fifo, const bytes& data, bool endless, bool unlink_before_close) {
        ::signal(SIGPIPE, SIG_IGN);
        int fd = -1;
        // Not blocking in open, so that a reader that never comes cannot hang the test.
        while (!stop_ && (fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (fd < 0) return;
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        do {
            for (std::size_t done = 0; done < data.size() && !stop_;) {
                const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    ::close(fd);
                    return; // the reader is gone
                }
                done += static_cast<std::size_t>(n);
            }
        } while (endless && !stop_);
        if (unlink_before_close) ::unlink(fifo.c_str());
        ::close(fd);
    }

    std::atomic<bool> stop_{false};
    std::thread thread_;
};

bool wait_until(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bytes compressed(const bytes& data) {
    return filter({"-i"}, data).out;
}

// --- Failures that skip one file: reported, nothing created or removed, status 1 ---

struct skip_case {
    const char* label;
    const build* b;
    std::function<void(const fs::path&)> prepare;
    std::vector<std::string> args;
    std::string report;
};

void PrintTo(const skip_case& c, std::ostream* os) {
    *os << c.label;
}

const auto file = [](std::string name, bytes data) {
    return [name = std::move(name), data = std::move(data)](const fs::path& dir) {
        test_support::write_file(dir / name, data);
    };
};
const auto folder = [](std::string name) {
    return [name = std::move(name)](const fs::path& dir) { fs::create_directory(dir / name); };
};

const skip_case skip_cases[] = {
    {"Directory", &build16, folder("dir"), {"dir"}, "dir: Is a directory\n"},
    {"Missing",
     &build16,
     [](const fs::path&) {},
     {"nothere"},
     "nothere: No such file or directory\n"},
    {"RestoreMissing",
     &build16,
     [](const fs::path&) {},
     {"-d", "nothere"},
     "nothere.Z: No such file or directory\n"},
    {"RestoreDirectory", &build16, folder("pack.Z"), {"-d", "pack"}, "pack.Z: Is a directory\n"},
    {"OutputIsDirectory",
     &build16,
     [](const fs::path& dir) {
         test_support::write_file(dir / "foo", shrinking(1));
         fs::create_directory(dir / "foo.Z");
     },
     {"-f", "foo"},
     "foo.Z: Is a directory\n"},
    {"NotCompressed",
     &build16,
     file("foo.Z", test_support::from_string("plain text\n")),
     {"-d", "foo"},
     "foo.Z: not in compressed format\n"},
    {"EmptyStream",
     &build16,
     file("foo.Z", {}),
     {"-d", "foo"},
     "foo.Z: not in compressed format\n"},
    {"SecondMagicByteWrong",
     &build16,
     file("foo.Z", {0x1F, 0x9E, 0x90, 0x41, 0x00}),
     {"-d", "foo"},
     "foo.Z: not in compressed format\n"},
    {"MagicOnly",
     &build16,
     file("foo.Z", {0x1F, 0x9D}),
     {"-d", "foo"},
     "foo.Z: compressed with 31 bits, can only handle 16 bits\n"},
    {"MagicOnlySmallBuild",
     &build12,
     file("foo.Z", {0x1F, 0x9D}),
     {"-d", "foo"},
     "foo.Z: compressed with 31 bits, can only handle 12 bits\n"},
    // The restored name is the argument less two characters: here nothing, which cannot be opened.
    {"RestoredNameEmpty",
     &build16,
     [](const fs::path& dir) { test_support::write_file(dir / "XZ", compressed(shrinking(2))); },
     {"-d", "XZ"},
     ": No such file or directory\n"},
    {"WideStreamSmallBuild",
     &build12,
     [](const fs::path& dir) { test_support::write_file(dir / "foo.Z", compressed(shrinking(2))); },
     {"-d", "foo.Z"},
     "foo.Z: compressed with 16 bits, can only handle 12 bits\n"},
};

class FileFaultsSkipped : public testing::TestWithParam<skip_case> {};

TEST_P(FileFaultsSkipped, ReportedAndLeftAlone) {
    const auto& c = GetParam();
    test_support::temp_dir dir;
    c.prepare(dir.path());
    const auto before = snapshot(dir.path());
    std::vector<std::string> args{"-v"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = run_in(*c.b, dir.path(), args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.report);
    EXPECT_EQ(snapshot(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Table, FileFaultsSkipped, testing::ValuesIn(skip_cases),
                         label_of<skip_case>);

// Files that fail in different ways among good ones: each reported in turn, the rest done, and
// the run's status tells that some failed.
TEST(FileFaultsMixedRun, ReportsInOrderAndGoesOn) {
    test_support::temp_dir dir;
    const bytes one = shrinking(3), two = shrinking(4), three = shrinking(5);
    test_support::write_file(dir / "one", one);
    test_support::write_file(dir / "two.Z", two);
    test_support::write_file(dir / "three", three);
    fs::create_directory(dir / "dir");

    const auto r =
        run_in(build16, dir.path(), {"-v", "-i", "one", "missing", "two.Z", "dir", "three"});
    EXPECT_EQ(r.status, 1);
    const std::regex expected(R"(one: Compression: \d+\.\d\d% -- replaced with one\.Z\n)"
                              R"(missing: No such file or directory\n)"
                              R"(two\.Z: already has \.Z suffix -- no change\n)"
                              R"(dir: Is a directory\n)"
                              R"(three: Compression: \d+\.\d\d% -- replaced with three\.Z\n)");
    EXPECT_TRUE(std::regex_match(r.err, expected)) << r.err;
    const auto after = snapshot(dir.path());
    EXPECT_EQ(after.size(), 4u);
    EXPECT_EQ(after.at("two.Z"), test_support::to_string(two));
    EXPECT_EQ(after.at("dir"), "<dir>");
    EXPECT_EQ(filter({"-d", "-i"}, test_support::read_file(dir / "one.Z")).out, one);
    EXPECT_EQ(filter({"-d", "-i"}, test_support::read_file(dir / "three.Z")).out, three);
}

// --- Failures in the middle of a job: reported, partial output removed, status 1 ---

// The first read of /proc/self/mem fails with EIO, after the file has been opened.
TEST(FileFaultsRead, FailureEndsTheRunAndRemovesTheOutput) {
    if (!fs::exists("/proc/self/mem")) GTEST_SKIP() << "no /proc/self/mem on this host";
    test_support::temp_dir dir;
    fs::create_symlink("/proc/self/mem", dir / "mem");
    const auto before = snapshot(dir.path());
    const auto r = run_in(build16, dir.path(), {"-f", "mem"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "mem: Input/output error\n");
    EXPECT_EQ(snapshot(dir.path()), before);
}

// Where the write fails: at the first write (the limit leaves room for the message on the
// standard error file only), at a later flush of a full output buffer, or only at the final
// flush of a small output.
struct write_case {
    const char* label;
    bool restoring;
    std::size_t input_size;
    rlim_t file_size_limit;
};

void PrintTo(const write_case& c, std::ostream* os) {
    *os << c.label;
}

class FileFaultsWrite : public testing::TestWithParam<write_case> {};

TEST_P(FileFaultsWrite, FileSizeLimitEndsTheRunAndRemovesTheOutput) {
    const write_case& c = GetParam();
    test_support::temp_dir dir;
    if (c.restoring)
        test_support::write_file(dir / "big.Z",
                                 compressed(test_support::byte_runs(c.input_size, 30, 6)));
    else
        test_support::write_file(dir / "big", test_support::random_bytes(c.input_size, 6));
    const auto before = snapshot(dir.path());

    std::vector<std::string> args{"-f", "-i", "big"};
    if (c.restoring) args.insert(args.begin(), "-d");
    child_run run(build16, args, dir.path(), c.file_size_limit);
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.finish(), 1);
    EXPECT_EQ(run.err(), c.restoring ? "big: File too large\n" : "big.Z: File too large\n");
    EXPECT_EQ(snapshot(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Table, FileFaultsWrite,
                         testing::Values(write_case{"CompressingAtTheFirstWrite", false, 200000,
                                                    64},
                                         write_case{"CompressingMidway", false, 200000, 100000},
                                         write_case{"CompressingAtTheEnd", false, 20000, 8192},
                                         write_case{"RestoringAtTheFirstWrite", true, 400000, 64},
                                         write_case{"RestoringMidway", true, 400000, 100000},
                                         write_case{"RestoringAtTheEnd", true, 30000, 8192}),
                         label_of<write_case>);

class FileFaultsCorrupt : public testing::TestWithParam<build> {};

TEST_P(FileFaultsCorrupt, DamagedStreamEndsTheRunAndRemovesTheOutput) {
    test_support::temp_dir dir;
    test_support::write_file(dir / "bad.Z", test_support::looping_stream());
    const auto before = snapshot(dir.path());
    const auto r = run_in(GetParam(), dir.path(), {"-d", "-i", "bad"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "bad.Z: corrupt input\n");
    EXPECT_EQ(snapshot(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Builds, FileFaultsCorrupt, testing::Values(build16, build12),
                         [](const testing::TestParamInfo<build>& row) {
                             return std::string(row.param.name);
                         });

// --- Interrupts: the partial output removed, nothing printed, status 1 ---

struct interrupt_case {
    const char* label;
    int signal_number;
    bool from_fifo;
};

void PrintTo(const interrupt_case& c, std::ostream* os) {
    *os << c.label;
}

class FileFaultsInterrupt : public testing::TestWithParam<interrupt_case> {};

TEST_P(FileFaultsInterrupt, RemovesThePartialOutput) {
    const auto& c = GetParam();
    test_support::temp_dir dir;
    const fs::path source = dir / "big", output = dir / "big.Z";
    const bytes data = test_support::random_bytes(c.from_fifo ? (1u << 20) : (48u << 20), 9);
    std::optional<fifo_writer> writer;
    if (c.from_fifo)
        ASSERT_EQ(::mkfifo(source.c_str(), 0644), 0);
    else
        test_support::write_file(source, data);

    child_run run(build16, {"-i", "big"}, dir.path());
    ASSERT_TRUE(run.started());
    if (c.from_fifo) writer.emplace(source, data, true);
    // Output on disk means the job is under way.
    ASSERT_TRUE(wait_until([&] {
        std::error_code ec;
        return fs::file_size(output, ec) > 0 && !ec;
    }));
    run.send(c.signal_number);
    EXPECT_EQ(run.finish(), 1);
    writer.reset();
    EXPECT_EQ(run.err(), "");
    EXPECT_FALSE(fs::exists(output));
    if (c.from_fifo)
        EXPECT_TRUE(fs::is_fifo(source));
    else
        EXPECT_EQ(test_support::read_file(source), data);
}

INSTANTIATE_TEST_SUITE_P(Table, FileFaultsInterrupt,
                         testing::Values(interrupt_case{"InterruptOnFile", SIGINT, false},
                                         interrupt_case{"TerminateOnFile", SIGTERM, false},
                                         interrupt_case{"InterruptOnFifo", SIGINT, true},
                                         interrupt_case{"TerminateOnFifo", SIGTERM, true}),
                         label_of<interrupt_case>);

// --- A FIFO as the named input ---

// Its size is unknown, so it is compressed as filter mode compresses: the same stream, however
// many strings it holds. The FIFO is no copy of the data, and stays.
TEST(FileFaultsFifo, CompressedLikeTheFilter) {
    test_support::temp_dir dir;
    const bytes data = test_support::crlf_text(400000, 10);
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
    child_run run(build16, {"-i", "pipe"}, dir.path());
    ASSERT_TRUE(run.started());
    {
        fifo_writer writer(dir / "pipe", data, false);
        EXPECT_EQ(run.finish(), 0);
    }
    EXPECT_EQ(run.err(), "");
    const auto after = snapshot(dir.path());
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after.at("pipe"), "<fifo>");
    ASSERT_EQ(after.count("pipe.Z"), 1u);
    const bytes packed = test_support::read_file(dir / "pipe.Z");
    EXPECT_EQ(packed, compressed(data));
    EXPECT_EQ(filter({"-d", "-i"}, packed).out, data);
}

// A source that is gone when its job ends: reported, and the output is kept as it was made,
// for its owner only, since it is no longer known what it should take over. That holds for an
// output that existed before as well. The file counts as failed.
struct gone_case {
    const char* label;
    bool output_existed;
};

void PrintTo(const gone_case& c, std::ostream* os) {
    *os << c.label;
}

class FileFaultsSourceGone : public testing::TestWithParam<gone_case> {};

TEST_P(FileFaultsSourceGone, OutputKeptForItsOwnerOnly) {
    test_support::temp_dir dir;
    const bytes data = test_support::crlf_text(20000, 11);
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
    if (GetParam().output_existed) {
        test_support::write_file(dir / "pipe.Z", test_support::from_string("an older output"));
        ASSERT_EQ(::chmod((dir / "pipe.Z").c_str(), 0666), 0);
    }
    child_run run(build16, {"-f", "-i", "pipe"}, dir.path());
    ASSERT_TRUE(run.started());
    {
        fifo_writer writer(dir / "pipe", data, false, true);
        EXPECT_EQ(run.finish(), 1);
    }
    EXPECT_EQ(run.err(), "pipe: No such file or directory\n");
    const auto after = snapshot(dir.path());
    ASSERT_EQ(after.size(), 1u);
    ASSERT_EQ(after.count("pipe.Z"), 1u);
    struct stat s {};
    ASSERT_EQ(::stat((dir / "pipe.Z").c_str(), &s), 0);
    EXPECT_EQ(s.st_mode & 07777, 0600u);
    EXPECT_EQ(filter({"-d", "-i"}, test_support::read_file(dir / "pipe.Z")).out, data);
}

INSTANTIATE_TEST_SUITE_P(Table, FileFaultsSourceGone,
                         testing::Values(gone_case{"NewOutput", false},
                                         gone_case{"OutputReplaced", true}),
                         label_of<gone_case>);

} // namespace
