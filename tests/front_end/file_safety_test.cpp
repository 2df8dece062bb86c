// Nothing a user has is lost: what a run does to the files and descriptors around the streams
// it writes. Each case runs the real program in a folder of its own, with its standard
// descriptors as the case gives them, and checks afterwards every entry of the folder (kind,
// content, links, mode, owner, time), the messages and the exit status: links at the output
// name, outputs of the same run, sources that are no plain files, closed descriptors, prompts
// that cannot be answered, signals, sources that change while they are read, owners and
// set-ID bits, sources that cannot be removed, and -c writing into its own input.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/case_folder.hpp"
#include "support/child.hpp"
#include "support/programs.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::bytes;
using test_support::case_folder;
using test_support::descriptor_plan;
using test_support::growing;
using test_support::packed;
using test_support::packed_text;
using test_support::party;
using test_support::same;
using test_support::shrinking;
using test_support::unpacked;
using test_support::want;

// --- Data and message patterns ---

bytes text(const std::string& s) {
    return test_support::from_string(s);
}
bytes stream_of(const bytes& data) {
    return test_support::filter({"-i"}, data).out;
}
// Long enough that a test sees the output grow well before the end of the input.
const bytes& long_log() {
    static const bytes data = test_support::crlf_text(8u << 20, 31);
    return data;
}
const std::string appended_line = "one more line\r\n";
bytes long_log_appended() {
    bytes data = long_log();
    data.insert(data.end(), appended_line.begin(), appended_line.end());
    return data;
}

std::string literal(const std::string& s) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(s, special, R"(\$&)");
}
const std::string ratio = R"(Compression: -?\d+\.\d\d%)";
std::string prompt(const std::string& output) {
    return literal(output + " already exists; do you wish to overwrite " + output + " (y or n)? ");
}
std::string declined(const std::string& output) {
    return prompt(output) + literal("\tnot overwritten\n");
}
std::string cut_warning(const std::string& name) {
    return literal(name + ": part of filename extension will be replaced by XZ\n");
}
std::string written_earlier(const std::string& name, const std::string& output) {
    return literal(name + ": " + output + " was written earlier in this run -- not overwritten\n");
}
// The -v line of a named file: its name, the ratio when compressing, and how it ended.
std::string report(const std::string& name, const std::string& end, bool compressing = true) {
    return literal(name + ": ") + (compressing ? ratio : "") + literal(end + "\n");
}

// --- The cases ---

// Who runs the program: whoever runs the tests, root, or a user without root's rights (the
// tests switch to one when they run as root, and are that user otherwise).
enum class runner { me, root, unprivileged };

using meanwhile_step =
    std::function<void(const fs::path& dir, pid_t pid, const std::atomic<bool>& ended)>;

// Standard error to a file of its own outside the case folder, read back afterwards.
const fs::path log_file = "<log>";
descriptor_plan logged() {
    return test_support::opened(log_file, O_WRONLY | O_CREAT | O_TRUNC);
}
// A path relative to the case folder.
descriptor_plan in_folder(const std::string& name, int flags) {
    return test_support::opened(name, flags);
}
const descriptor_plan piped = test_support::piped();
const descriptor_plan closed = test_support::closed();
// Holds the program at its first message, which with -v comes right after its output is made.
const descriptor_plan held = test_support::full_pipe();

struct safety_case {
    const char* label = "";
    runner who = runner::me;
    std::function<void(case_folder&)> prepare = [](case_folder&) {};
    std::vector<std::string> args{};
    std::array<descriptor_plan, 3> descriptors{piped, piped, piped};
    std::string typed{}; // on the terminal, before the program reads
    std::optional<rlim_t> file_size_limit{};
    std::vector<int> ignored_signals{}; // from the start, as nohup leaves them
    meanwhile_step meanwhile{};
    int status = 0;
    std::string err{}; // a pattern for all that standard error shows
    std::vector<want> after{};
};

void PrintTo(const safety_case& c, std::ostream* os) {
    *os << c.label;
}

// Waits until the file exists and holds data, or the program has ended.
bool wait_for_data(const fs::path& file, const std::atomic<bool>& ended) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        std::error_code ec;
        if (fs::file_size(file, ec) > 0 && !ec) return true;
        if (ended || std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Does something to the folder while the program, its standard error held, waits at its first
// message: its output exists then, and nothing has been written to it yet.
meanwhile_step while_held(std::string output, std::function<void(const fs::path&, pid_t)> step) {
    return [output, step](const fs::path& dir, pid_t pid, const std::atomic<bool>& ended) {
        if (test_support::wait_for_entry(dir / output, true, ended)) step(dir, pid);
    };
}

// Waits until the program has ended, without reaping it, which is left to run_child.
void wait_for_end(pid_t pid) {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 &&
           errno == EINTR) {
    }
}

// Sends the signal to a held program and waits until it has ended: the held message must not
// go out first, as it would if the pipe were drained before the signal is taken.
meanwhile_step signal_held(std::string output, int signal_number) {
    return while_held(output, [signal_number](const fs::path&, pid_t pid) {
        ::kill(pid, signal_number);
        wait_for_end(pid);
    });
}

// Sends the signal once the output has data: in the middle of the job.
meanwhile_step signal_midway(std::string output, int signal_number) {
    return [output, signal_number](const fs::path& dir, pid_t pid, const std::atomic<bool>& ended) {
        if (wait_for_data(dir / output, ended)) ::kill(pid, signal_number);
    };
}

// Does something to the files while the program is stopped in the middle of the job.
meanwhile_step while_stopped(std::string output, std::function<void(const fs::path&)> step) {
    return [output, step](const fs::path& dir, pid_t pid, const std::atomic<bool>& ended) {
        if (!wait_for_data(dir / output, ended)) return;
        ::kill(pid, SIGSTOP);
        step(dir);
        ::kill(pid, SIGCONT);
    };
}

void append_to(const fs::path& file, const std::string& line) {
    std::ofstream(file, std::ios::binary | std::ios::app) << line;
}

// Links of both kinds at the output name, to the source and to a file elsewhere: the name is
// replaced, and nothing it led to is written.
const safety_case link_cases[] = {
    {.label = "CompressingOverAHardLinkToTheSource",
     .prepare =
         [](case_folder& f) {
             f.file("x", shrinking(1));
             f.hard_link("x", "x.Z");
         },
     .args = {"-f", "-i", "x"},
     .after = {packed("x.Z", "x")}},
    {.label = "CompressingOverASymbolicLinkToTheSource",
     .prepare =
         [](case_folder& f) {
             f.file("x", shrinking(2));
             f.symbolic_link("x", "x.Z");
         },
     .args = {"-f", "-i", "x"},
     .after = {packed("x.Z", "x")}},
    {.label = "RestoringOverAHardLinkToTheSource",
     .prepare =
         [](case_folder& f) {
             f.file("x.Z", stream_of(shrinking(3)));
             f.hard_link("x.Z", "x");
         },
     .args = {"-d", "-f", "-i", "x"},
     .after = {unpacked("x", "x.Z")}},
    {.label = "RestoringOverASymbolicLinkToTheSource",
     .prepare =
         [](case_folder& f) {
             f.file("x.Z", stream_of(shrinking(4)));
             f.symbolic_link("x.Z", "x");
         },
     .args = {"-d", "-f", "-i", "x"},
     .after = {unpacked("x", "x.Z")}},
    {.label = "RestoringOverASymbolicLinkToAFileElsewhere",
     .prepare =
         [](case_folder& f) {
             f.folder("outside");
             f.file("outside/victim", text("the victim's own data\n"), 0600);
             f.file("foo.Z", stream_of(shrinking(5)), 0640);
             f.symbolic_link("outside/victim", "foo");
         },
     .args = {"-d", "-f", "-i", "foo.Z"},
     .after = {same("outside"), same("outside/victim"), unpacked("foo", "foo.Z")}},
    {.label = "CompressingOverASymbolicLinkToAFileElsewhere",
     .prepare =
         [](case_folder& f) {
             f.folder("outside");
             f.file("outside/victim", text("the victim's own data\n"), 0600);
             f.file("foo", shrinking(6), 0640);
             f.symbolic_link("../outside/victim", "foo.Z");
         },
     .args = {"-f", "-i", "foo"},
     .after = {same("outside"), same("outside/victim"), packed("foo.Z", "foo")}},
    {.label = "CompressingOverAHardLinkToAFileElsewhere",
     .prepare =
         [](case_folder& f) {
             f.folder("outside");
             f.file("outside/victim", text("the victim's own data\n"), 0600);
             f.hard_link("outside/victim", "foo.Z");
             f.file("foo", shrinking(7));
         },
     .args = {"-f", "-i", "foo"},
     .after = {same("outside"), same("outside/victim").with_links(1), packed("foo.Z", "foo")}},
    {.label = "RestoringOverAHardLinkToAFileElsewhere",
     .prepare =
         [](case_folder& f) {
             f.folder("outside");
             f.file("outside/victim", text("the victim's own data\n"), 0600);
             f.hard_link("outside/victim", "foo");
             f.file("foo.Z", stream_of(shrinking(8)));
         },
     .args = {"-d", "-f", "-i", "foo"},
     .after = {same("outside"), same("outside/victim").with_links(1), unpacked("foo", "foo.Z")}},
    {.label = "SymbolicLinkElsewhereAnsweredYesOnATerminal",
     .prepare =
         [](case_folder& f) {
             f.folder("outside");
             f.file("outside/victim", text("the victim's own data\n"), 0600);
             f.file("foo", shrinking(9));
             f.symbolic_link("outside/victim", "foo.Z");
         },
     .args = {"-i", "foo"},
     .descriptors = {piped, piped, test_support::terminal()},
     .typed = "y\n",
     .err = prompt("foo.Z"),
     .after = {same("outside"), same("outside/victim"), packed("foo.Z", "foo")}},
    // A link that leads nowhere is an existing output all the same: asked about, and never
    // the way to a file made elsewhere.
    {.label = "DanglingSymbolicLinkIsAskedAbout",
     .prepare =
         [](case_folder& f) {
             f.folder("outside");
             f.file("foo", shrinking(10));
             f.symbolic_link("outside/new", "foo.Z");
         },
     .args = {"-i", "foo"},
     .status = 2,
     .err = declined("foo.Z"),
     .after = {same("outside"), same("foo"), same("foo.Z")}},
    {.label = "DanglingSymbolicLinkReplacedWithForce",
     .prepare =
         [](case_folder& f) {
             f.folder("outside");
             f.file("foo", shrinking(11));
             f.symbolic_link("outside/new", "foo.Z");
         },
     .args = {"-f", "-i", "foo"},
     .after = {same("outside"), packed("foo.Z", "foo")}},
    // The open of a FIFO for writing waits for a reader that never comes.
    {.label = "FifoAtTheOutputNameReplaced",
     .prepare =
         [](case_folder& f) {
             f.file("foo", shrinking(12));
             f.fifo("foo.Z");
         },
     .args = {"-f", "-i", "foo"},
     .after = {packed("foo.Z", "foo")}},
    {.label = "OutputNameThatCannotBeRemoved",
     .prepare =
         [](case_folder& f) {
             f.file("foo", shrinking(13));
             f.folder("foo.Z");
             f.file("foo.Z/inside", text("kept\n"));
         },
     .args = {"-f", "-i", "foo"},
     .status = 1,
     .err = literal("foo.Z: Is a directory\n"),
     .after = {same("foo"), same("foo.Z"), same("foo.Z/inside")}},
};

// Two jobs of one run with the same output: the first one's source is gone by then, so the
// second never replaces its output.
const safety_case same_output_cases[] = {
    {.label = "TwoSourcesOneOutputForced",
     .prepare =
         [](case_folder& f) {
             f.file("x.tar", shrinking(20));
             f.file("x.tgz", shrinking(21));
         },
     .args = {"-f", "-i", "x.tar", "x.tgz"},
     .status = 2,
     .err = cut_warning("x.tar") + cut_warning("x.tgz") + written_earlier("x.tgz", "x.tXZ"),
     .after = {packed("x.tXZ", "x.tar"), same("x.tgz")}},
    {.label = "TwoSourcesOneOutputThenTheLoopGoesOn",
     .prepare =
         [](case_folder& f) {
             f.file("x.tar", shrinking(22));
             f.file("x.tgz", shrinking(23));
             f.file("other", shrinking(24));
         },
     .args = {"-f", "-i", "x.tar", "x.tgz", "other"},
     .status = 2,
     .err = cut_warning("x.tar") + cut_warning("x.tgz") + written_earlier("x.tgz", "x.tXZ"),
     .after = {packed("x.tXZ", "x.tar"), same("x.tgz"), packed("other.Z", "other")}},
    {.label = "TwoSourcesOneOutputWithoutForce",
     .prepare =
         [](case_folder& f) {
             f.file("x.tar", shrinking(25));
             f.file("x.tgz", shrinking(26));
         },
     .args = {"-i", "x.tar", "x.tgz"},
     .status = 2,
     .err = cut_warning("x.tar") + cut_warning("x.tgz") + written_earlier("x.tgz", "x.tXZ"),
     .after = {packed("x.tXZ", "x.tar"), same("x.tgz")}},
    // The second job is not even asked about: a "y" typed for it stays unread.
    {.label = "TwoSourcesOneOutputYesOnATerminal",
     .prepare =
         [](case_folder& f) {
             f.file("x.tar", shrinking(27));
             f.file("x.tgz", shrinking(28));
             f.file("x.tXZ", text("an older output\n"));
         },
     .args = {"-i", "x.tar", "x.tgz"},
     .descriptors = {piped, piped, test_support::terminal()},
     .typed = "y\ny\n",
     .status = 2,
     .err = cut_warning("x.tar") + prompt("x.tXZ") + cut_warning("x.tgz") +
            written_earlier("x.tgz", "x.tXZ"),
     .after = {packed("x.tXZ", "x.tar"), same("x.tgz")}},
    {.label = "TwoStreamsOneRestoredName",
     .prepare =
         [](case_folder& f) {
             f.file("a.Z", stream_of(shrinking(29)));
             f.file("a.z", stream_of(shrinking(30)));
         },
     .args = {"-d", "-f", "-i", "a.Z", "a.z"},
     .status = 2,
     .err = written_earlier("a.z", "a"),
     .after = {unpacked("a", "a.Z"), same("a.z")}},
};

// Sources that are no plain files are read, and stay.
const safety_case special_source_cases[] = {
    {.label = "CharacterDeviceForced",
     .who = runner::root,
     .prepare = [](case_folder& f) { f.device("mynull", 1, 3); },
     .args = {"-f", "-v", "-i", "mynull"},
     .err = report("mynull", " -- written to mynull.Z"),
     .after = {same("mynull"), packed("mynull.Z", "mynull")}},
    {.label = "CharacterDeviceThatDoesNotGain",
     .who = runner::root,
     .prepare = [](case_folder& f) { f.device("mynull", 1, 3); },
     .args = {"-v", "-i", "mynull"},
     .status = 2,
     .err = report("mynull", " -- file unchanged"),
     .after = {same("mynull")}},
    // Writing a FIFO changes its time.
    {.label = "Fifo",
     .prepare = [](case_folder& f) { f.fifo("pipe", test_support::crlf_text(400000, 40)); },
     .args = {"-v", "-i", "pipe"},
     .err = report("pipe", " -- written to pipe.Z"),
     .after = {same("pipe").at_any_time(), packed("pipe.Z", "pipe").at_any_time()}},
    {.label = "FifoRestored",
     .prepare = [](case_folder& f) { f.fifo("pipe.Z", stream_of(shrinking(41))); },
     .args = {"-d", "-v", "-i", "pipe.Z"},
     .err = report("pipe.Z", " -- written to pipe", false),
     .after = {same("pipe.Z").at_any_time(), unpacked("pipe", "pipe.Z").at_any_time()}},
    {.label = "FifoThatDoesNotGain",
     .prepare = [](case_folder& f) { f.fifo("pipe", growing(42)); },
     .args = {"-v", "-i", "pipe"},
     .status = 2,
     .err = report("pipe", " -- file unchanged"),
     .after = {same("pipe").at_any_time()}},
    {.label = "FifoThatDoesNotGainForced",
     .prepare = [](case_folder& f) { f.fifo("pipe", growing(43)); },
     .args = {"-f", "-v", "-i", "pipe"},
     .err = report("pipe", " -- written to pipe.Z"),
     .after = {same("pipe").at_any_time(), packed("pipe.Z", "pipe").at_any_time()}},
    {.label = "Socket",
     .prepare = [](case_folder& f) { f.socket("sock"); },
     .args = {"-f", "-i", "sock"},
     .status = 1,
     .err = literal("sock: No such device or address\n"),
     .after = {same("sock")}},
};

// Each standard descriptor closed in turn: none of the run's files may become one.
const safety_case closed_descriptor_cases[] = {
    {.label = "InputClosed",
     .prepare = [](case_folder& f) { f.file("a", shrinking(50)); },
     .args = {"-v", "-i", "a"},
     .descriptors = {closed, piped, piped},
     .err = report("a", " -- replaced with a.Z"),
     .after = {packed("a.Z", "a")}},
    {.label = "OutputClosed",
     .prepare = [](case_folder& f) { f.file("a", shrinking(51)); },
     .args = {"-v", "-i", "a"},
     .descriptors = {piped, closed, piped},
     .err = report("a", " -- replaced with a.Z"),
     .after = {packed("a.Z", "a")}},
    {.label = "ErrorClosed",
     .prepare = [](case_folder& f) { f.file("a", shrinking(52)); },
     .args = {"-v", "-i", "a"},
     .descriptors = {piped, piped, closed},
     .after = {packed("a.Z", "a")}},
    // The output would be opened as descriptor 2 and take in the report line.
    {.label = "InputAndErrorClosed",
     .prepare = [](case_folder& f) { f.file("a", shrinking(53)); },
     .args = {"-v", "-i", "a"},
     .descriptors = {closed, piped, closed},
     .after = {packed("a.Z", "a")}},
    {.label = "RestoringWithInputAndErrorClosed",
     .prepare = [](case_folder& f) { f.file("a.Z", stream_of(shrinking(54))); },
     .args = {"-d", "-v", "-i", "a"},
     .descriptors = {closed, piped, closed},
     .after = {unpacked("a", "a.Z")}},
    // The reply would be read from the input file, which begins with "yes".
    {.label = "ErrorClosedAtThePrompt",
     .prepare =
         [](case_folder& f) {
             f.file("a",
                    text("yes\n" + test_support::to_string(test_support::crlf_text(20000, 55))));
             f.file("a.Z", text("old\n"));
         },
     .args = {"-i", "a"},
     .descriptors = {piped, piped, closed},
     .status = 2,
     .after = {same("a"), same("a.Z")}},
    // The null device holds the closed number, but is never read or written as the user's data.
    {.label = "FilterRestoringWithInputClosed",
     .args = {"-d"},
     .descriptors = {closed, piped, piped},
     .status = 1,
     .err = literal("stdin: Bad file descriptor\n")},
    {.label = "FilterCompressingWithInputClosed",
     .args = {},
     .descriptors = {closed, piped, piped},
     .status = 1,
     .err = literal("stdin: Bad file descriptor\n")},
    {.label = "FilterCompressingWithOutputClosed",
     .prepare = [](case_folder& f) { f.file("in", shrinking(56)); },
     .args = {},
     .descriptors = {in_folder("in", O_RDONLY), closed, piped},
     .status = 1,
     .err = literal("stdout: Bad file descriptor\n"),
     .after = {same("in")}},
    {.label = "ToStandardOutputClosed",
     .prepare = [](case_folder& f) { f.file("a", shrinking(57)); },
     .args = {"-c", "-i", "a"},
     .descriptors = {piped, closed, piped},
     .status = 1,
     .err = literal("stdout: Bad file descriptor\n"),
     .after = {same("a")}},
};

// A prompt whose reply cannot come from a terminal: asked, and declined at once.
const safety_case prompt_cases[] = {
    {.label = "ErrorOnAFile",
     .prepare =
         [](case_folder& f) {
             f.file("foo", shrinking(60));
             f.file("foo.Z", text("an older output\n"));
         },
     .args = {"-i", "foo"},
     .descriptors = {piped, piped, logged()},
     .status = 2,
     .err = declined("foo.Z"),
     .after = {same("foo"), same("foo.Z")}},
    {.label = "ErrorOnAPipe",
     .prepare =
         [](case_folder& f) {
             f.file("foo", shrinking(61));
             f.file("foo.Z", text("an older output\n"));
         },
     .args = {"-i", "foo"},
     .status = 2,
     .err = declined("foo.Z"),
     .after = {same("foo"), same("foo.Z")}},
    // A read from the socket would wait for ever.
    {.label = "ErrorOnASocket",
     .prepare =
         [](case_folder& f) {
             f.file("foo", shrinking(62));
             f.file("foo.Z", text("an older output\n"));
         },
     .args = {"-i", "foo"},
     .descriptors = {piped, piped, test_support::socket_end()},
     .status = 2,
     .err = declined("foo.Z"),
     .after = {same("foo"), same("foo.Z")}},
    {.label = "ErrorOnTheNullDevice",
     .prepare =
         [](case_folder& f) {
             f.file("foo.Z", stream_of(shrinking(63)));
             f.file("foo", text("an older output\n"));
         },
     .args = {"-d", "-i", "foo"},
     .descriptors = {piped, piped, test_support::opened("/dev/null", O_WRONLY)},
     .status = 2,
     .after = {same("foo"), same("foo.Z")}},
};

// Signals in the middle of a named file leave no partial output, and the source as it was.
const safety_case signal_cases[] = {
    {.label = "FileSizeLimitCompressing",
     .prepare = [](case_folder& f) { f.file("r", test_support::random_bytes(2000000, 70)); },
     .args = {"-f", "-i", "r"},
     .file_size_limit = 512000,
     .status = 1,
     .err = literal("r.Z: File too large\n"),
     .after = {same("r")}},
    {.label = "FileSizeLimitRestoring",
     .prepare =
         [](case_folder& f) { f.file("r.Z", stream_of(test_support::byte_runs(2000000, 30, 71))); },
     .args = {"-d", "-f", "-i", "r"},
     .file_size_limit = 65536,
     .status = 1,
     .err = literal("r: File too large\n"),
     .after = {same("r.Z")}},
    {.label = "ErrorOnAPipeNoOneReads",
     .prepare = [](case_folder& f) { f.file("r", shrinking(72)); },
     .args = {"-v", "-i", "r"},
     .descriptors = {piped, piped, test_support::broken_pipe()},
     .status = 1,
     .after = {same("r")}},
    {.label = "BrokenPipeMidway",
     .prepare = [](case_folder& f) { f.file("r", long_log()); },
     .args = {"-i", "r"},
     .meanwhile = signal_midway("r.Z", SIGPIPE),
     .status = 1,
     .after = {same("r")}},
    {.label = "HangUpMidway",
     .prepare = [](case_folder& f) { f.file("r", long_log()); },
     .args = {"-i", "r"},
     .meanwhile = signal_midway("r.Z", SIGHUP),
     .status = 1,
     .after = {same("r")}},
};

// Every signal from outside that would end the program ends it as an interrupt does, here
// while it is held right after making its output: the output removed, the source kept, status
// 1, nothing printed.
safety_case ending_signal(const char* label, int number, bool restoring = false) {
    return {.label = label,
            .prepare =
                [restoring](case_folder& f) {
                    if (restoring)
                        f.file("r.Z", stream_of(shrinking(74)));
                    else
                        f.file("r", shrinking(74));
                },
            .args = {restoring ? "-d" : "-v", "-v", "-i", "r"},
            .descriptors = {piped, piped, held},
            .meanwhile = signal_held(restoring ? "r" : "r.Z", number),
            .status = 1,
            .after = {same(restoring ? "r.Z" : "r")}};
}

const safety_case ending_signal_cases[] = {
    ending_signal("Quit", SIGQUIT),
    ending_signal("QuitWhileRestoring", SIGQUIT, true),
    ending_signal("CpuTimeLimit", SIGXCPU),
    ending_signal("Alarm", SIGALRM),
    ending_signal("FirstUserSignal", SIGUSR1),
    ending_signal("SecondUserSignal", SIGUSR2),
    ending_signal("VirtualTimer", SIGVTALRM),
    ending_signal("ProfilingTimer", SIGPROF),
    ending_signal("Poll", SIGPOLL),
    ending_signal("RealTimeSignal", SIGRTMIN),
};

// A signal ignored when the program starts (by nohup, or a script's background job) stays
// ignored: the run goes on to its end.
safety_case ignored_signal(const char* label, int number) {
    return {.label = label,
            .prepare = [](case_folder& f) { f.file("r", shrinking(75)); },
            .args = {"-v", "-i", "r"},
            .descriptors = {piped, piped, held},
            .ignored_signals = {number},
            .meanwhile =
                while_held("r.Z", [number](const fs::path&, pid_t pid) { ::kill(pid, number); }),
            .err = report("r", " -- replaced with r.Z"),
            .after = {packed("r.Z", "r")}};
}

const safety_case ignored_signal_cases[] = {
    ignored_signal("HangUpUnderNohup", SIGHUP),
    ignored_signal("InterruptInABackgroundJob", SIGINT),
    ignored_signal("QuitInABackgroundJob", SIGQUIT),
    // Messages on a pipe that no one reads are lost then, and the work is done.
    {.label = "BrokenPipeIgnored",
     .prepare = [](case_folder& f) { f.file("r", shrinking(76)); },
     .args = {"-v", "-i", "r"},
     .descriptors = {piped, piped, test_support::broken_pipe()},
     .ignored_signals = {SIGPIPE},
     .after = {packed("r.Z", "r")}},
};

// The output's name no longer leads to the file the run wrote when the source is to go: it was
// removed, or another file or a link was put there, by a second run, say. The source stays,
// nothing else is removed, and the attributes went to the file the run wrote, never to one
// that its name leads to now.
std::string output_gone(const std::string& output, const std::string& name) {
    return literal(output + ": removed or replaced while it was written -- " + name + " kept\n");
}

void put_over(const fs::path& dir, const std::string& entry, const std::string& output) {
    fs::rename(dir / entry, dir / output);
}

const safety_case output_meanwhile_cases[] = {
    {.label = "OutputRemoved",
     .prepare = [](case_folder& f) { f.file("big", shrinking(100)); },
     .args = {"-v", "-i", "big"},
     .descriptors = {piped, piped, held},
     .meanwhile =
         while_held("big.Z", [](const fs::path& dir, pid_t) { fs::remove(dir / "big.Z"); }),
     .status = 1,
     .err = report("big", "") + output_gone("big.Z", "big"),
     .after = {same("big")}},
    // Said also when quiet.
    {.label = "OutputRemovedQuiet",
     .prepare = [](case_folder& f) { f.file("big", long_log()); },
     .args = {"-i", "big"},
     .meanwhile = while_stopped("big.Z", [](const fs::path& dir) { fs::remove(dir / "big.Z"); }),
     .status = 1,
     .err = output_gone("big.Z", "big"),
     .after = {same("big")}},
    {.label = "RestoredOutputRemoved",
     .prepare = [](case_folder& f) { f.file("big.Z", stream_of(shrinking(102))); },
     .args = {"-d", "-v", "-i", "big"},
     .descriptors = {piped, piped, held},
     .meanwhile = while_held("big", [](const fs::path& dir, pid_t) { fs::remove(dir / "big"); }),
     .status = 1,
     .err = report("big.Z", "", false) + output_gone("big", "big.Z"),
     .after = {same("big.Z")}},
    {.label = "OutputReplacedByAnotherFile",
     .prepare =
         [](case_folder& f) {
             f.file("big", shrinking(103));
             f.file("other", text("someone else's file\n"));
         },
     .args = {"-v", "-i", "big"},
     .descriptors = {piped, piped, held},
     .meanwhile =
         while_held("big.Z", [](const fs::path& dir, pid_t) { put_over(dir, "other", "big.Z"); }),
     .status = 1,
     .err = report("big", "") + output_gone("big.Z", "big"),
     .after = {same("big"), same("big.Z").coming_from("other")}},
    // Set by name, the attributes would have followed the link: the private file would have
    // taken the source's mode, and as root its owner.
    {.label = "OutputReplacedByALinkToAPrivateFile",
     .prepare =
         [](case_folder& f) {
             f.folder("outside");
             f.file("outside/victim", text("the victim's own data\n"), 0600);
             f.file("prog", shrinking(104), 04777);
             f.give("prog", party::other);
             f.symbolic_link("outside/victim", "trap");
         },
     .args = {"-v", "-i", "prog"},
     .descriptors = {piped, piped, held},
     .meanwhile =
         while_held("prog.Z", [](const fs::path& dir, pid_t) { put_over(dir, "trap", "prog.Z"); }),
     .status = 1,
     .err = report("prog", "") + output_gone("prog.Z", "prog"),
     .after = {same("outside"), same("outside/victim"), same("prog"),
               same("prog.Z").coming_from("trap")}},
    // A second run of the same command removes the first one's output and makes its own, which
    // it removes again when it fails: the first run must not remove the source then.
    {.label = "SecondRunRemovesTheOutput",
     .prepare = [](case_folder& f) { f.file("big", shrinking(105)); },
     .args = {"-f", "-v", "-i", "big"},
     .descriptors = {piped, piped, held},
     .meanwhile = while_held("big.Z",
                             [](const fs::path& dir, pid_t) {
                                 test_support::child_options second;
                                 second.program = test_support::program16();
                                 second.args = {"-f", "-i", "big"};
                                 second.cwd = dir;
                                 second.file_size_limit = 0;
                                 const auto r = test_support::run_child(second);
                                 EXPECT_EQ(r.status, 1);
                                 EXPECT_EQ(r.collected[2], "big.Z: File too large\n");
                             }),
     .status = 1,
     .err = report("big", "") + output_gone("big.Z", "big"),
     .after = {same("big")}},
    // A file that did not gain: its output is thrown away only while the name leads to it.
    {.label = "OutputOfAGrowingFileReplaced",
     .prepare =
         [](case_folder& f) {
             f.file("grow", growing(106));
             f.file("other", text("someone else's file\n"));
         },
     .args = {"-v", "-i", "grow"},
     .descriptors = {piped, piped, held},
     .meanwhile =
         while_held("grow.Z", [](const fs::path& dir, pid_t) { put_over(dir, "other", "grow.Z"); }),
     .status = 2,
     .err = report("grow", " -- file unchanged"),
     .after = {same("grow"), same("grow.Z").coming_from("other")}},
    // A write that fails removes the partial output only while the name leads to it.
    {.label = "OutputReplacedThenTheWriteFails",
     .prepare =
         [](case_folder& f) {
             f.file("big", shrinking(107));
             f.file("other", text("someone else's file\n"));
         },
     .args = {"-v", "-i", "big"},
     .descriptors = {piped, piped, held},
     .file_size_limit = 0,
     .meanwhile =
         while_held("big.Z", [](const fs::path& dir, pid_t) { put_over(dir, "other", "big.Z"); }),
     .status = 1,
     .err = literal("big: big.Z: File too large\n"),
     .after = {same("big"), same("big.Z").coming_from("other")}},
    {.label = "OutputReplacedThenAnInterrupt",
     .prepare =
         [](case_folder& f) {
             f.file("big", shrinking(108));
             f.file("other", text("someone else's file\n"));
         },
     .args = {"-v", "-i", "big"},
     .descriptors = {piped, piped, held},
     .meanwhile = while_held("big.Z",
                             [](const fs::path& dir, pid_t pid) {
                                 put_over(dir, "other", "big.Z");
                                 ::kill(pid, SIGINT);
                                 wait_for_end(pid);
                             }),
     .status = 1,
     .after = {same("big"), same("big.Z").coming_from("other")}},
};

// A source that changed while it was read stays, and so does its output.
const safety_case changed_source_cases[] = {
    {.label = "LineAppendedWhileRead",
     .prepare = [](case_folder& f) { f.file("log", long_log()); },
     .args = {"-v", "-i", "log"},
     .meanwhile =
         while_stopped("log.Z", [](const fs::path& dir) { append_to(dir / "log", appended_line); }),
     .status = 2,
     .err = report("log", "") + literal("log: changed while it was read -- not replaced\n"),
     .after = {same("log").holding(long_log_appended).at_any_time(),
               packed("log.Z", "log").holding(long_log_appended).at_any_time()}},
    // A log turned over: the name now leads to a new file, which must not go.
    {.label = "RenamedAndMadeAnewWhileRead",
     .prepare = [](case_folder& f) { f.file("log", long_log()); },
     .args = {"-i", "log"},
     .meanwhile = while_stopped("log.Z",
                                [](const fs::path& dir) {
                                    fs::rename(dir / "log", dir / "log.1");
                                    append_to(dir / "log", "a new log\n");
                                    fs::permissions(dir / "log", fs::perms(0644));
                                }),
     .status = 2,
     .err = literal("log: changed while it was read -- not replaced\n"),
     .after = {same("log.1").coming_from("log"),
               test_support::content("log", [] { return text("a new log\n"); }),
               packed("log.Z", "log").holding(long_log).with_mode(0644).at_any_time()}},
};

// Owners, set-ID bits and times, as root and as a user without root's rights.
const safety_case owner_cases[] = {
    {.label = "RootKeepsTheOwnerOfAPrivateFile",
     .who = runner::root,
     .prepare =
         [](case_folder& f) {
             f.file("secret", shrinking(80), 0600);
             f.give("secret", party::other);
         },
     .args = {"-i", "secret"},
     .after = {packed("secret.Z", "secret")}},
    {.label = "RootRestoresAnotherUsersSetIdProgram",
     .who = runner::root,
     .prepare =
         [](case_folder& f) {
             f.file("prog.Z", stream_of(shrinking(81)), 06755);
             f.give("prog.Z", party::other);
         },
     .args = {"-d", "-i", "prog"},
     .after = {unpacked("prog", "prog.Z")}},
    {.label = "RootRestoresItsOwnSetIdProgram",
     .who = runner::root,
     .prepare = [](case_folder& f) { f.file("prog.Z", stream_of(shrinking(82)), 06755); },
     .args = {"-d", "-i", "prog"},
     .after = {unpacked("prog", "prog.Z")}},
    {.label = "RootKeepsTheTimeOfAReadOnlySource",
     .who = runner::root,
     .prepare = [](case_folder& f) { f.file("ro", shrinking(83), 0444); },
     .args = {"-i", "ro"},
     .after = {packed("ro.Z", "ro")}},
    {.label = "UserKeepsTheTimeOfAReadOnlySource",
     .who = runner::unprivileged,
     .prepare = [](case_folder& f) { f.file("ro", shrinking(84), 0444); },
     .args = {"-i", "ro"},
     .after = {packed("ro.Z", "ro")}},
    {.label = "UserKeepsTheTimeOfAReadOnlyStream",
     .who = runner::unprivileged,
     .prepare = [](case_folder& f) { f.file("ro.Z", stream_of(shrinking(85)), 0444); },
     .args = {"-d", "-i", "ro"},
     .after = {unpacked("ro", "ro.Z")}},
    // The output stays the user's own, so the set-ID bits, which were root's, do not go with it.
    {.label = "UserCannotCarryOverRootsSetIdBits",
     .who = runner::unprivileged,
     .prepare =
         [](case_folder& f) {
             f.file("prog", shrinking(86), 06755);
             f.give("prog", party::root);
         },
     .args = {"-i", "prog"},
     .after = {packed("prog.Z", "prog").owned_by(party::runner).with_mode(0755)}},
    // A sticky folder of another owner: the source cannot be removed, and both files stay.
    {.label = "UserCannotRemoveTheSource",
     .who = runner::unprivileged,
     .prepare =
         [](case_folder& f) {
             f.file("rootfile", shrinking(87));
             f.give("rootfile", party::root);
             f.give(".", party::root);
             f.set_mode(".", 01777);
         },
     .args = {"-v", "-i", "rootfile"},
     .status = 1,
     .err = literal("rootfile: ") + ratio +
            literal("rootfile: Operation not permitted\n -- written to rootfile.Z\n"),
     .after = {same("rootfile"), packed("rootfile.Z", "rootfile").owned_by(party::runner)}},
};

// With -c and in filter mode, an input that is standard output itself would be read on as it
// grows: nothing is read or written.
const safety_case own_output_cases[] = {
    {.label = "CompressingIntoItself",
     .prepare = [](case_folder& f) { f.file("a", shrinking(90)); },
     .args = {"-c", "-i", "a"},
     .descriptors = {piped, in_folder("a", O_WRONLY | O_APPEND), piped},
     .status = 1,
     .err = literal("a: is standard output -- not compressed\n"),
     .after = {same("a")}},
    {.label = "RestoringIntoItself",
     .prepare = [](case_folder& f) { f.file("a.Z", stream_of(shrinking(91))); },
     .args = {"-c", "-d", "-i", "a"},
     .descriptors = {piped, in_folder("a.Z", O_WRONLY | O_APPEND), piped},
     .status = 1,
     .err = literal("a.Z: is standard output -- not restored\n"),
     .after = {same("a.Z")}},
    {.label = "CompressingIntoItselfThenTheLoopGoesOn",
     .prepare = [](case_folder& f) { f.file("a", shrinking(92)); },
     .args = {"-c", "-i", "a", "missing"},
     .descriptors = {piped, in_folder("a", O_WRONLY | O_APPEND), piped},
     .status = 1,
     .err = literal("a: is standard output -- not compressed\n"
                    "missing: No such file or directory\n"),
     .after = {same("a")}},
    {.label = "FilterCompressingIntoItsInput",
     .prepare = [](case_folder& f) { f.file("a", shrinking(93)); },
     .args = {"-i"},
     .descriptors = {in_folder("a", O_RDONLY), in_folder("a", O_WRONLY | O_APPEND), piped},
     .status = 1,
     .err = literal("stdin: is standard output -- not compressed\n"),
     .after = {same("a")}},
    {.label = "FilterRestoringIntoItsInput",
     .prepare = [](case_folder& f) { f.file("t.Z", stream_of(shrinking(94))); },
     .args = {"-d", "-v", "-i"},
     .descriptors = {in_folder("t.Z", O_RDONLY), in_folder("t.Z", O_WRONLY | O_APPEND), piped},
     .status = 1,
     .err = literal("stdin: is standard output -- not restored\n"),
     .after = {same("t.Z")}},
};

// A DOS text file: CR LF line ends, and a run of Ctrl-Z bytes at the end as padding.
bytes dos_text_with_padding() {
    bytes data = test_support::crlf_text(5000, 100);
    data.insert(data.end(), 7, 0x1A);
    return data;
}

const safety_case dos_text_cases[] = {
    {.label = "DosTextEndingInCtrlZPadding",
     .prepare = [](case_folder& f) { f.file("doc", dos_text_with_padding()); },
     .args = {"-v", "doc"},
     .err = report("doc", " -- replaced with doc.Z"),
     .after = {packed_text("doc.Z", "doc")}},
    {.label = "DosTextEndingInCtrlZPaddingForced",
     .prepare = [](case_folder& f) { f.file("doc", dos_text_with_padding()); },
     .args = {"-f", "-v", "doc"},
     .err = report("doc", " -- replaced with doc.Z"),
     .after = {packed_text("doc.Z", "doc")}},
};

// Binary data in text mode, which drops what restoring cannot bring back (a lone CR, or a byte
// after the first Ctrl-Z other than Ctrl-Z): the source stays unless forced, and a warning
// says so also when quiet.
std::string text_mode_loss(const std::string& name, const std::string& end) {
    return literal(name + ": text mode would lose data of this file (use -i for binary files)" +
                   end + "\n");
}
// A program: text, a Ctrl-Z in the middle, and more after it.
bytes program_image() {
    bytes data = test_support::crlf_text(200000, 110);
    data.push_back(0x1A);
    const bytes rest = test_support::byte_runs(800000, 30, 111);
    data.insert(data.end(), rest.begin(), rest.end());
    return data;
}
bytes lone_carriage_returns() {
    return text("one\rtwo\r\nthree\r\n" +
                test_support::to_string(test_support::crlf_text(5000, 112)));
}
bytes carriage_return_at_the_end() {
    return text(test_support::to_string(test_support::crlf_text(5000, 113)) + "\r");
}
bytes line_after_ctrl_z() {
    return text(test_support::to_string(test_support::crlf_text(5000, 114)) + "\x1A\x1A\r\n");
}
// Lines of a POSIX text, and one of a DOS text among them.
std::string numbers(int from, int to) {
    std::string lines;
    for (int n = from; n <= to; ++n)
        lines += std::to_string(n) + "\n";
    return lines;
}
bytes mixed_line_ends() {
    return text(numbers(1, 3000) + "dos line\r\n" + numbers(1, 3000));
}

const safety_case text_mode_loss_cases[] = {
    {.label = "ProgramImage",
     .prepare = [](case_folder& f) { f.file("prog", program_image(), 0755); },
     .args = {"-v", "prog"},
     .status = 2,
     .err = report("prog", " -- file unchanged") + text_mode_loss("prog", " -- not replaced"),
     .after = {same("prog")}},
    {.label = "ProgramImageQuiet",
     .prepare = [](case_folder& f) { f.file("prog", program_image(), 0755); },
     .args = {"prog"},
     .status = 2,
     .err = text_mode_loss("prog", " -- not replaced"),
     .after = {same("prog")}},
    {.label = "ProgramImageForced",
     .prepare = [](case_folder& f) { f.file("prog", program_image(), 0755); },
     .args = {"-f", "-v", "prog"},
     .err =
         report("prog", " -- replaced with prog.Z") + text_mode_loss("prog", " -- replaced anyway"),
     .after = {packed_text("prog.Z", "prog")}},
    {.label = "LoneCarriageReturns",
     .prepare = [](case_folder& f) { f.file("doc", lone_carriage_returns()); },
     .args = {"-v", "doc"},
     .status = 2,
     .err = report("doc", " -- file unchanged") + text_mode_loss("doc", " -- not replaced"),
     .after = {same("doc")}},
    {.label = "LoneCarriageReturnsForced",
     .prepare = [](case_folder& f) { f.file("doc", lone_carriage_returns()); },
     .args = {"-f", "doc"},
     .err = text_mode_loss("doc", " -- replaced anyway"),
     .after = {packed_text("doc.Z", "doc")}},
    {.label = "CarriageReturnAtTheEnd",
     .prepare = [](case_folder& f) { f.file("doc", carriage_return_at_the_end()); },
     .args = {"doc"},
     .status = 2,
     .err = text_mode_loss("doc", " -- not replaced"),
     .after = {same("doc")}},
    // Restored in text mode every line gets a carriage return, and with -i none does.
    {.label = "MixedLineEnds",
     .prepare = [](case_folder& f) { f.file("mixed", mixed_line_ends()); },
     .args = {"-v", "mixed"},
     .status = 2,
     .err = report("mixed", " -- file unchanged") + text_mode_loss("mixed", " -- not replaced"),
     .after = {same("mixed")}},
    {.label = "MixedLineEndsForced",
     .prepare = [](case_folder& f) { f.file("mixed", mixed_line_ends()); },
     .args = {"-f", "mixed"},
     .err = text_mode_loss("mixed", " -- replaced anyway"),
     .after = {packed_text("mixed.Z", "mixed")}},
    // Bare line feeds only, which -d -i gives back as they are.
    {.label = "PosixText",
     .prepare = [](case_folder& f) { f.file("plain", text(numbers(1, 6000))); },
     .args = {"-v", "plain"},
     .err = report("plain", " -- replaced with plain.Z"),
     .after = {packed_text("plain.Z", "plain")}},
    {.label = "LineEndAfterCtrlZ",
     .prepare = [](case_folder& f) { f.file("doc", line_after_ctrl_z()); },
     .args = {"doc"},
     .status = 2,
     .err = text_mode_loss("doc", " -- not replaced"),
     .after = {same("doc")}},
    // A source that is no plain file stays anyway, and the warning says so.
    {.label = "FifoForced",
     .prepare = [](case_folder& f) { f.fifo("pipe", program_image()); },
     .args = {"-f", "-v", "pipe"},
     .err = report("pipe", " -- written to pipe.Z") + text_mode_loss("pipe", " -- not replaced"),
     .after = {same("pipe").at_any_time(), packed_text("pipe.Z", "pipe").at_any_time()}},
    // Reading on past the text stops once a byte other than Ctrl-Z is found: a device that
    // never ends is not read forever.
    {.label = "EndlessDevice",
     .prepare = [](case_folder& f) { f.symbolic_link("/dev/urandom", "random"); },
     .args = {"random"},
     .status = 2,
     .err = text_mode_loss("random", " -- not replaced"),
     .after = {same("random")}},
    // Filter mode and -c write the text's stream and say nothing: no source is replaced.
    {.label = "FilterMode",
     .prepare = [](case_folder& f) { f.file("prog", program_image(), 0755); },
     .args = {},
     .descriptors = {in_folder("prog", O_RDONLY), in_folder("out", O_WRONLY | O_CREAT), piped},
     .after = {same("prog"), packed_text("out", "prog").with_mode(0600).at_any_time()}},
    {.label = "ToStandardOutput",
     .prepare = [](case_folder& f) { f.file("prog", program_image(), 0755); },
     .args = {"-c", "prog"},
     .descriptors = {piped, in_folder("out", O_WRONLY | O_CREAT), piped},
     .after = {same("prog"), packed_text("out", "prog").with_mode(0600).at_any_time()}},
};

// Failed reads while checking the header, and failed writes on standard output, named as
// what they are (for a closed standard input, see ClosedDescriptors).
const safety_case stream_report_cases[] = {
    {.label = "FilterRestoringFromAFolder",
     .args = {"-d"},
     .descriptors = {test_support::opened("/", O_RDONLY), piped, piped},
     .status = 1,
     .err = literal("stdin: Is a directory\n")},
    {.label = "FilterRestoringFromAWriteOnlyInput",
     .args = {"-d"},
     .descriptors = {test_support::opened("/dev/null", O_WRONLY), piped, piped},
     .status = 1,
     .err = literal("stdin: Bad file descriptor\n")},
    {.label = "NamedRestoreWithAFailingRead",
     .prepare = [](case_folder& f) { f.symbolic_link("/proc/self/mem", "mem.Z"); },
     .args = {"-d", "-i", "mem"},
     .status = 1,
     .err = literal("mem.Z: Input/output error\n"),
     .after = {same("mem.Z")}},
    {.label = "FilterCompressingToAFullDevice",
     .prepare = [](case_folder& f) { f.file("in", test_support::crlf_text(200000, 120)); },
     .args = {},
     .descriptors = {in_folder("in", O_RDONLY), test_support::opened("/dev/full", O_WRONLY), piped},
     .status = 1,
     .err = literal("stdout: No space left on device\n"),
     .after = {same("in")}},
    {.label = "FilterRestoringToAFullDevice",
     .prepare =
         [](case_folder& f) { f.file("in.Z", stream_of(test_support::crlf_text(200000, 121))); },
     .args = {"-d"},
     .descriptors = {in_folder("in.Z", O_RDONLY), test_support::opened("/dev/full", O_WRONLY),
                     piped},
     .status = 1,
     .err = literal("stdout: No space left on device\n"),
     .after = {same("in.Z")}},
    {.label = "ToStandardOutputOnAFullDevice",
     .prepare = [](case_folder& f) { f.file("notes.txt", test_support::crlf_text(200000, 122)); },
     .args = {"-c", "notes.txt"},
     .descriptors = {piped, test_support::opened("/dev/full", O_WRONLY), piped},
     .status = 1,
     .err = literal("stdout: No space left on device\n"),
     .after = {same("notes.txt")}},
};

// --- Running a case ---

std::optional<test_support::user_ids> runner_ids(runner who, std::string& why_not) {
    const test_support::user_ids me{::geteuid(), ::getegid()};
    switch (who) {
    case runner::me: return me;
    case runner::root:
        if (me.uid == 0) return me;
        why_not = "needs root, and the tests do not run as root";
        return std::nullopt;
    case runner::unprivileged:
        if (me.uid != 0) return me;
        if (auto other = test_support::unprivileged_user()) return other;
        why_not = "runs as root and finds no user without root's rights to switch to";
        return std::nullopt;
    }
    return std::nullopt;
}

std::string read_text(const fs::path& file) {
    return test_support::to_string(test_support::read_file(file));
}

// A copy of the program in a folder of its own that every user may enter: the build folder may
// lie where only its owner can reach it, as in a private temporary folder.
class program_for_others {
  public:
    explicit program_for_others(const fs::path& program) : copy_(folder_ / "compress") {
        fs::copy_file(program, copy_);
        const auto reach = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec;
        fs::permissions(folder_.path(), reach);
        fs::permissions(copy_, reach);
    }
    const fs::path& path() const { return copy_; }

  private:
    test_support::temp_dir folder_;
    fs::path copy_;
};

class FileSafety : public testing::TestWithParam<safety_case> {};

TEST_P(FileSafety, NothingIsLost) {
    const safety_case& c = GetParam();
    std::string why_not;
    const auto ids = runner_ids(c.who, why_not);
    if (!ids) GTEST_SKIP() << why_not;
    test_support::temp_dir dir, logs;
    try {
        case_folder folder(dir.path(), *ids);
        c.prepare(folder);
        const auto before = test_support::snapshot_tree(dir.path());

        test_support::child_options options;
        const bool as_other = ids->uid != ::geteuid();
        std::optional<program_for_others> copy;
        if (as_other) copy.emplace(test_support::program16());
        options.program = as_other ? copy->path() : test_support::program16();
        options.args = c.args;
        options.cwd = dir.path();
        options.descriptors = c.descriptors;
        for (auto& plan : options.descriptors) {
            if (plan.kind != test_support::descriptor_kind::path) continue;
            if (plan.path == log_file)
                plan.path = logs / "log";
            else if (plan.path.is_relative())
                plan.path = dir.path() / plan.path;
        }
        options.typed = c.typed;
        if (as_other) options.user = *ids;
        options.file_size_limit = c.file_size_limit;
        options.ignored_signals = c.ignored_signals;
        options.meanwhile = [&](pid_t pid, const std::atomic<bool>& ended) {
            folder.feed_fifos(ended);
            if (c.meanwhile) c.meanwhile(dir.path(), pid, ended);
        };
        const auto r = test_support::run_child(options);
        if (!r.start_error.empty() && options.user)
            GTEST_SKIP() << "the program cannot run as user " << ids->uid << ": " << r.start_error;
        ASSERT_EQ(r.start_error, "");
        EXPECT_FALSE(r.hung) << "the program did not end in time";
        EXPECT_EQ(r.signal, 0) << "the program was ended by a signal";
        EXPECT_EQ(r.status, c.status);
        const std::string err =
            c.descriptors[2].path == log_file ? read_text(logs / "log") : r.collected[2];
        EXPECT_TRUE(std::regex_match(err, std::regex(c.err))) << "standard error: " << err;
        EXPECT_EQ(r.collected[1], "");
        test_support::check_tree(c.after, before, test_support::snapshot_tree(dir.path()), folder);
    } catch (const test_support::case_skipped& skipped) {
        GTEST_SKIP() << skipped.reason;
    }
}

std::string label_of(const testing::TestParamInfo<safety_case>& row) {
    return row.param.label;
}

INSTANTIATE_TEST_SUITE_P(LinksAtTheOutputName, FileSafety, testing::ValuesIn(link_cases), label_of);
INSTANTIATE_TEST_SUITE_P(OutputsOfTheSameRun, FileSafety, testing::ValuesIn(same_output_cases),
                         label_of);
INSTANTIATE_TEST_SUITE_P(SourcesThatAreNoPlainFiles, FileSafety,
                         testing::ValuesIn(special_source_cases), label_of);
INSTANTIATE_TEST_SUITE_P(ClosedDescriptors, FileSafety, testing::ValuesIn(closed_descriptor_cases),
                         label_of);
INSTANTIATE_TEST_SUITE_P(PromptsWithoutATerminal, FileSafety, testing::ValuesIn(prompt_cases),
                         label_of);
INSTANTIATE_TEST_SUITE_P(Signals, FileSafety, testing::ValuesIn(signal_cases), label_of);
INSTANTIATE_TEST_SUITE_P(EndingSignals, FileSafety, testing::ValuesIn(ending_signal_cases),
                         label_of);
INSTANTIATE_TEST_SUITE_P(IgnoredSignals, FileSafety, testing::ValuesIn(ignored_signal_cases),
                         label_of);
INSTANTIATE_TEST_SUITE_P(OutputsChangedWhileWritten, FileSafety,
                         testing::ValuesIn(output_meanwhile_cases), label_of);
INSTANTIATE_TEST_SUITE_P(SourcesChangedWhileRead, FileSafety,
                         testing::ValuesIn(changed_source_cases), label_of);
INSTANTIATE_TEST_SUITE_P(OwnersAndTimes, FileSafety, testing::ValuesIn(owner_cases), label_of);
INSTANTIATE_TEST_SUITE_P(InputIsStandardOutput, FileSafety, testing::ValuesIn(own_output_cases),
                         label_of);
INSTANTIATE_TEST_SUITE_P(DosText, FileSafety, testing::ValuesIn(dos_text_cases), label_of);
INSTANTIATE_TEST_SUITE_P(TextModeLoss, FileSafety, testing::ValuesIn(text_mode_loss_cases),
                         label_of);
INSTANTIATE_TEST_SUITE_P(StreamReports, FileSafety, testing::ValuesIn(stream_report_cases),
                         label_of);

} // namespace
