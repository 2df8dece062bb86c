// Running a program with each of its standard descriptors given as a test needs it: a pipe,
// closed, a file or device, a terminal, a socket, a pipe that no one reads, or one that is full;
// as another user, under a file-size limit, with signals ignored from the start, and with
// something done to it while it runs.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/types.h>

#include "support/test_data.hpp"

namespace test_support {

enum class descriptor_kind {
    pipe,        // standard input fed from the test's bytes; an output collected
    closed,      // not open at all when the program starts
    path,        // a file or device opened with the given flags
    terminal,    // the slave side of a pseudo-terminal, collected from its master
    socket,      // one end of a socket pair, collected from the other, which never writes
    broken_pipe, // the writing end of a pipe whose reading end is closed
    // A pipe filled to the brim before the program starts and collected only once the
    // meanwhile step has returned: the program's first write to it waits until then, so the
    // step acts on a program held at a known place. The filling is not collected.
    full_pipe,
};

struct descriptor_plan {
    descriptor_kind kind = descriptor_kind::pipe;
    std::filesystem::path path;
    int flags = 0;
};

descriptor_plan piped();
descriptor_plan closed();
descriptor_plan opened(std::filesystem::path path, int flags);
descriptor_plan terminal();
descriptor_plan socket_end();
descriptor_plan broken_pipe();
descriptor_plan full_pipe();
// The plan's pipe (or full pipe) with the program's end left non-blocking, as a parent may
// hand it over. A non-blocking standard input is fed only once the meanwhile step has
// returned, so that the program finds it empty first.
descriptor_plan nonblocking(descriptor_plan plan);

struct user_ids {
    uid_t uid = 0;
    gid_t gid = 0;
};

struct child_options {
    std::filesystem::path program;
    std::vector<std::string> args;
    std::filesystem::path cwd;
    std::array<descriptor_plan, 3> descriptors{};
    bytes input;       // fed to a piped standard input
    std::string typed; // typed on the terminal before the program starts reading
    std::optional<user_ids> user;
    std::optional<rlim_t> file_size_limit; // RLIMIT_FSIZE in bytes
    // Ignored when the program starts, as nohup or a shell's background job leave them; every
    // other signal has its default action then.
    std::vector<int> ignored_signals;
    // Runs on a thread of its own while the program runs, with its process id and a flag
    // that is set once the program has ended.
    std::function<void(pid_t, const std::atomic<bool>&)> meanwhile;
    std::chrono::steady_clock::duration patience = std::chrono::seconds(30);
};

struct child_result {
    int status = -1;         // exit status, or -1 when a signal ended the program
    int signal = 0;          // the signal that ended it
    bool hung = false;       // killed when the patience ran out
    std::string start_error; // why the program could not be started, when it was not
    // What the program wrote on each descriptor that the test collects (a pipe, a socket, or
    // the terminal, whose text appears under every descriptor planned as the terminal).
    std::array<std::string, 3> collected;
};

child_result run_child(const child_options& options);

// Waits until the entry (a link is not followed) exists, or no longer does; false when the
// program ended first or the wait took too long.
bool wait_for_entry(const std::filesystem::path& entry, bool present,
                    const std::atomic<bool>& ended);

} // namespace test_support
