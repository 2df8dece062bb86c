// The command line: the invocation name, the options and the file names, read into one value
// before any file is touched.
#pragma once

#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "front_end/build.hpp"

namespace front_end {

// What the command line asks of the run; every option applies to every file.
struct run_settings {
    std::int16_t max_bits = 16;     // -b, brought into 9 .. the build's widest codes
    bool block_mode = true;         // -C clears it: the table is never reset
    std::uint8_t text_factor = 2;   // 2: plain data in DOS text mode; -i makes it 1, image mode
    bool decompress_mode = false;   // -d, and the names UNLZWIFY.EXE and LZTY.EXE
    bool to_stdout = false;         // -c, and the name LZTY.EXE
    bool no_header = false;         // -n
    bool quiet_mode = true;         // -q sets it, -v clears it; the last one given wins
    bool force_replace = false;     // -f: the source replaced even when compression did not gain
    bool overwrite_allowed = false; // -f: an existing output replaced without asking
    std::vector<const char*> file_list; // the file names in command-line order

    bool text_mode() const { return text_factor == 2; }
};

// A command line that ends the program with status 1 before any file is touched.
struct command_line_error {
    enum class kind : std::uint8_t { missing_max_bits, unknown_flag };
    kind what = kind::unknown_flag;
    char flag = '\0'; // the unknown letter
};

struct command_line {
    // How often -V came before the end of the command line, or before its error: the version
    // text is printed that many times first.
    int version_requests = 0;
    std::variant<run_settings, command_line_error> read;
};

// Reads the invocation name (argument 0) and every argument after it.
command_line read_command_line(std::span<char* const> arguments, const build_description& build);

// The error's message and the usage line.
void print_command_line_error(const command_line_error& error);
void print_version(const build_description& build);

} // namespace front_end
