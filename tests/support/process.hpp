// Running the real programs as processes.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "support/test_data.hpp"

namespace test_support {

struct run_result {
    int status = -1; // exit status, or -1 when killed by a signal
    int signal = 0;  // the signal that ended it, if any
    bytes out;       // standard output
    std::string err; // standard error
};

struct run_options {
    std::optional<std::string> argv0; // argument 0 as the program sees it
    std::optional<std::filesystem::path> cwd;
    bytes input;                            // fed to standard input
    std::optional<std::string> stdin_file;  // or this file as standard input
    std::optional<std::string> stdout_file; // standard output to this file (e.g. /dev/full)
    std::optional<unsigned long> address_space_limit; // RLIMIT_AS in bytes
};

// The programs under test, from the environment variables COMPRESS16 and COMPRESS12.
std::filesystem::path program16();
std::filesystem::path program12();

run_result run(const std::filesystem::path& program, const std::vector<std::string>& args,
               const run_options& options = {});

// Waits for a child the test started itself, calling meanwhile between looks. A program that
// hangs would stop the whole test run, so once the patience has run out it is killed and the
// test fails. The exit status, or -1 when a signal ended the program.
int finish_within(pid_t pid, std::chrono::steady_clock::duration patience,
                  const std::function<void()>& meanwhile);

// A fresh folder that is removed again with everything in it.
class temp_dir {
  public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

} // namespace test_support
