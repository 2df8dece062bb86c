// The exit status of a run, folded from the outcomes of its jobs.
#pragma once

#include "front_end/job.hpp"

namespace front_end {

// With named files: 1 when any file failed, else 2 when any was left as it was for a reason
// that is no error, else 0. 254 when the tables could not be obtained.
class run_status {
  public:
    void add(outcome o);
    // No further job is to run.
    bool stopped() const { return stopped_; }
    int exit_status() const;

  private:
    bool failed_ = false;
    bool not_done_ = false;
    bool out_of_memory_ = false;
    bool stopped_ = false;
};

} // namespace front_end
