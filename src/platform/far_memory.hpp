// Zero-filled memory blocks for the code tables.
#pragma once

#include <cstddef>

namespace platform {

// A zero-filled block, or nullptr when memory is short. Never released.
void* far_alloc(std::size_t bytes);

} // namespace platform
