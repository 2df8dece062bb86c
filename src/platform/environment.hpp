// What the process may learn of where it runs: the processors it may use, and its environment.
#pragma once

namespace platform {

// The processors in the process's affinity mask where the host tells it, else the machine's;
// at least 1.
unsigned processors_available();

// The value of an environment variable, or null when it is not set.
const char* environment_value(const char* name);

} // namespace platform
