// File status, permissions, removal, handles and the MS-DOS date-and-time service.
#pragma once

#include <cstdint>

namespace platform {

// Tells one file from every other on the host, whatever names it has.
struct file_identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const file_identity&, const file_identity&) = default;
};

struct file_status {
    std::int64_t size = 0;
    std::uint32_t mode = 0; // permission bits
    bool regular = false;   // a plain file, whose size is its length
    std::int64_t access_time = 0;
    std::int64_t modification_time = 0;
    // Within the second, so that a change in the same second as the last one shows.
    std::int64_t modification_nanoseconds = 0;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    file_identity identity;
};

// The file a name leads to, through symbolic links.
bool get_file_status(const char* name, file_status& status);
// The entry itself: a symbolic link is not followed. False when the name does not exist.
bool get_entry_status(const char* name, file_status& status);
bool get_handle_status(int handle, file_status& status);
// True when the name itself (a symbolic link is not followed) is a plain file with this
// identity. Safe to call from a signal handler.
bool names_file(const char* name, const file_identity& identity);

// The calls on a standard stream act on the file it is bound to, whatever names lead there.
struct stream;
bool get_stream_status(const stream& s, file_status& status);
bool change_mode(const stream& s, std::uint32_t mode);
// Gives the file an owner and a group, or a group only. False when that is refused, as it is
// to a user who may not give a file away.
bool change_owner(const stream& s, std::uint32_t owner, std::uint32_t group);
bool change_group(const stream& s, std::uint32_t group);

bool remove_file(const char* name);
// Safe to call from a signal handler.
void remove_file_in_handler(const char* name);
// A file made anew under the name, readable and writable by its owner only, open for writing.
// Fails when the name exists in any form, so no link or FIFO there is ever followed or opened.
// The handle, or -1 on failure.
int create_new_file(const char* name);

// INT 21h AX=5701h: gives the file of the stream the packed MS-DOS time and date words, read
// as local time. Needs only the ownership of the file, whatever its permission bits. False on
// failure.
bool set_dos_date_time(const stream& s, std::uint16_t time_word, std::uint16_t date_word);

struct local_date_time {
    int year = 1980; // full year
    int month = 1;   // 1 to 12
    int day = 1;     // 1 to 31
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
};
local_date_time to_local_date_time(std::int64_t calendar_seconds);

// "name: message\n" on standard error, for the last failed operation.
void report_error(const char* name);
// The same, for the last failed read or write of a stream.
void report_stream_error(const char* name, const stream& s);

} // namespace platform
