// The end of each named file: the report line, replacing the source or throwing the output
// away, the exit status of the run, the permission bits and time the output takes over, the
// translation of restored data, and -c, which creates and removes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <regex>
#include <set>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/programs.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::build;
using test_support::build16;
using test_support::builds;
using test_support::bytes;
using test_support::files_in;
using test_support::filter;
using test_support::growing;
using test_support::label_and_build;
using test_support::label_of;
using test_support::run_in;
using test_support::shrinking;

// --- The report line and what stays on disk ---

struct report_case {
    const char* label;
    // Chooses the input: data from growing() when true, from shrinking() when false.
    bool grows;
    std::vector<std::string> options;
    const char* report; // pattern of standard error; empty when nothing may be printed
    int status;
    // When true the folder must end with foo.Z alone, when false with an untouched foo alone.
    bool replaced;
};

// gtest finds this by argument-dependent lookup and prints the label in failure messages instead
// of a dump of the struct's bytes, so it must stay in the same namespace as the struct.
void PrintTo(const report_case& c, std::ostream* os) {
    *os << c.label;
}

// An input that would grow is left alone with status 2, unless -f or -F forces the replacement,
// which counts as success with status 0 although the percentage is negative. The status does not
// depend on -v, and a -q after -v silences the line again.
const report_case report_cases[] = {
    {"ShrinksVerbose",
     false,
     {"-v"},
     R"(foo: Compression: \d+\.\d\d% -- replaced with foo\.Z\n)",
     0,
     true},
    {"ShrinksQuiet", false, {}, "", 0, true},
    {"ShrinksVerboseThenQuiet", false, {"-v", "-q"}, "", 0, true},
    {"GrowsVerbose",
     true,
     {"-v"},
     R"(foo: Compression: -\d+\.\d\d% -- file unchanged\n)",
     2,
     false},
    {"GrowsQuiet", true, {}, "", 2, false},
    {"GrowsForcedVerbose",
     true,
     {"-v", "-f"},
     R"(foo: Compression: -\d+\.\d\d% -- replaced with foo\.Z\n)",
     0,
     true},
    {"GrowsForcedQuiet", true, {"-F"}, "", 0, true},
};

// Combine pairs each row with each build, so the parameter is a tuple that the test takes apart
// with a structured binding.
class FileFinishReport : public testing::TestWithParam<std::tuple<report_case, build>> {};

TEST_P(FileFinishReport, LineStatusAndFiles) {
    const auto& [c, b] = GetParam();
    test_support::temp_dir dir;
    const bytes data = c.grows ? growing(1) : shrinking(1);
    test_support::write_file(dir / "foo", data);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-i", "foo"});

    const auto r = run_in(b, dir.path(), args);
    EXPECT_EQ(r.status, c.status);
    // The pattern has to match the whole of standard error, since regex_match does not search
    // inside the text: an extra line before or after the report fails the test as well.
    if (*c.report == '\0')
        EXPECT_EQ(r.err, "");
    else
        EXPECT_TRUE(std::regex_match(r.err, std::regex(c.report))) << r.err;
    if (c.replaced) {
        EXPECT_EQ(files_in(dir.path()), std::set<std::string>{"foo.Z"});
        // The build under test is not passed to filter, so the output is checked by a run of its
        // own and not by the build that wrote it.
        EXPECT_EQ(filter({"-d", "-i"}, test_support::read_file(dir / "foo.Z")).out, data);
    } else {
        EXPECT_EQ(files_in(dir.path()), std::set<std::string>{"foo"});
        EXPECT_EQ(test_support::read_file(dir / "foo"), data);
    }
}

// gtest names each test with the function given last. Those names must be unique and hold only
// letters, digits and underscores, so a new row needs a label that fits.
INSTANTIATE_TEST_SUITE_P(Table, FileFinishReport,
                         testing::Combine(testing::ValuesIn(report_cases),
                                          testing::ValuesIn(builds)),
                         label_and_build<report_case>);

// --- The exit status: 1 when any file failed, else 2 when any was left as it was, else 0 ---

enum class kind { shrinks, grows, missing, has_suffix, directory };

// One run over several files; the position in the list is the position on the command line.
struct status_case {
    const char* label;
    std::vector<kind> files;
    // Adds -c to the run. The expected status follows the same ranking with and without it: a file
    // that grows still gives 2.
    bool to_stdout;
    int status;
};

void PrintTo(const status_case& c, std::ostream* os) {
    *os << c.label;
}

// The pairs come in both orders because 1 outranks 2 although it is the smaller number.
// MissingThenGrows would fail if the last file decided the status, and GrowsThenMissing would fail
// if the largest value won.
const status_case status_cases[] = {
    {"ShrinksTwice", {kind::shrinks, kind::shrinks}, false, 0},
    {"Missing", {kind::missing}, false, 1},
    {"MissingThenShrinks", {kind::missing, kind::shrinks}, false, 1},
    {"ShrinksThenGrows", {kind::shrinks, kind::grows}, false, 2},
    {"GrowsThenShrinks", {kind::grows, kind::shrinks}, false, 2},
    {"ShrinksThenRefused", {kind::shrinks, kind::has_suffix}, false, 2},
    // A failure outweighs a file left as it was, wherever it comes.
    {"GrowsThenMissing", {kind::grows, kind::missing}, false, 1},
    {"MissingThenGrows", {kind::missing, kind::grows}, false, 1},
    {"GrowsThenDirectory", {kind::grows, kind::directory}, false, 1},
    {"ToStdoutShrinksThenGrows", {kind::shrinks, kind::grows}, true, 2},
    {"ToStdoutGrowsThenShrinks", {kind::grows, kind::shrinks}, true, 2},
    {"ToStdoutShrinksThenMissing", {kind::shrinks, kind::missing}, true, 1},
};

class FileFinishStatus : public testing::TestWithParam<status_case> {};

TEST_P(FileFinishStatus, EveryFileCounts) {
    const auto& c = GetParam();
    test_support::temp_dir dir;
    std::vector<std::string> args{"-i"};
    if (c.to_stdout) args.push_back("-c");
    for (std::size_t i = 0; i < c.files.size(); ++i) {
        const std::string name = "file" + std::to_string(i);
        // The index is the seed, so two files of the same kind in one run are generated from
        // different seeds.
        const auto seed = static_cast<std::uint32_t>(i);
        switch (c.files[i]) {
        case kind::shrinks: test_support::write_file(dir / name, shrinking(seed)); break;
        case kind::grows: test_support::write_file(dir / name, growing(seed)); break;
        // Nothing is created, but the name still goes on the command line below, which is what
        // makes the file missing for the program.
        case kind::missing: break;
        case kind::has_suffix:
            test_support::write_file(dir / (name + ".Z"), shrinking(seed));
            break;
        case kind::directory: fs::create_directory(dir / name); break;
        }
        // The file is named in full with its suffix, because it is the .Z in the argument that
        // makes the program refuse it.
        args.push_back(c.files[i] == kind::has_suffix ? name + ".Z" : name);
    }
    EXPECT_EQ(run_in(build16, dir.path(), args).status, c.status);
}

INSTANTIATE_TEST_SUITE_P(Table, FileFinishStatus, testing::ValuesIn(status_cases),
                         label_of<status_case>);

// --- Permission bits and modification time ---

// The time zone of the programs (children inherit it), for the length of one test.
class time_zone_scope {
  public:
    explicit time_zone_scope(const char* zone) {
        // The value is copied before setenv runs, as the string getenv returned may be overwritten
        // by it. An empty optional means that TZ was not set at all, which differs from TZ set to
        // an empty string.
        if (const char* old = std::getenv("TZ")) saved_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // Puts back the former value or removes the variable again, then calls tzset so that this
    // process's own time functions follow the change too.
    ~time_zone_scope() {
        if (saved_)
            ::setenv("TZ", saved_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    time_zone_scope(const time_zone_scope&) = delete;
    time_zone_scope& operator=(const time_zone_scope&) = delete;

  private:
    std::optional<std::string> saved_;
};

// Sets both times by path. Explicit times need ownership of the file, not write permission, so
// this works on a 0444 file. The ASSERT leaves only this helper: the calling test goes on, with
// the failure recorded.
void set_modification_time(const fs::path& file, std::time_t seconds, long nanoseconds = 0) {
    // The first entry is the access time, the second the modification time; only the second gets
    // the nanoseconds.
    const timespec times[2] = {{seconds, 0}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
}

// Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
// After a failure the caller gets a zeroed struct.
struct stat status_of(const fs::path& file) {
    struct stat s {};
    EXPECT_EQ(::stat(file.c_str(), &s), 0) << file;
    return s;
}

struct mode_case {
    const char* label;
    mode_t mode;
};

void PrintTo(const mode_case& c, std::ostream* os) {
    *os << c.label;
}

// The owner can read the file in each row, so the program can open its input. Removing the 0444
// source still works, because that needs write permission on the folder and not on the file.
const mode_case mode_cases[] = {
    {"OwnerAndGroupRead0640", 0640},
    {"OwnerOnly0600", 0600},
    {"ReadOnly0444", 0444},
    {"Executable0751", 0751},
};

class FileFinishMode : public testing::TestWithParam<std::tuple<mode_case, build>> {};

TEST_P(FileFinishMode, OutputTakesTheSourceBitsAndTime) {
    const auto& [c, b] = GetParam();
    test_support::temp_dir dir;
    const std::time_t source_time = 981173106; // 2001-02-03 04:05:06 UTC, an even second
    // The time is set without opening the output, so it is kept for a read-only one too.
    const bytes data = shrinking(4);
    test_support::write_file(dir / "foo", data);

    // One direction of the round trip. The source's bits and time are set afresh before the run,
    // so the second call does not depend on what the first one left on its output.
    const auto check = [&](const std::string& source, const std::string& output,
                           const std::vector<std::string>& args) {
        SCOPED_TRACE(output);
        // An explicit chmod, so that the umask of the test process has no influence on the bits.
        ASSERT_EQ(::chmod((dir / source).c_str(), c.mode), 0);
        set_modification_time(dir / source, source_time);
        const auto r = run_in(b, dir.path(), args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(files_in(dir.path()), std::set<std::string>{output});
        const struct stat s = status_of(dir / output);
        // The mask drops the file type from st_mode and keeps the permission bits along with
        // set-user-ID, set-group-ID and sticky, none of which may appear on the output.
        EXPECT_EQ(s.st_mode & 07777, c.mode);
        EXPECT_EQ(s.st_mtime, source_time);
    };
    check("foo", "foo.Z", {"-i", "foo"});
    // Must come second: it restores the foo.Z that the call above made, into a folder where foo is
    // gone.
    check("foo.Z", "foo", {"-d", "-i", "foo"});
    EXPECT_EQ(test_support::read_file(dir / "foo"), data);
}

INSTANTIATE_TEST_SUITE_P(Table, FileFinishMode,
                         testing::Combine(testing::ValuesIn(mode_cases), testing::ValuesIn(builds)),
                         label_and_build<mode_case>);

struct time_case {
    const char* label;
    const char* zone;
    std::time_t source;
    long nanoseconds;
    // An odd second goes down to the even one before it, and a time before 1980 is raised to the
    // start of 1980.
    std::time_t output; // the source's time in the 2-second steps from 1980 on, local time
};

void PrintTo(const time_case& c, std::ostream* os) {
    *os << c.label;
}

// A POSIX rule written out in full, so no zone database is needed: five hours behind UTC, with
// daylight saving time from the second Sunday in March to the first Sunday in November.
const char* const eastern = "EST5EDT,M3.2.0,M11.1.0";

// For example, 1686832497 is odd and becomes 1686832496, while 315532799, one second before 1980,
// goes up to 315532800. The lower bound is local midnight: in the eastern zone it lies five hours
// later, at 315532800 + 18000 = 315550800.
const time_case time_cases[] = {
    {"NewYear2000Midnight", "UTC", 946684800, 0, 946684800},
    {"SummerOddSecond", "UTC", 1686832497, 0, 1686832496},         // 2023-06-15 12:34:57
    {"LastSecondOf1999", "UTC", 946684799, 0, 946684798},          // 1999-12-31 23:59:59
    {"LeapDay", "UTC", 1709190489, 0, 1709190488},                 // 2024-02-29 07:08:09
    {"FirstOddSecondOf1980", "UTC", 315532801, 0, 315532800},      // 1980-01-01 00:00:01
    {"FractionDropped", "UTC", 1356961530, 750000000, 1356961530}, // 2012-12-31 13:45:30.75
    {"LastSecondOf1979", "UTC", 315532799, 0, 315532800},
    {"StartOfTheEpoch", "UTC", 0, 0, 315532800},
    {"LastDosYear", "UTC", 4354819199, 0, 4354819198},       // 2107-12-31 23:59:59
    {"EasternSummer", eastern, 1688509801, 0, 1688509800},   // 2023-07-04 18:30:01 EDT
    {"EasternWinter", eastern, 1673769603, 0, 1673769602},   // 2023-01-15 03:00:03 EST
    {"EasternBefore1980", eastern, 168523200, 0, 315550800}, // to 1980-01-01 00:00 EST
};

class FileFinishTime : public testing::TestWithParam<time_case> {};

TEST_P(FileFinishTime, OutputTakesTheSourceTime) {
    const auto& c = GetParam();
    // Has to exist before the first run, since a child takes its environment when it is started,
    // and it lasts until both runs are over.
    time_zone_scope zone(c.zone);
    test_support::temp_dir dir;
    test_support::write_file(dir / "foo", shrinking(5));

    set_modification_time(dir / "foo", c.source, c.nanoseconds);
    ASSERT_EQ(run_in(build16, dir.path(), {"-i", "foo"}).status, 0);
    struct stat s = status_of(dir / "foo.Z");
    EXPECT_EQ(s.st_mtim.tv_sec, c.output) << "compressed";
    EXPECT_EQ(s.st_mtim.tv_nsec, 0) << "compressed";

    // The output of the first run already carries an adjusted time. Setting the raw source time
    // again makes the restoring run do the adjustment itself.
    set_modification_time(dir / "foo.Z", c.source, c.nanoseconds);
    ASSERT_EQ(run_in(build16, dir.path(), {"-d", "-i", "foo"}).status, 0);
    s = status_of(dir / "foo");
    EXPECT_EQ(s.st_mtim.tv_sec, c.output) << "restored";
    EXPECT_EQ(s.st_mtim.tv_nsec, 0) << "restored";
}

INSTANTIATE_TEST_SUITE_P(Table, FileFinishTime, testing::ValuesIn(time_cases), label_of<time_case>);

// --- Translation of the plain side ---

struct translation_case {
    const char* label;
    // The second run restores what the first one made, so the two lists together decide which
    // translations the data goes through.
    std::vector<std::string> compress_options, restore_options;
    std::string source, restored;
};

void PrintTo(const translation_case& c, std::ostream* os) {
    *os << c.label;
}

// Without -i, compressing turns CR LF into LF and stops at the 0x1A byte, and restoring turns each
// LF into CR LF. In ImageThenText the CR is stored as data, so "one\r\n" comes back as
// "one\r\r\n". The literals are split after \x1A because the hex escape would otherwise take in
// the "af" of "after".
const translation_case translation_cases[] = {
    {"TextBothWays",
     {},
     {"-d"},
     "one\r\ntwo\r\n\x1A"
     "after the end",
     "one\r\ntwo\r\n"},
    {"TextThenImage",
     {},
     {"-d", "-i"},
     "one\r\ntwo\r\n\x1A"
     "after the end",
     "one\ntwo\n"},
    {"ImageBothWays", {"-i"}, {"-d", "-i"}, "one\r\ntwo\n\x1A\r", "one\r\ntwo\n\x1A\r"},
    {"ImageThenText", {"-i"}, {"-d"}, "one\r\ntwo\n", "one\r\r\ntwo\r\n"},
    {"NoHeaderBothWays",
     {"-i", "-n"},
     {"-d", "-i", "-n"},
     "no header at all\n",
     "no header at all\n"},
};

class FileFinishTranslation : public testing::TestWithParam<std::tuple<translation_case, build>> {};

TEST_P(FileFinishTranslation, RestoredBytes) {
    const auto& [c, b] = GetParam();
    test_support::temp_dir dir;
    test_support::write_file(dir / "foo", test_support::from_string(c.source));
    auto args = c.compress_options;
    args.insert(args.end(), {"-f", "foo"}); // such short data need not shrink
    ASSERT_EQ(run_in(b, dir.path(), args).status, 0);
    const bytes packed = test_support::read_file(dir / "foo.Z");
    // 0x1F 0x9D are the two bytes that open a compressed stream with a header. The size is tested
    // first, so a shorter output does not cause a read past its end.
    const bool has_header = packed.size() >= 2 && packed[0] == 0x1F && packed[1] == 0x9D;
    // args still holds the compress options here, so this line must stay above the reassignment: a
    // header is expected exactly when -n was not given.
    EXPECT_EQ(has_header, std::find(args.begin(), args.end(), "-n") == args.end());
    args = c.restore_options;
    args.push_back("foo");
    const auto r = run_in(b, dir.path(), args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // The first run replaced foo, so what is read here was written by the restoring run.
    EXPECT_EQ(test_support::to_string(test_support::read_file(dir / "foo")), c.restored);
}

INSTANTIATE_TEST_SUITE_P(Table, FileFinishTranslation,
                         testing::Combine(testing::ValuesIn(translation_cases),
                                          testing::ValuesIn(builds)),
                         label_and_build<translation_case>);

// --- A source that cannot be removed ---

// Marks a file immutable while it lives: it can then be read but not removed. Needs root and
// a file system that keeps the flag; active() tells whether it took.
class immutable_scope {
  public:
    // The flag is set in the body, when file_ already holds the path that set() opens. A failure
    // is not reported here: it only leaves active() false.
    explicit immutable_scope(fs::path file) : file_(std::move(file)) { active_ = set(true); }
    // Clears the flag so that the file can be deleted again. An object of this class must
    // therefore be destroyed before the temporary folder that holds its file, that is, declared
    // after it.
    ~immutable_scope() {
        if (active_) set(false);
    }
    immutable_scope(const immutable_scope&) = delete;
    immutable_scope& operator=(const immutable_scope&) = delete;
    bool active() const { return active_; }

  private:
    // Sets or clears the flag and tells whether that worked. Failure to open the file, to read its
    // flags or to write them all give false.
    bool set(bool on) {
        // Opening for reading is enough for both ioctl calls, and it still succeeds on an
        // immutable file, which clearing the flag relies on.
        const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            // The flags are read first and only this one bit is changed, so the file's other
            // attributes are written back as they were.
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    fs::path file_;
    bool active_ = false;
};

// The failed removal is reported in the middle of the line; both files stay, which is no
// replacement, so the status is 1.
TEST(FileFinishSourceKept, RemovalFailureIsReported) {
    test_support::temp_dir dir;
    const bytes data = shrinking(10);
    test_support::write_file(dir / "foo", data);
    // Comes after write_file, since an immutable file can no longer be written, and after dir, so
    // that it is destroyed first and the folder can be removed.
    immutable_scope lock(dir / "foo");
    if (!lock.active()) GTEST_SKIP() << "cannot make a file immutable here";
    const auto r = run_in(build16, dir.path(), {"-v", "-i", "foo"});
    EXPECT_EQ(r.status, 1);
    // The percentage is already printed when the removal fails, so the error text follows it
    // directly and ends that line. The rest of the report then says "written to" instead of
    // "replaced with".
    EXPECT_TRUE(std::regex_match(
        r.err,
        std::regex(
            R"(foo: Compression: \d+\.\d\d%foo: Operation not permitted\n -- written to foo\.Z\n)")))
        << r.err;
    EXPECT_EQ(files_in(dir.path()), (std::set<std::string>{"foo", "foo.Z"}));
    EXPECT_EQ(test_support::read_file(dir / "foo"), data);
    // The output is complete although the source stayed: a failed removal does not discard it.
    EXPECT_EQ(filter({"-d", "-i"}, test_support::read_file(dir / "foo.Z")).out, data);
}

// --- -c: everything to standard output, nothing created or removed ---

TEST(FileFinishToStdout, CompressesEachFileInTurn) {
    test_support::temp_dir dir;
    const bytes first = shrinking(8), second = shrinking(9);
    test_support::write_file(dir / "first.txt", first);
    test_support::write_file(dir / "second", second);
    // Has the name that compressing "second" would normally write to, so a run that ignored -c
    // would change it.
    test_support::write_file(dir / "second.Z", test_support::from_string("kept as it is"));

    const auto r = run_in(build16, dir.path(), {"-c", "-v", "-i", "first.txt", "second"});
    EXPECT_EQ(r.status, 0);
    // Even with -v there is no report line when the output goes to standard output.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(files_in(dir.path()), (std::set<std::string>{"first.txt", "second", "second.Z"}));
    EXPECT_EQ(test_support::read_file(dir / "first.txt"), first);
    EXPECT_EQ(test_support::read_file(dir / "second"), second);
    EXPECT_EQ(test_support::to_string(test_support::read_file(dir / "second.Z")), "kept as it is");
    // The expected output is the two streams back to back, each exactly as filter produces it for
    // that file alone, with nothing between them.
    bytes expected = filter({"-i"}, first).out;
    const bytes tail = filter({"-i"}, second).out;
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(r.out, expected);
}

TEST(FileFinishToStdout, RestoresWithoutRemovingTheSource) {
    test_support::temp_dir dir;
    // Packed with -i, so the stream holds bare LF. The CR LF expected below can therefore come
    // only from the restoring run, which has no -i.
    const bytes packed = filter({"-i"}, test_support::from_string("one\ntwo\n")).out;
    test_support::write_file(dir / "foo.Z", packed);
    // An existing file under the restored name: with -c it must be neither overwritten nor a
    // reason to fail.
    test_support::write_file(dir / "foo", test_support::from_string("kept"));

    const auto r = run_in(build16, dir.path(), {"-c", "-d", "-v", "foo"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(test_support::to_string(r.out), "one\r\ntwo\r\n");
    EXPECT_EQ(test_support::read_file(dir / "foo.Z"), packed);
    EXPECT_EQ(test_support::to_string(test_support::read_file(dir / "foo")), "kept");
}

} // namespace
