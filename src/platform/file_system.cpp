/*
 * Wraps the host's file calls, by name, by handle or by stream, and turns their status into
 * file_status. The status calls differ only in how they find the file and share take_status for
 * the rest. A failed call leaves its cause in errno, which report_error prints, so the report has
 * to come before another call changes errno. Stream reads and writes keep their cause in the
 * stream instead.
 */
#include "platform/file_system.hpp"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/stream.hpp"

namespace platform {

namespace {

void take_status(const struct stat& host, file_status& status) {
    status.size = host.st_size;
    status.mode = static_cast<std::uint32_t>(host.st_mode);
    status.regular = S_ISREG(host.st_mode);
    status.access_time = host.st_atime;
    status.modification_time = host.st_mtim.tv_sec;
    status.modification_nanoseconds = host.st_mtim.tv_nsec;
    status.owner = host.st_uid;
    status.group = host.st_gid;
    // An inode number is unique only within its device, so both are needed to tell files apart.
    status.identity = {static_cast<std::uint64_t>(host.st_dev),
                       static_cast<std::uint64_t>(host.st_ino)};
}

} // namespace

bool get_file_status(const char* name, file_status& status) {
    struct stat host;
    if (::stat(name, &host) != 0) return false;
    take_status(host, status);
    return true;
}

bool get_entry_status(const char* name, file_status& status) {
    struct stat host;
    if (::lstat(name, &host) != 0) return false;
    take_status(host, status);
    return true;
}

bool get_handle_status(int handle, file_status& status) {
    struct stat host;
    if (::fstat(handle, &host) != 0) return false;
    take_status(host, status);
    return true;
}

bool names_file(const char* name, const file_identity& identity) {
    struct stat host;
    return ::lstat(name, &host) == 0 && S_ISREG(host.st_mode) &&
           static_cast<std::uint64_t>(host.st_dev) == identity.device &&
           static_cast<std::uint64_t>(host.st_ino) == identity.inode;
}

bool get_stream_status(const stream& s, file_status& status) {
    return get_handle_status(s.handle, status);
}

bool change_mode(const stream& s, std::uint32_t mode) {
    return ::fchmod(s.handle, static_cast<mode_t>(mode)) == 0;
}

bool change_owner(const stream& s, std::uint32_t owner, std::uint32_t group) {
    return ::fchown(s.handle, owner, group) == 0;
}

bool change_group(const stream& s, std::uint32_t group) {
    // An owner of -1 tells fchown to leave the owner as it is.
    return ::fchown(s.handle, static_cast<uid_t>(-1), group) == 0;
}

bool remove_file(const char* name) {
    return ::unlink(name) == 0;
}

void remove_file_in_handler(const char* name) {
    ::unlink(name);
}

int create_new_file(const char* name) {
    // The mode applies only to a file made by this call, and O_CLOEXEC keeps the handle from
    // programs started later.
    return ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
}

bool set_dos_date_time(const stream& s, std::uint16_t time_word, std::uint16_t date_word) {
    std::tm local{};
    // The date word holds the years since 1980 in its top 7 bits, then 4 bits of month and 5 of
    // day. 0x5A21 gives tm_year 45 + 80 = 125, tm_mon 1 - 1 = 0 and tm_mday 1.
    local.tm_year = (date_word >> 9) + 1980 - 1900;
    local.tm_mon = ((date_word >> 5) & 0x0F) - 1;
    local.tm_mday = date_word & 0x1F;
    local.tm_hour = time_word >> 11;
    local.tm_min = (time_word >> 5) & 0x3F;
    // Seconds are kept in units of two, so a field of 29 means 58 and odd seconds cannot be
    // expressed.
    local.tm_sec = (time_word & 0x1F) * 2;
    // A negative value lets mktime work out whether daylight saving time applies.
    local.tm_isdst = -1;
    std::time_t seconds = std::mktime(&local);
    if (seconds == static_cast<std::time_t>(-1) && errno == EOVERFLOW) return false;
    struct timespec times[2];
    times[0].tv_nsec = UTIME_OMIT; // MS-DOS keeps one time per file
    times[0].tv_sec = 0;
    times[1].tv_sec = seconds;
    times[1].tv_nsec = 0;
    return ::futimens(s.handle, times) == 0;
}

local_date_time to_local_date_time(std::int64_t calendar_seconds) {
    std::time_t seconds = static_cast<std::time_t>(calendar_seconds);
    std::tm local{};
    // A time that cannot be converted yields the defaults of local_date_time, midnight on the
    // first day of 1980.
    if (::localtime_r(&seconds, &local) == nullptr) return {};
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
            local.tm_hour,        local.tm_min,     local.tm_sec};
}

namespace {

void report_cause(const char* name, int cause) {
    print(standard_error, "%s: %s\n", name, cause == 0 ? "Unknown error" : std::strerror(cause));
}

} // namespace

void report_error(const char* name) {
    report_cause(name, errno);
}

void report_stream_error(const char* name, const stream& s) {
    // The number was saved when the read or write failed, so calls made since then cannot have
    // changed it.
    report_cause(name, s.error_number);
}

} // namespace platform
