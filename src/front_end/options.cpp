/*
 * Turns the arguments into either settings or an error, and prints the usage, error and version
 * texts to standard error. Defaults come first, then what the invocation name implies, then the
 * arguments from left to right; the code width is brought into range last. Reading ends at the
 * first error, and the version requests counted until then stay beside it.
 */
#include "front_end/options.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

#include "front_end/naming.hpp"
#include "platform/number.hpp"
#include "platform/stream.hpp"

namespace front_end {
namespace {

using platform::print;
using platform::standard_error;

void print_usage() {
    print(standard_error, "Usage: compress [-cdfivV] [-b maxbits] [file ...]\n");
}

// The names are compared exactly, case included. No option clears what is set here, so a run under
// these names stays in decompress mode.
void read_invocation_name(const char* argument0, run_settings& s) {
    if (argument0 == nullptr) return;
    const char* name = last_component(argument0);
    if (std::strcmp(name, "UNLZWIFY.EXE") == 0) {
        s.decompress_mode = true;
    } else if (std::strcmp(name, "LZTY.EXE") == 0) {
        s.decompress_mode = true;
        s.to_stdout = true;
    }
}

// Reads the arguments after argument 0 in order, options and names alike.
class argument_reader {
  public:
    argument_reader(std::span<char* const> arguments, run_settings& s, int& version_requests)
        : arguments_(arguments), settings_(s), version_requests_(version_requests) {}

    // The command-line error, if there is one.
    std::optional<command_line_error> read_all() {
        // The index is a member because -b may take the next argument as its value and move it on;
        // the loop then resumes after that value. A lone "-" is a cluster without letters and
        // changes nothing.
        for (index_ = 1; index_ < arguments_.size(); ++index_) {
            const char* argument = arguments_[index_];
            if (argument[0] != '-') {
                // Only the pointer is stored, so the argument strings must outlive the settings.
                settings_.file_list.push_back(argument);
            } else if (auto error = read_option_cluster(argument + 1)) {
                return error;
            }
        }
        return std::nullopt;
    }

  private:
    // Applies one option cluster such as -dvc.
    std::optional<command_line_error> read_option_cluster(const char* letters) {
        using kind = command_line_error::kind;
        for (const char* letter = letters; *letter != '\0'; ++letter) {
            switch (*letter) {
            case 'b':
                // The value takes up the rest of the cluster, so -b has to come last in it: -vb12
                // applies v and then reads 12.
                if (!read_max_bits(letter + 1)) return command_line_error{kind::missing_max_bits};
                return std::nullopt;
            case 'c': settings_.to_stdout = true; break;
            case 'C': settings_.block_mode = false; break;
            case 'd': settings_.decompress_mode = true; break;
            case 'f':
            case 'F':
                settings_.force_replace = true;
                settings_.overwrite_allowed = true;
                break;
            case 'i': settings_.text_factor = 1; break;
            case 'n': settings_.no_header = true; break;
            case 'q': settings_.quiet_mode = true; break;
            case 'v': settings_.quiet_mode = false; break;
            case 'V': ++version_requests_; break;
            default: return command_line_error{kind::unknown_flag, *letter};
            }
        }
        return std::nullopt;
    }

    // The value of -b: the rest of the argument, or else the whole next one, whatever it is.
    // Only its low 16 bits count. False when no argument is left for it.
    bool read_max_bits(const char* rest) {
        if (*rest == '\0') {
            if (++index_ >= arguments_.size()) return false;
            rest = arguments_[index_];
        }
        // A value of 65548 is 65536 + 12 and so counts as 12. The range is not checked here:
        // read_command_line clamps the result once all arguments are read, so 4 ends up as the
        // narrowest width.
        settings_.max_bits = static_cast<std::int16_t>(platform::text_to_int32(rest));
        return true;
    }

    std::span<char* const> arguments_;
    run_settings& settings_;
    int& version_requests_;
    std::size_t index_ = 1;
};

} // namespace

command_line read_command_line(std::span<char* const> arguments, const build_description& build) {
    command_line line;
    run_settings s;
    s.max_bits = static_cast<std::int16_t>(build.widest_codes());
    read_invocation_name(arguments.empty() ? nullptr : arguments[0], s);
    // The counter is passed by reference into the result, so it survives the early return.
    if (auto error = argument_reader(arguments, s, line.version_requests).read_all()) {
        line.read = *error;
        return line;
    }
    // The -b value only; a width read from a header goes through its own test.
    s.max_bits = std::clamp<std::int16_t>(s.max_bits, MIN_CODE_BITS,
                                          static_cast<std::int16_t>(build.widest_codes()));
    line.read = std::move(s);
    return line;
}

void print_command_line_error(const command_line_error& error) {
    if (error.what == command_line_error::kind::missing_max_bits)
        print(standard_error, "Missing maxbits\n");
    else
        print(standard_error, "Unknown flag: '%c'; ", error.flag);
    // The unknown-flag message has no line end of its own, so the usage text completes its line.
    print_usage();
}

void print_version(const build_description& build) {
    print(standard_error, "%s\n", "$Header: compress,v 4.0 85/07/30 12:50:00 rix Release $");
    print(standard_error, "Options: ");
    // A string view need not end in a zero byte, hence the explicit length. Empty names are
    // skipped, or they would leave stray commas.
    for (const std::string_view name : build.option_names)
        if (!name.empty())
            print(standard_error, "%.*s, ", static_cast<int>(name.size()), name.data());
    print(standard_error, "BITS = %d\n", build.widest_codes());
}

} // namespace front_end
