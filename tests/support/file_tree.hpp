// Everything in a folder as a test sees it, to tell afterwards exactly what a run changed:
// each entry's kind, content, number of links, permission bits, owner, group and time.
#pragma once

#include <ctime>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>

#include <sys/types.h>

#include "support/test_data.hpp"

namespace test_support {

enum class entry_kind {
    regular,
    directory,
    symbolic_link,
    fifo,
    character_device,
    block_device,
    socket
};

struct tree_entry {
    entry_kind kind = entry_kind::regular;
    // A regular file's bytes, a link's target, a device's numbers ("1,3"); else empty.
    bytes content;
    nlink_t links = 1;
    mode_t mode = 0; // the permission bits, set-ID and sticky bits included
    uid_t owner = 0;
    gid_t group = 0;
    std::time_t modified = 0;
    long modified_nanoseconds = 0;
};

// Every entry below the folder, by its path relative to it; links are not followed.
using file_tree = std::map<std::string, tree_entry>;

file_tree snapshot_tree(const std::filesystem::path& dir);

const char* kind_name(entry_kind kind);
// A line for a failure message: kind, links, mode, owner, time and the start of the content.
std::string describe(const tree_entry& entry);
void PrintTo(const tree_entry& entry, std::ostream* os);

} // namespace test_support
