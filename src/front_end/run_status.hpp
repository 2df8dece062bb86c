// The exit status of a run, folded from the outcomes of its jobs.
#pragma once

#include "front_end/job.hpp"

namespace front_end {

class run_status {
  public:
    void add(outcome o);
    // No further job is to run.
    bool stopped() const { return stopped_; }
    int exit_status() const { return status_; }

  private:
    int status_ = 0;
    bool stopped_ = false;
};

} // namespace front_end
