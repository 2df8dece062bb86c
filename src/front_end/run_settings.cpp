/*
 * Defines the two process-wide records, which start with their in-class defaults.
 */
#include "front_end/run_settings.hpp"
#include "front_end/job.hpp"

namespace front_end {

run_settings_record run_settings;
job_record job;

} // namespace front_end
