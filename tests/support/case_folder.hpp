// One case of the tests of what a run does to the files around it: a folder whose entries are
// made with distinct times and a chosen owner, and what is wanted of every entry afterwards.
#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/child.hpp"
#include "support/file_tree.hpp"
#include "support/test_data.hpp"

namespace test_support {

// Who owns an entry: the user who runs the program in the case, root, or a user without
// root's rights.
enum class party { runner, root, other };

// A user without root's rights (nobody), if the host has one.
std::optional<user_ids> unprivileged_user();

// Thrown by a step that this host or user cannot take; the case is skipped, saying why.
struct case_skipped {
    std::string reason;
};

class case_folder {
  public:
    case_folder(std::filesystem::path dir, user_ids runner);

    const std::filesystem::path& dir() const { return dir_; }
    user_ids ids_of(party who) const;

    // Each entry made belongs to the runner and has a time of its own, an even second, so
    // that an output shows whose time it took.
    void file(const std::string& name, const bytes& data, mode_t mode = 0644);
    void folder(const std::string& name, mode_t mode = 0755);
    void hard_link(const std::string& existing, const std::string& name);
    void symbolic_link(const std::string& target, const std::string& name);
    // With data, the FIFO is fed them (in the order the FIFOs were made) while the program
    // runs; without, nothing ever opens it.
    void fifo(const std::string& name, std::optional<bytes> fed = std::nullopt);
    void device(const std::string& name, unsigned major_number, unsigned minor_number);
    void socket(const std::string& name);
    // "." is the case folder itself.
    void give(const std::string& name, party who);
    void set_mode(const std::string& name, mode_t mode);

    // What a source hands out when it is read: a FIFO what it is fed, a plain file its
    // content, anything else nothing.
    bytes data_of(const std::string& name, const file_tree& before) const;
    // Opens each FIFO that is to be fed once the program opens it, and feeds it.
    void feed_fifos(const std::atomic<bool>& ended) const;

  private:
    std::filesystem::path path_of(const std::string& name) const { return dir_ / name; }
    void stamp(const std::string& name);

    std::filesystem::path dir_;
    user_ids runner_;
    std::time_t next_time_;
    std::vector<std::pair<std::string, bytes>> fed_;
};

// How an entry afterwards relates to the entry it comes from.
enum class shape {
    same,        // the entry as it was (content, kind, links, mode, owner, group, time)
    packed,      // a stream that restores, in image mode, to the data of the entry it is from
    packed_text, // a stream of that data as text mode reads it: CRs dropped, cut at Ctrl-Z
    unpacked,    // the data restored from the stream in the entry it is from
    content,     // a regular file that holds the given data; nothing else is asked of it
};

struct want {
    std::string name{};
    shape how = shape::same;
    std::string from{}; // the entry before whose data and attributes it carries; else name
    std::function<bytes()> data{}; // the data in place of that entry's
    std::optional<mode_t> mode{};
    std::optional<party> owner{}; // owner and group
    std::optional<nlink_t> links{};
    bool any_time = false;

    want coming_from(std::string entry) const;
    want with_mode(mode_t m) const;
    want owned_by(party who) const;
    want with_links(nlink_t n) const;
    want holding(std::function<bytes()> d) const;
    want at_any_time() const;
};

want same(std::string name);
want packed(std::string name, std::string from);
want packed_text(std::string name, std::string from);
want unpacked(std::string name, std::string from);
want content(std::string name, std::function<bytes()> data);

// Compares every entry of the folder afterwards with what is wanted of it: no entry more, none
// less, each as it should be. Reports each difference as a test failure.
void check_tree(const std::vector<want>& wants, const file_tree& before, const file_tree& after,
                const case_folder& folder);

} // namespace test_support
