// The abnormal ends of the front end, turned into an exception for the fuzz targets: the
// real ones end the process, which would end a fuzzing run at its first damaged stream.
#pragma once

namespace fuzz {

enum class end_kind { write_error, read_error, corrupt_input, interrupt };

// Thrown by front_end::write_error, read_error, corrupt_input and on_interrupt.
struct abnormal_end {
    end_kind kind;
};

const char* end_name(end_kind kind);

} // namespace fuzz
