// Stands in for src/front_end/abnormal_end.cpp in the fuzz targets: nothing is printed, no
// file is removed and the process goes on; the fuzz entry point catches the exception.
#include "fuzz_abnormal_end.hpp"

#include "front_end/abnormal_end.hpp"

namespace fuzz {

const char* end_name(end_kind kind) {
    switch (kind) {
    case end_kind::write_error: return "write_error";
    case end_kind::read_error: return "read_error";
    case end_kind::corrupt_input: return "corrupt_input";
    case end_kind::interrupt: return "on_interrupt";
    }
    return "unknown";
}

} // namespace fuzz

namespace front_end {

void write_error() {
    throw fuzz::abnormal_end{fuzz::end_kind::write_error};
}
void read_error() {
    throw fuzz::abnormal_end{fuzz::end_kind::read_error};
}
void corrupt_input() {
    throw fuzz::abnormal_end{fuzz::end_kind::corrupt_input};
}
void on_interrupt() {
    throw fuzz::abnormal_end{fuzz::end_kind::interrupt};
}

} // namespace front_end
