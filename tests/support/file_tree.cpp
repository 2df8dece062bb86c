/*
 * Turns a folder into a map from relative path to a record of each entry. snapshot_tree calls
 * lstat once per entry, and that one result supplies the kind, the metadata and a device's
 * numbers; the kind then decides how the content is fetched. describe renders a record as one line
 * of text, which PrintTo passes to GoogleTest for its failure messages.
 */
#include "support/file_tree.hpp"

#include <sstream>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace test_support {

namespace fs = std::filesystem;

namespace {

entry_kind kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return entry_kind::directory;
    if (S_ISLNK(mode)) return entry_kind::symbolic_link;
    if (S_ISFIFO(mode)) return entry_kind::fifo;
    if (S_ISCHR(mode)) return entry_kind::character_device;
    if (S_ISBLK(mode)) return entry_kind::block_device;
    if (S_ISSOCK(mode)) return entry_kind::socket;
    // Whatever matches no test above counts as regular, so content_of will open and read it.
    return entry_kind::regular;
}

// Only a regular file is read: a FIFO or a device might never end.
bytes content_of(const fs::path& path, const struct stat& s, entry_kind kind) {
    switch (kind) {
    case entry_kind::regular: return read_file(path);
    // The link's own text is stored without resolving it, so a dangling link is recorded too.
    case entry_kind::symbolic_link: return from_string(fs::read_symlink(path).string());
    case entry_kind::character_device:
    case entry_kind::block_device:
        return from_string(std::to_string(major(s.st_rdev)) + "," +
                           std::to_string(minor(s.st_rdev)));
    default: return {};
    }
}

} // namespace

file_tree snapshot_tree(const fs::path& dir) {
    file_tree tree;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
         ++it) {
        struct stat s {};
        // lstat describes a link itself, not its target. An entry that can no longer be examined
        // is left out of the map.
        if (::lstat(it->path().c_str(), &s) != 0) continue;
        tree_entry entry;
        entry.kind = kind_of(s.st_mode);
        entry.content = content_of(it->path(), s, entry.kind);
        entry.links = s.st_nlink;
        // Drops the file type bits, which kind already holds: 0100644 becomes 0644.
        entry.mode = s.st_mode & 07777;
        entry.owner = s.st_uid;
        entry.group = s.st_gid;
        entry.modified = s.st_mtim.tv_sec;
        entry.modified_nanoseconds = s.st_mtim.tv_nsec;
        // Works on the text of the paths alone, so a link in the path is not resolved: /t/a/b/c
        // below /t/a gives b/c.
        tree[it->path().lexically_relative(dir).string()] = entry;
    }
    return tree;
}

const char* kind_name(entry_kind kind) {
    switch (kind) {
    case entry_kind::regular: return "file";
    case entry_kind::directory: return "folder";
    case entry_kind::symbolic_link: return "symbolic link";
    case entry_kind::fifo: return "FIFO";
    case entry_kind::character_device: return "character device";
    case entry_kind::block_device: return "block device";
    case entry_kind::socket: return "socket";
    }
    return "?";
}

std::string describe(const tree_entry& entry) {
    std::ostringstream text;
    text << kind_name(entry.kind) << ", " << entry.links << " link(s), mode " << std::oct
         << entry.mode << std::dec << ", owner " << entry.owner << ":" << entry.group << ", time "
         << entry.modified << "." << entry.modified_nanoseconds << ", " << entry.content.size()
         << " bytes";
    // A regular file shows just its size, as its bytes could flood the message.
    if (entry.kind != entry_kind::regular) text << " \"" << to_string(entry.content) << "\"";
    return text.str();
}

void PrintTo(const tree_entry& entry, std::ostream* os) {
    *os << describe(entry);
}

} // namespace test_support
