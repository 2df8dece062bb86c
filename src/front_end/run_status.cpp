#include "front_end/run_status.hpp"

namespace front_end {

// The status is that of the last job.
void run_status::add(outcome o) {
    switch (o) {
    case outcome::done: status_ = 0; break;
    case outcome::not_done: status_ = 2; break;
    case outcome::failed: status_ = 1; break;
    case outcome::run_stopped:
        status_ = 1;
        stopped_ = true;
        break;
    case outcome::out_of_memory:
        status_ = 254;
        stopped_ = true;
        break;
    }
}

} // namespace front_end
