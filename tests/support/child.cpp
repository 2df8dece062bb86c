/*
 * Runs a program as a child process with chosen descriptors 0 to 2 and gathers its output, exit
 * status or signal, a hang, or the reason it could not start. run_child lets prepare open both
 * sides of the descriptors, then forks: the child turns into the program in become_program, while
 * the parent drops its copies of the child's ends and loops in collect. An optional callback runs
 * in a thread beside collect; full pipes and held input stay untouched until it returns. A
 * separate close-on-exec pipe carries a failure between fork and exec back to the parent.
 */
#include "support/child.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace test_support {

namespace {

// Reads errno on entry, so call it directly after the failed call, before anything else can
// replace the number.
[[noreturn]] void fail(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Sole owner of a descriptor, with -1 for none. A move leaves -1 behind, so the number is closed
// once.
class owned_fd {
  public:
    owned_fd() = default;
    explicit owned_fd(int fd) : fd_(fd) {}
    owned_fd(owned_fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    owned_fd& operator=(owned_fd&& other) noexcept {
        // Without this test a self-move would close the descriptor and then forget it.
        if (this != &other) {
            reset();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    owned_fd(const owned_fd&) = delete;
    owned_fd& operator=(const owned_fd&) = delete;
    ~owned_fd() { reset(); }
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
};

// The read end comes first, the write end second. Close-on-exec matters: a program that inherited
// the write end of its own input pipe would never see the end of that input.
std::pair<owned_fd, owned_fd> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) fail("pipe2");
    return {owned_fd(fds[0]), owned_fd(fds[1])};
}

// A pseudo-terminal with echo and output processing off: what the program writes arrives as
// it is, and what the test types is read by the program as a line.
std::pair<owned_fd, owned_fd> make_terminal() {
    // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
    owned_fd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (master.get() < 0 || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0)
        fail("posix_openpt");
    const char* slave_name = ::ptsname(master.get());
    if (slave_name == nullptr) fail("ptsname");
    owned_fd slave(::open(slave_name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (slave.get() < 0) fail("open the terminal");
    termios modes{};
    ::tcgetattr(slave.get(), &modes);
    // ICANON is left alone, so typed text still reaches the program by lines.
    modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    ::tcsetattr(slave.get(), TCSANOW, &modes);
    return {std::move(master), std::move(slave)};
}

void set_nonblocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) fail("fcntl");
}

void ignore_sigpipe_in_the_test() {
    // The static initializer runs once per process, however many children are started. With
    // SIGPIPE ignored, feeding a program that has closed its input gives EPIPE, which collect
    // handles, instead of killing the test.
    static const bool done = [] {
        ::signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    (void)done;
}

// Writes into the pipe until it holds no more; the count written.
std::size_t fill_to_the_brim(int write_end) {
    // A full pipe must answer EAGAIN here; a blocking write would wait forever, as nobody reads
    // yet.
    set_nonblocking(write_end);
    const std::string page(4096, '#');
    std::size_t filled = 0;
    // Whole pages first, then single bytes into the room the last page left.
    for (std::size_t piece : {page.size(), std::size_t{1}}) {
        for (;;) {
            const ssize_t n = ::write(write_end, page.data(), piece);
            if (n <= 0) break;
            filled += static_cast<std::size_t>(n);
        }
        // errno is still that of the write that ended the loop; EAGAIN means full, anything else
        // is a real failure.
        if (errno != EAGAIN) fail("fill the pipe");
    }
    // The flag belongs to the open pipe end, which the child's duplicate shares. Left set, the
    // program would get EAGAIN from the full pipe instead of blocking on it.
    const int flags = ::fcntl(write_end, F_GETFL);
    ::fcntl(write_end, F_SETFL, flags & ~O_NONBLOCK);
    return filled;
}

// The child's side of the descriptors, and the test's.
struct descriptor_set {
    // Indexed by the child's descriptor number; an entry without a descriptor stands for one to be
    // closed.
    std::array<owned_fd, 3> child_ends;
    owned_fd input_feed;                     // writes a piped standard input
    // One terminal can stand for several descriptors: with 1 and 2 both on it, its fd maps to {1,
    // 2} and the text goes to both results.
    std::map<int, std::vector<int>> readers; // collected fd -> the descriptors it stands for
    std::vector<owned_fd> collected;
    // A bare number for comparison; the owner is in collected.
    int held = -1;           // the collected fd of a full pipe, left alone until released
    bool input_held = false; // standard input fed only once released
    std::size_t filling = 0; // the bytes put into it before the program started
};

// Opens everything before the fork, so a failure here is thrown in the test and no child is left
// behind.
void prepare(const child_options& options, descriptor_set& set) {
    // Made on first use and shared by the descriptors that ask for a terminal.
    std::optional<std::pair<owned_fd, owned_fd>> term;
    for (int index = 0; index < 3; ++index) {
        const descriptor_plan& plan = options.descriptors[static_cast<std::size_t>(index)];
        owned_fd& child_end = set.child_ends[static_cast<std::size_t>(index)];
        switch (plan.kind) {
        case descriptor_kind::closed: break;
        case descriptor_kind::path:
            child_end = owned_fd(::open(plan.path.c_str(), plan.flags | O_CLOEXEC, 0600));
            if (child_end.get() < 0) fail("open " + plan.path.string());
            break;
        // The read end stays in the temporary pair and is closed at the end of this statement,
        // which leaves a pipe without a reader.
        case descriptor_kind::broken_pipe: child_end = std::move(make_pipe().second); break;
        case descriptor_kind::full_pipe:
        case descriptor_kind::pipe: {
            auto [read_end, write_end] = make_pipe();
            if (plan.kind == descriptor_kind::full_pipe) {
                if (index == 0 || set.held >= 0) fail("one full pipe, for an output");
                set.filling = fill_to_the_brim(write_end.get());
                set.held = read_end.get();
            }
            if (index == 0) {
                child_end = std::move(read_end);
                set.input_feed = std::move(write_end);
                // A nonblocking input is fed late, so that the program can first meet an empty
                // pipe and get EAGAIN.
                set.input_held = (plan.flags & O_NONBLOCK) != 0;
            } else {
                child_end = std::move(write_end);
                // The number is taken before the move; moving the owner does not change it, so the
                // key stays valid.
                set.readers[read_end.get()].push_back(index);
                set.collected.push_back(std::move(read_end));
            }
            if ((plan.flags & O_NONBLOCK) != 0) set_nonblocking(child_end.get());
            break;
        }
        case descriptor_kind::socket: {
            int ends[2];
            if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) fail("socketpair");
            child_end = owned_fd(ends[0]);
            set.readers[ends[1]].push_back(index);
            set.collected.emplace_back(ends[1]);
            break;
        }
        case descriptor_kind::terminal:
            if (!term) term = make_terminal();
            // Numbered 3 or above, so the copy cannot coincide with the descriptors 0 to 2 that
            // become_program replaces.
            child_end = owned_fd(::fcntl(term->second.get(), F_DUPFD_CLOEXEC, 3));
            set.readers[term->first.get()].push_back(index);
            break;
        }
    }
    if (term) {
        const std::string& typed = options.typed;
        if (!typed.empty() && ::write(term->first.get(), typed.data(), typed.size()) < 0)
            fail("type on the terminal");
        // Moved last, since the steps above still use it through term. The other side closes with
        // term on return, so once the child's copies are gone too, reading here ends.
        set.collected.push_back(std::move(term->first));
    }
}

// Only async-signal-safe calls from here until exec.
[[noreturn]] void child_failed(int report_fd, int stage) {
    const int report[2] = {stage, errno};
    // _exit skips the exit handlers and buffered output that the child copied from the test
    // process.
    [[maybe_unused]] const ssize_t n = ::write(report_fd, report, sizeof report);
    ::_exit(127);
}

enum stage : int { stage_descriptors = 1, stage_user, stage_folder, stage_limit, stage_exec };

const char* stage_name(int stage) {
    switch (stage) {
    case stage_descriptors: return "descriptors";
    case stage_user: return "switch user";
    case stage_folder: return "chdir";
    case stage_limit: return "setrlimit";
    default: return "exec";
    }
}

// The strings and argv come ready-made from run_child, because allocating after a fork could wait
// on a lock that another thread held.
[[noreturn]] void become_program(const child_options& options, descriptor_set& set,
                                 const std::string& cwd, std::vector<char*>& argv, int report_fd) {
    for (int index = 0; index < 3; ++index) {
        const int end = set.child_ends[static_cast<std::size_t>(index)].get();
        // dup2 clears close-on-exec on the copy, so 0 to 2 survive the exec while the originals
        // close.
        if (end >= 0 && ::dup2(end, index) < 0) child_failed(report_fd, stage_descriptors);
    }
    for (int index = 0; index < 3; ++index)
        if (options.descriptors[static_cast<std::size_t>(index)].kind == descriptor_kind::closed)
            ::close(index);
    // The order matters: once setuid has given up root, the groups could no longer be changed.
    if (options.user && (::setgroups(0, nullptr) != 0 || ::setgid(options.user->gid) != 0 ||
                         ::setuid(options.user->uid) != 0))
        child_failed(report_fd, stage_user);
    // Entered after the switch of user, so the folder's permissions are checked for that user. A
    // relative program path is resolved from here.
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) child_failed(report_fd, stage_folder);
    if (options.file_size_limit) {
        const rlimit limit{*options.file_size_limit, *options.file_size_limit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) child_failed(report_fd, stage_limit);
    }
    // The program starts as from a shell: no signal ignored or held back, unless the case
    // ignores it.
    for (int number = 1; number < NSIG; ++number)
        ::signal(number, SIG_DFL);
    // Ignored signals stay ignored across exec. The loop above therefore undoes the test's own
    // ignored SIGPIPE, and this one must come after it.
    for (int number : options.ignored_signals)
        ::signal(number, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execv(argv[0], argv.data());
    // Reached when execv fails, since a successful one does not return.
    child_failed(report_fd, stage_exec);
}

// Feeds standard input and collects the outputs until they are closed and the program has
// ended, or the patience has run out. A full pipe is collected only once released.
void collect(const child_options& options, descriptor_set& set, pid_t pid,
             const std::atomic<bool>& released, child_result& result) {
    const auto deadline = std::chrono::steady_clock::now() + options.patience;
    std::size_t fed = 0;
    if (set.input_feed.get() >= 0) {
        // Writable means room for some bytes, not for a whole chunk. A blocking write could wait
        // for the program while the program waits for its output to be read.
        set_nonblocking(set.input_feed.get());
        if (options.input.empty()) set.input_feed.reset();
    }
    bool reaped = false;
    int wait_status = 0;
    auto open_readers = [&] {
        for (const auto& fd : set.collected)
            if (fd.get() >= 0) return true;
        return false;
    };
    // The outputs are read on after the program has ended, as the pipes may still hold what it
    // wrote last.
    while (!reaped || open_readers() || set.input_feed.get() >= 0) {
        std::vector<pollfd> fds;
        if (set.input_feed.get() >= 0 && (!set.input_held || released))
            fds.push_back({set.input_feed.get(), POLLOUT, 0});
        for (const auto& fd : set.collected)
            if (fd.get() >= 0 && (fd.get() != set.held || released))
                fds.push_back({fd.get(), POLLIN, 0});
        // The 10 ms limit brings the loop round to notice a release, the child's end or the
        // deadline even when no descriptor is ready.
        if (::poll(fds.data(), fds.size(), 10) < 0 && errno != EINTR) fail("poll");
        for (const pollfd& p : fds) {
            if (p.revents == 0) continue;
            if (p.fd == set.input_feed.get()) {
                const std::size_t chunk = std::min<std::size_t>(options.input.size() - fed, 65536);
                const ssize_t n = ::write(p.fd, options.input.data() + fed, chunk);
                if (n > 0) fed += static_cast<std::size_t>(n);
                // Closing the feed gives the program its end of input. An error such as EPIPE
                // means it no longer reads, and the rest of the input is dropped.
                if (fed == options.input.size() || (n < 0 && errno != EAGAIN && errno != EINTR))
                    set.input_feed.reset();
                continue;
            }
            char buffer[65536];
            const ssize_t n = ::read(p.fd, buffer, sizeof buffer);
            if (n > 0) {
                std::size_t skipped = 0;
                if (p.fd == set.held) {
                    // The filling went in first, so it comes out first. With 100 bytes of it left
                    // and 250 read, 100 are skipped, filling drops to 0, and the 150 bytes from
                    // buffer + 100 are kept.
                    skipped = std::min(set.filling, static_cast<std::size_t>(n));
                    set.filling -= skipped;
                }
                for (int index : set.readers[p.fd])
                    result.collected[static_cast<std::size_t>(index)].append(
                        buffer + skipped, static_cast<std::size_t>(n) - skipped);
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                // EIO from a terminal whose other side is closed everywhere.
                for (auto& fd : set.collected)
                    if (fd.get() == p.fd) fd.reset();
            }
        }
        // Once reaped, the pid must not be waited for or killed again, as the system may reuse it.
        if (!reaped && ::waitpid(pid, &wait_status, WNOHANG) == pid) reaped = true;
        if (!reaped && std::chrono::steady_clock::now() > deadline) {
            result.hung = true;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &wait_status, 0);
            reaped = true;
            // Nobody is left to read the input; the loop goes on for what the outputs still hold.
            set.input_feed.reset();
        }
    }
    if (WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) result.signal = WTERMSIG(wait_status);
}

} // namespace

descriptor_plan piped() {
    return {};
}
descriptor_plan closed() {
    return {descriptor_kind::closed, {}, 0};
}
// The flags go to open in prepare; a file created through O_CREAT gets mode 0600 less the umask.
descriptor_plan opened(std::filesystem::path path, int flags) {
    return {descriptor_kind::path, std::move(path), flags};
}
descriptor_plan terminal() {
    return {descriptor_kind::terminal, {}, 0};
}
descriptor_plan socket_end() {
    return {descriptor_kind::socket, {}, 0};
}
descriptor_plan broken_pipe() {
    return {descriptor_kind::broken_pipe, {}, 0};
}
descriptor_plan full_pipe() {
    return {descriptor_kind::full_pipe, {}, 0};
}
// Takes effect for pipes and paths; prepare does not look at the flags of the other kinds. On a
// piped standard input it also delays the feeding.
descriptor_plan nonblocking(descriptor_plan plan) {
    plan.flags |= O_NONBLOCK;
    return plan;
}

child_result run_child(const child_options& options) {
    ignore_sigpipe_in_the_test();
    // argv points into these strings, so they must stay unchanged until the exec.
    std::vector<std::string> argv_text{options.program.string()};
    argv_text.insert(argv_text.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string cwd = options.cwd.string();

    descriptor_set set;
    prepare(options, set);
    auto [report_read, report_write] = make_pipe();
    const pid_t pid = ::fork();
    if (pid < 0) fail("fork");
    if (pid == 0) become_program(options, set, cwd, argv, report_write.get());
    // While the parent held these ends, the outputs would not reach their end and collect would
    // keep waiting.
    for (auto& end : set.child_ends)
        end.reset();
    // Otherwise the read of the report below would block after a successful start.
    report_write.reset();

    child_result result;
    std::atomic<bool> ended{false};
    // Without a callback nothing is held back from the start.
    std::atomic<bool> released{!options.meanwhile};
    {
        struct ended_on_exit {
            std::atomic<bool>& flag;
            ~ended_on_exit() { flag = true; }
        };
        // Joined after the flag is set, also when collecting fails.
        std::jthread meanwhile;
        // Locals are destroyed in reverse order, so this must stay below the thread; the other way
        // round, the join would wait on a callback that still sees ended as false.
        const ended_on_exit mark{ended};
        if (options.meanwhile)
            meanwhile = std::jthread([&options, &ended, &released, pid] {
                options.meanwhile(pid, ended);
                released = true;
            });
        collect(options, set, pid, released, result);
    }

    int report[2] = {0, 0};
    // A successful exec closes the write end, so the read gives 0 bytes and start_error stays as
    // it was. A full report of two ints means that the start failed.
    if (::read(report_read.get(), report, sizeof report) == static_cast<ssize_t>(sizeof report))
        result.start_error = std::string(stage_name(report[0])) + ": " + std::strerror(report[1]);
    return result;
}

bool wait_for_entry(const std::filesystem::path& entry, bool present,
                    const std::atomic<bool>& ended) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        std::error_code ec;
        // symlink_status does not follow links, so a dangling link counts as present. The entry is
        // looked at before ended, so one that is already there counts even after the program has
        // ended.
        if (std::filesystem::exists(std::filesystem::symlink_status(entry, ec)) == present)
            return true;
        if (ended || std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace test_support
