// File status, permissions, removal, handles and the MS-DOS date-and-time service.
#pragma once

#include <cstdint>

namespace platform {

struct file_status {
    std::int64_t size = 0;
    std::uint32_t mode = 0; // permission bits
    bool regular = false;   // a plain file, whose size is its length
    std::int64_t access_time = 0;
    std::int64_t modification_time = 0;
};

bool get_file_status(const char* name, file_status& status);
bool change_mode(const char* name, std::uint32_t mode);
bool remove_file(const char* name);
// Safe to call from a signal handler.
void remove_file_in_handler(const char* name);

inline constexpr int ACCESS_READ_WRITE = 2;
// A handle, or -1 on failure.
int open_handle(const char* name, int access);
bool close_handle(int handle);

// INT 21h AX=5701h: gives the file open on the handle the packed MS-DOS time and date words,
// read as local time. False on failure.
bool set_dos_date_time(int handle, std::uint16_t time_word, std::uint16_t date_word);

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
struct stream;
// The same, for the last failed read or write of a stream.
void report_stream_error(const char* name, const stream& s);

} // namespace platform
