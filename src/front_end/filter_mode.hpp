// One job from standard input to standard output, when no file is named.
#pragma once

namespace front_end {

[[noreturn]] void run_filter_job();

} // namespace front_end
