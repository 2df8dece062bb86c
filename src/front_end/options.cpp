#include "front_end/options.hpp"

#include <algorithm>
#include <cstring>

#include "front_end/build_settings.hpp"
#include "front_end/naming.hpp"
#include "front_end/run_settings.hpp"
#include "platform/number.hpp"
#include "platform/process.hpp"
#include "platform/stream.hpp"

namespace front_end {

std::vector<const char*> file_list;

namespace {

using platform::print;
using platform::standard_error;

[[noreturn]] void command_line_error() {
    print_usage();
    platform::end_process(1);
}

// Takes the value of -b from the rest of the argument or from the next one; returns the index
// of the last argument used.
int read_max_bits(int argc, char** argv, int index, const char* rest) {
    if (*rest == '\0') {
        if (++index >= argc) {
            print(standard_error, "Missing maxbits\n");
            command_line_error();
        }
        rest = argv[index];
    }
    run_settings.max_bits = static_cast<std::int16_t>(platform::text_to_int32(rest));
    return index;
}

// Applies one option cluster such as -dvc; returns the index of the last argument used.
int read_option_cluster(int argc, char** argv, int index) {
    for (const char* letter = argv[index] + 1; *letter != '\0'; ++letter) {
        switch (*letter) {
        case 'b': return read_max_bits(argc, argv, index, letter + 1);
        case 'c': run_settings.to_stdout = 1; break;
        case 'C': run_settings.block_mode = 0; break;
        case 'd': run_settings.decompress_mode = 1; break;
        case 'f':
        case 'F':
            run_settings.force_replace = 1;
            run_settings.overwrite_allowed = 1;
            break;
        case 'i': run_settings.text_factor = 1; break;
        case 'n': run_settings.no_header = 1; break;
        case 'q': run_settings.quiet_mode = 1; break;
        case 'v': run_settings.quiet_mode = 0; break;
        case 'V': print_version(); break;
        default: print(standard_error, "Unknown flag: '%c'; ", *letter); command_line_error();
        }
    }
    return index;
}

} // namespace

void read_invocation_name(const char* argument0) {
    if (argument0 == nullptr) return;
    const char* name = last_component(argument0);
    if (std::strcmp(name, "UNLZWIFY.EXE") == 0) {
        run_settings.decompress_mode = 1;
    } else if (std::strcmp(name, "LZTY.EXE") == 0) {
        run_settings.decompress_mode = 1;
        run_settings.to_stdout = 1;
    }
}

void read_arguments(int argc, char** argv) {
    for (int index = 1; index < argc; ++index) {
        if (argv[index][0] == '-')
            index = read_option_cluster(argc, argv, index);
        else
            file_list.push_back(argv[index]);
    }
}

void clamp_max_bits() {
    auto& s = run_settings;
    s.max_bits = std::clamp<std::int16_t>(s.max_bits, MIN_CODE_BITS, BUILD_BITS);
}

void print_usage() {
    print(standard_error, "Usage: compress [-cdfivV] [-b maxbits] [file ...]\n");
}

void print_version() {
    print(standard_error, "%s\n", "$Header: compress,v 4.0 85/07/30 12:50:00 rix Release $");
    print(standard_error, "Options: ");
    if constexpr (HAS_TURBOC) print(standard_error, "TURBOC, ");
    if constexpr (HAS_MSDOS) print(standard_error, "MSDOS, ");
    if constexpr (HAS_XENIX_16) print(standard_error, "XENIX_16, ");
    print(standard_error, "BITS = %d\n", BUILD_BITS);
}

} // namespace front_end
