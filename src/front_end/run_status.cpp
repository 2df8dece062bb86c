/*
 * Folds outcomes into flags that no later outcome clears, so the exit status depends on which ones
 * occurred, not on their order.
 */
#include "front_end/run_status.hpp"

namespace front_end {

void run_status::add(outcome o) {
    switch (o) {
    case outcome::done: break;
    case outcome::not_done: not_done_ = true; break;
    case outcome::failed: failed_ = true; break;
    case outcome::run_stopped:
        failed_ = true;
        stopped_ = true;
        break;
    case outcome::out_of_memory:
        out_of_memory_ = true;
        stopped_ = true;
        break;
    }
}

int run_status::exit_status() const {
    // Outranks failed_: a failed job followed by out_of_memory gives 254.
    if (out_of_memory_) return 254;
    if (failed_) return 1;
    return not_done_ ? 2 : 0;
}

} // namespace front_end
