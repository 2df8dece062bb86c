/*
 * Takes blocks from calloc, so a caller must check for null.
 */
#include "platform/far_memory.hpp"

#include <cstdlib>

namespace platform {

void* far_alloc(std::size_t bytes) {
    return std::calloc(1, bytes);
}

} // namespace platform
