// Runs a program as a child process with pipes on its three standard streams. Standard input
// is fed and both outputs are drained in one poll loop, so no amount of data can deadlock.
#include "support/process.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test_support {

namespace {

// Throws errno as it stands on entry, so call it directly after the failed system call, before
// anything can overwrite the value.
[[noreturn]] void fail(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Next to the test program: <build>/tests/program_tests and <build>/compress.
std::filesystem::path program_from(const char* variable, const char* file_name) {
    // A variable that is set but empty counts as unset.
    if (const char* value = std::getenv(variable); value != nullptr && *value != '\0') {
        return value;
    }
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) return self.parent_path().parent_path() / file_name;
    // Without a slash this name is looked up in the child's working directory, because execv does
    // not search PATH.
    return file_name;
}

// Owns one descriptor, with -1 for none. Copying is deleted because two owners would close the
// same number twice. The poll loop in run also reads fd >= 0 as "this stream is still open".
struct fd_guard {
    int fd = -1;
    fd_guard() = default;
    explicit fd_guard(int f) : fd(f) {}
    fd_guard(const fd_guard&) = delete;
    fd_guard& operator=(const fd_guard&) = delete;
    ~fd_guard() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        // Makes a second reset or the destructor harmless; otherwise it could close a number the
        // system has since given to another file.
        fd = -1;
    }
};

// Both guards must be empty, as their old descriptors would be overwritten without being closed.
// O_CLOEXEC keeps the ends from leaking into the executed program.
void make_pipe(fd_guard& read_end, fd_guard& write_end) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) fail("pipe2");
    read_end.fd = fds[0];
    write_end.fd = fds[1];
}

void set_nonblocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) fail("fcntl");
}

// The test process itself must survive a child that stops reading its input.
void ignore_sigpipe_once() {
    // The static initializer runs once per process. From then on, writing to a pipe without a
    // reader returns EPIPE instead of killing the tests.
    static const bool done = [] {
        struct sigaction action {};
        action.sa_handler = SIG_IGN;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGPIPE, &action, nullptr);
        return true;
    }();
    (void)done;
}

// Only async-signal-safe calls from here until exec.
[[noreturn]] void child_exit_errno(int report_fd, int code) {
    // Saved first because write may change errno.
    const int err = errno;
    [[maybe_unused]] const ssize_t n = ::write(report_fd, &err, sizeof err);
    ::_exit(code);
}

} // namespace

std::filesystem::path program16() {
    return program_from("COMPRESS16", "compress");
}
std::filesystem::path program12() {
    return program_from("COMPRESS12", "compress12");
}

run_result run(const std::filesystem::path& program, const std::vector<std::string>& args,
               const run_options& options) {
    ignore_sigpipe_once();

    // Everything the child needs is prepared before the fork.
    const std::string path = program.string();
    std::vector<std::string> argv_strings;
    // Changes only the name the program sees; the file executed is still path.
    argv_strings.push_back(options.argv0 ? *options.argv0 : path);
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers are taken once argv_strings is complete, since growing it could move the
    // strings and leave them dangling.
    for (auto& s : argv_strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    const std::string cwd = options.cwd ? options.cwd->string() : std::string();

    fd_guard stdin_source, stdout_target;
    fd_guard in_read, in_write, out_read, out_write, err_read, err_write, report_read, report_write;
    if (options.stdin_file) {
        stdin_source.fd = ::open(options.stdin_file->c_str(), O_RDONLY | O_CLOEXEC);
        if (stdin_source.fd < 0) fail("open " + *options.stdin_file);
    } else {
        make_pipe(in_read, in_write);
    }
    if (options.stdout_file) {
        stdout_target.fd =
            ::open(options.stdout_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (stdout_target.fd < 0) fail("open " + *options.stdout_file);
    } else {
        make_pipe(out_read, out_write);
    }
    make_pipe(err_read, err_write);
    // Tells a failed start from a program that itself exits with 127. A successful exec closes the
    // writing end, so the parent reads end of file; a failure sends errno first.
    make_pipe(report_read, report_write);

    const pid_t pid = ::fork();
    if (pid < 0) fail("fork");
    if (pid == 0) {
        const int report = report_write.fd;
        // An ignored signal stays ignored across exec, so the parent's SIGPIPE setting is undone
        // here to give the program the usual default.
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGPIPE, &action, nullptr);
        const int child_in = stdin_source.fd >= 0 ? stdin_source.fd : in_read.fd;
        const int child_out = stdout_target.fd >= 0 ? stdout_target.fd : out_write.fd;
        // Copies made by dup2 do not inherit close-on-exec, so 0, 1 and 2 stay open in the program
        // while the originals close.
        if (::dup2(child_in, 0) < 0 || ::dup2(child_out, 1) < 0 || ::dup2(err_write.fd, 2) < 0) {
            child_exit_errno(report, 127);
        }
        // Comes before execv, so a relative program path is resolved from this folder.
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) child_exit_errno(report, 127);
        // Set after the fork, so it binds the child and not the test process, and it survives
        // exec.
        if (options.address_space_limit) {
            struct rlimit limit {};
            limit.rlim_cur = *options.address_space_limit;
            limit.rlim_max = *options.address_space_limit;
            if (::setrlimit(RLIMIT_AS, &limit) != 0) child_exit_errno(report, 127);
        }
        ::execv(path.c_str(), argv.data());
        // execv returns only when it fails.
        child_exit_errno(report, 127);
    }

    // Parent: keep only our ends of the pipes.
    stdin_source.reset();
    stdout_target.reset();
    in_read.reset();
    // While the parent held a writing end, reads from that pipe would never report end of file,
    // and the loop below or the final read of the report would wait forever.
    out_write.reset();
    err_write.reset();
    report_write.reset();

    run_result result;
    std::size_t fed = 0;
    if (in_write.fd >= 0) {
        // A blocking write larger than the free space in the pipe would stall the parent while the
        // child is itself stuck on a full output pipe.
        set_nonblocking(in_write.fd);
        // Closing at once lets the child see end of file.
        if (options.input.empty()) in_write.reset();
    }
    char buffer[65536];
    while (in_write.fd >= 0 || out_read.fd >= 0 || err_read.fd >= 0) {
        pollfd fds[3];
        nfds_t count = 0;
        // fds is packed with the streams still open, so positions shift: once input is closed,
        // output is at 0 and errors at 1. An index of -1 means not polled this round.
        int in_index = -1, out_index = -1, err_index = -1;
        if (in_write.fd >= 0) {
            in_index = static_cast<int>(count);
            fds[count++] = {in_write.fd, POLLOUT, 0};
        }
        if (out_read.fd >= 0) {
            out_index = static_cast<int>(count);
            fds[count++] = {out_read.fd, POLLIN, 0};
        }
        if (err_read.fd >= 0) {
            err_index = static_cast<int>(count);
            fds[count++] = {err_read.fd, POLLIN, 0};
        }
        if (::poll(fds, count, -1) < 0) {
            if (errno == EINTR) continue;
            fail("poll");
        }
        // Any event counts, not just POLLOUT: an error or hang-up must also reach the write or
        // read, whose result then closes the stream. Otherwise poll would return at once forever.
        if (in_index >= 0 && fds[in_index].revents != 0) {
            // Never zero, because the pipe is closed as soon as everything is fed. With 100000
            // bytes the first chunk is 65536; if the pipe takes only 4096 of it, the next starts
            // at offset 4096.
            const std::size_t chunk = std::min<std::size_t>(options.input.size() - fed, 65536);
            const ssize_t n = ::write(in_write.fd, options.input.data() + fed, chunk);
            if (n > 0) {
                fed += static_cast<std::size_t>(n);
                if (fed == options.input.size()) in_write.reset();
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                in_write.reset(); // the child closed its input early (EPIPE)
            }
        }
        if (out_index >= 0 && fds[out_index].revents != 0) {
            const ssize_t n = ::read(out_read.fd, buffer, sizeof buffer);
            if (n > 0) {
                result.out.insert(result.out.end(), buffer, buffer + n);
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                // End of file or a real error ends this stream; EAGAIN and EINTR just wait for the
                // next round.
                out_read.reset();
            }
        }
        if (err_index >= 0 && fds[err_index].revents != 0) {
            const ssize_t n = ::read(err_read.fd, buffer, sizeof buffer);
            if (n > 0) {
                result.err.append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                err_read.reset();
            }
        }
    }

    // Waiting comes after draining, since a child blocked on a full pipe would never exit.
    int wait_status = 0;
    while (::waitpid(pid, &wait_status, 0) < 0) {
        if (errno != EINTR) fail("waitpid");
    }
    if (WIFEXITED(wait_status)) {
        result.status = WEXITSTATUS(wait_status);
    } else if (WIFSIGNALED(wait_status)) {
        result.status = -1;
        result.signal = WTERMSIG(wait_status);
    }

    int child_errno = 0;
    if (::read(report_read.fd, &child_errno, sizeof child_errno) ==
        static_cast<ssize_t>(sizeof child_errno)) {
        // The program never ran; say why where a test will show it.
        result.err +=
            "[test_support: cannot start " + path + ": " + std::strerror(child_errno) + "]";
    }
    return result;
}

int finish_within(pid_t pid, std::chrono::steady_clock::duration patience,
                  const std::function<void()>& meanwhile) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    int wait_status = 0;
    // WNOHANG returns 0 while the child still runs. The loop has no sleep of its own, so meanwhile
    // sets its pace, and it must return for the deadline to be checked.
    while (::waitpid(pid, &wait_status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            // Records the failure without leaving the function, so the child is still killed and
            // reaped.
            ADD_FAILURE() << "the program did not end in time";
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &wait_status, 0);
            break;
        }
        meanwhile();
    }
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
}

temp_dir::temp_dir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = (base != nullptr && *base != '\0') ? base : "/tmp";
    pattern += "/compress-test-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) fail("mkdtemp " + pattern);
    path_ = name.data();
}

// Uses the error_code overloads because an exception leaving a destructor would end the test
// process.
temp_dir::~temp_dir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    if (!ec) return;
    // A test may have taken the write permission from a folder; give it back and retry.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    // A subfolder is opened by the increment, after the loop body has restored its permissions, so
    // the walk can enter folders that were locked.
    for (auto it = std::filesystem::recursive_directory_iterator(
             path_, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code ignored;
        if (it->is_directory(ignored)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        }
    }
    std::filesystem::remove_all(path_, ec);
}

} // namespace test_support
