/*
 * Builds the entries of one case on disk and judges what a run has left of them. Except for hard
 * links, an entry is created, then given the runner as owner and the next unused time, and a mode
 * asked for is set last, since a change of owner can clear mode bits. While the program runs,
 * feed_fifos hands over the data noted when the FIFOs were made. check_tree then pairs each want
 * with the entry found afterwards and the one before that it stems from, and reports differences
 * as test failures. A refused chown, chmod or mknod throws case_skipped instead.
 */
#include "support/case_folder.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include "support/programs.hpp"

namespace test_support {

namespace fs = std::filesystem;

namespace {

// 2001-02-03 04:05:06 UTC: an even second, so that it survives the 2-second step of the times
// an output takes over in every time zone.
constexpr std::time_t FIRST_TIME = 981173106;

// The reason ends with the text of errno: a mknod refused with EPERM gives "cannot make a device
// node here: Operation not permitted".
[[noreturn]] void skip_because(const std::string& what) {
    throw case_skipped{what + ": " + std::strerror(errno)};
}

// Drops each CR, not just one before an LF, and leaves out the 0x1A itself: 61 0D 0A 62 1A 63 is
// read as 61 0A 62.
bytes as_text_mode_reads(const bytes& data) {
    bytes read;
    for (unsigned char b : data) {
        if (b == 0x1A) break;
        if (b != 0x0D) read.push_back(b);
    }
    return read;
}

// Serves both directions: on a packed result it gives back the data, and on a source that is a
// stream it gives the data wanted of an unpacked result.
bytes restored(const bytes& stream) {
    return filter({"-d", "-i"}, stream).out;
}

// A packed result is judged by what it restores to, so the bytes of the stream itself may differ
// from run to run. For unpacked, data is the source's stream, not the expected output.
void check_content(const want& w, const tree_entry& now, const bytes& data) {
    switch (w.how) {
    case shape::same:
    case shape::content:
        // EXPECT_TRUE on the comparison keeps a failure down to the two sizes; EXPECT_EQ would
        // print the contents.
        EXPECT_TRUE(now.content == data)
            << "content differs: " << now.content.size() << " bytes, not " << data.size();
        break;
    case shape::packed:
        EXPECT_TRUE(restored(now.content) == data) << "does not restore to the source's data";
        break;
    case shape::packed_text:
        EXPECT_TRUE(restored(now.content) == as_text_mode_reads(data))
            << "does not restore to the source's data as text mode reads it";
        break;
    case shape::unpacked:
        EXPECT_TRUE(now.content == restored(data)) << "is not the data the stream restores to";
        break;
    }
}

// origin may be null only for shape::content. That shape counts as made, so the branches that read
// origin without a test run only for shape::same, where it is set.
void check_attributes(const want& w, const tree_entry& now, const tree_entry* origin,
                      const case_folder& folder) {
    const bool made = w.how != shape::same;
    const entry_kind kind = made ? entry_kind::regular : origin->kind;
    EXPECT_EQ(kind_name(now.kind), std::string(kind_name(kind)));
    const bool folder_entry = kind == entry_kind::directory;
    // The link count of a folder can change with the folders inside it, so it is compared only
    // when the case names a number.
    if (w.links || !folder_entry) {
        EXPECT_EQ(now.links, w.links.value_or(made ? 1 : origin->links));
    }
    if (w.mode || origin != nullptr) {
        // The argument of value_or is evaluated even when a mode is given, hence the test for a
        // null origin inside it.
        EXPECT_EQ(now.mode, w.mode.value_or(origin == nullptr ? 0 : origin->mode))
            << std::oct << "mode " << now.mode;
    }
    if (w.owner) {
        const user_ids ids = folder.ids_of(*w.owner);
        EXPECT_EQ(now.owner, ids.uid);
        EXPECT_EQ(now.group, ids.gid);
    } else if (origin != nullptr) {
        EXPECT_EQ(now.owner, origin->owner);
        EXPECT_EQ(now.group, origin->group);
    }
    // Making or removing an entry changes the time of the folder around it, so folder times are
    // left out.
    if (!w.any_time && !folder_entry && origin != nullptr) {
        EXPECT_EQ(now.modified, origin->modified);
        EXPECT_EQ(now.modified_nanoseconds, origin->modified_nanoseconds);
    }
}

// Finds the source entry, works out the data wanted, then compares content before attributes. A
// source absent from the tree before is a mistake in the case and is reported as such.
void check_entry(const want& w, const tree_entry& now, const file_tree& before,
                 const case_folder& folder) {
    SCOPED_TRACE(w.name + ": " + describe(now));
    const std::string from = w.from.empty() ? w.name : w.from;
    const tree_entry* origin = nullptr;
    if (w.how != shape::content) {
        const auto found = before.find(from);
        if (found == before.end()) {
            ADD_FAILURE() << "the case wants an entry from " << from << ", which it never made";
            return;
        }
        origin = &found->second;
        // A folder has no content to compare, so its attributes are the whole check.
        if (origin->kind == entry_kind::directory && w.how == shape::same) {
            check_attributes(w, now, origin, folder);
            return;
        }
    }
    // Data given by the case win. An unchanged entry is held against its own recorded content,
    // while a derived one is held against what its source hands out, which for a fed FIFO is the
    // fed data.
    const bytes data =
        w.data ? w.data()
               : (origin != nullptr && w.how == shape::same ? origin->content
                                                            : folder.data_of(from, before));
    check_content(w, now, data);
    check_attributes(w, now, origin, folder);
}

} // namespace

// The ids are copied out because getpwnam returns static storage that a later call may overwrite.
// An entry with uid 0 would have root's rights and counts as no user.
std::optional<user_ids> unprivileged_user() {
    const passwd* entry = ::getpwnam("nobody");
    if (entry == nullptr || entry->pw_uid == 0) return std::nullopt;
    return user_ids{entry->pw_uid, entry->pw_gid};
}

case_folder::case_folder(fs::path dir, user_ids runner)
    : dir_(std::move(dir)), runner_(runner), next_time_(FIRST_TIME) {
    if (::lchown(dir_.c_str(), runner_.uid, runner_.gid) != 0)
        skip_because("cannot give the case folder to its runner");
}

// The user for party::other is looked up on demand, so a host without one skips just the cases
// that ask for it.
user_ids case_folder::ids_of(party who) const {
    switch (who) {
    case party::runner: return runner_;
    case party::root: return {0, 0};
    case party::other: break;
    }
    const auto other = unprivileged_user();
    if (!other) throw case_skipped{"this host has no user without root's rights"};
    return *other;
}

// Must come after the content is written, as a write would replace the time, and before set_mode,
// as lchown can clear set-ID bits. Both calls act on a symbolic link itself, not on its target.
void case_folder::stamp(const std::string& name) {
    const fs::path path = path_of(name);
    if (::lchown(path.c_str(), runner_.uid, runner_.gid) != 0)
        skip_because("cannot give " + name + " to its runner");
    const timespec times[2] = {{next_time_, 0}, {next_time_, 0}};
    // The first entry gets 981173106, the second 981173108, so no two stamped entries share a
    // time.
    next_time_ += 2;
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        skip_because("cannot set the time of " + name);
}

// The bits after the owner, whose change clears the set-ID bits.
void case_folder::file(const std::string& name, const bytes& data, mode_t mode) {
    write_file(path_of(name), data);
    stamp(name);
    set_mode(name, mode);
}

// The mode is set explicitly because the one used at creation is narrowed by the umask. chmod
// leaves the modification time as stamped.
void case_folder::folder(const std::string& name, mode_t mode) {
    fs::create_directory(path_of(name));
    stamp(name);
    set_mode(name, mode);
}

// Not stamped: both names share one inode, so a stamp would change the time and owner of the
// existing entry too.
void case_folder::hard_link(const std::string& existing, const std::string& name) {
    fs::create_hard_link(path_of(existing), path_of(name));
}

// The target is stored as given, without the case folder in front, so a relative one is resolved
// from where the link lies. It need not exist.
void case_folder::symbolic_link(const std::string& target, const std::string& name) {
    fs::create_symlink(target, path_of(name));
    stamp(name);
}

void case_folder::fifo(const std::string& name, std::optional<bytes> fed) {
    if (::mkfifo(path_of(name).c_str(), 0644) != 0) skip_because("cannot make a FIFO here");
    stamp(name);
    // Empty data differ from none: the FIFO is then opened and closed without a write, and the
    // reader meets end of file.
    if (fed) fed_.emplace_back(name, std::move(*fed));
}

void case_folder::device(const std::string& name, unsigned major_number, unsigned minor_number) {
    if (::mknod(path_of(name).c_str(), S_IFCHR | 0644, makedev(major_number, minor_number)) != 0)
        skip_because("cannot make a device node here");
    stamp(name);
}

void case_folder::socket(const std::string& name) {
    const std::string path = path_of(name).string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The terminating NUL must fit as well: with a sun_path of 108 bytes, a path of 107 characters
    // passes and one of 108 is refused.
    if (path.size() >= sizeof address.sun_path) throw case_skipped{"socket path too long"};
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool bound =
        fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    // bind has created the entry in the file system, and closing the descriptor does not remove
    // it.
    if (fd >= 0) ::close(fd);
    if (!bound) skip_because("cannot make a socket here");
    stamp(name);
}

// A change of owner clears the set-ID bits; the case wants the bits it gave.
void case_folder::give(const std::string& name, party who) {
    const fs::path path = path_of(name);
    const user_ids ids = ids_of(who);
    // The mode has to be read before lchown, which may clear part of it.
    struct stat before {};
    if (::lstat(path.c_str(), &before) != 0) skip_because("cannot find " + name);
    if (::lchown(path.c_str(), ids.uid, ids.gid) != 0)
        skip_because("cannot give " + name + " to user " + std::to_string(ids.uid));
    // chmod follows symbolic links and would change the target, so links are left out. 07777 keeps
    // the permission, set-ID and sticky bits and drops the file type.
    if (!S_ISLNK(before.st_mode) && ::chmod(path.c_str(), before.st_mode & 07777) != 0)
        skip_because("cannot set the mode of " + name);
}

void case_folder::set_mode(const std::string& name, mode_t mode) {
    if (::chmod(path_of(name).c_str(), mode) != 0) skip_because("cannot set the mode of " + name);
}

// The fed data are searched first, because the tree shows a FIFO as something other than a regular
// file and would yield nothing.
bytes case_folder::data_of(const std::string& name, const file_tree& before) const {
    for (const auto& [fifo_name, data] : fed_)
        if (fifo_name == name) return data;
    const auto found = before.find(name);
    if (found == before.end() || found->second.kind != entry_kind::regular) return {};
    return found->second.content;
}

// Works through the FIFOs one after another, so a program that opens them in another order than
// they were made waits on a later one until the earlier are fed. Setting ended releases the wait
// for a reader.
void case_folder::feed_fifos(const std::atomic<bool>& ended) const {
    for (const auto& [name, data] : fed_) {
        int fd = -1;
        // Not blocking in open, so that a program that never opens the FIFO cannot hang this.
        while (!ended &&
               (fd = ::open(path_of(name).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Still negative means the program has ended, so the remaining FIFOs have no reader to
        // wait for.
        if (fd < 0) return;
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        // Writes block from here on, so data larger than the pipe's buffer wait for the reader; a
        // write may still take only part, and done marks where to go on.
        for (std::size_t done = 0; done < data.size();) {
            const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break; // the reader is gone
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
    }
}

// Like the modifiers below, returns a changed copy, so calls can be chained: packed("b",
// "a").with_mode(0600).at_any_time() leaves each intermediate want untouched.
want want::coming_from(std::string entry) const {
    want w = *this;
    w.from = std::move(entry);
    return w;
}
want want::with_mode(mode_t m) const {
    want w = *this;
    w.mode = m;
    return w;
}
want want::owned_by(party who) const {
    want w = *this;
    w.owner = who;
    return w;
}
want want::with_links(nlink_t n) const {
    want w = *this;
    w.links = n;
    return w;
}
want want::holding(std::function<bytes()> d) const {
    want w = *this;
    w.data = std::move(d);
    return w;
}
want want::at_any_time() const {
    want w = *this;
    w.any_time = true;
    return w;
}

// from stays empty, which check_entry reads as the entry's own name.
want same(std::string name) {
    return {.name = std::move(name)};
}
want packed(std::string name, std::string from) {
    return {.name = std::move(name), .how = shape::packed, .from = std::move(from)};
}
want packed_text(std::string name, std::string from) {
    return {.name = std::move(name), .how = shape::packed_text, .from = std::move(from)};
}
want unpacked(std::string name, std::string from) {
    return {.name = std::move(name), .how = shape::unpacked, .from = std::move(from)};
}
// data is called when the tree is checked, not here, so it may depend on what exists only after
// the run.
want content(std::string name, std::function<bytes()> data) {
    return {.name = std::move(name), .how = shape::content, .data = std::move(data)};
}

void check_tree(const std::vector<want>& wants, const file_tree& before, const file_tree& after,
                const case_folder& folder) {
    std::set<std::string> wanted;
    for (const want& w : wants) {
        // Noted even if the entry is missing, so that the second loop below reports only names no
        // want mentions.
        wanted.insert(w.name);
        const auto found = after.find(w.name);
        if (found == after.end())
            ADD_FAILURE() << w.name << " is missing afterwards";
        else
            check_entry(w, found->second, before, folder);
    }
    for (const auto& [name, entry] : after)
        if (wanted.count(name) == 0)
            ADD_FAILURE() << name << " is there afterwards: " << describe(entry);
}

} // namespace test_support
