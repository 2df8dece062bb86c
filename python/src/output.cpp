/*
 * Collects output of unknown length in one bytes object, which itself becomes the result. The
 * caller fills the span from room(), commits the count and calls grow() once the room is empty;
 * finish() trims the object to the committed bytes and hands it over. A resize may move the
 * object, so a span from room() holds only until the next grow().
 */
#include "output.hpp"

#include <algorithm>

namespace lzwpy {
namespace {

// The largest bytes object the interpreter makes.
constexpr std::size_t LARGEST_BYTES =
    static_cast<std::size_t>(std::numeric_limits<Py_ssize_t>::max()) - 64;

std::uint8_t* data_of(PyObject* bytes) {
    return reinterpret_cast<std::uint8_t*>(PyBytes_AS_STRING(bytes));
}

} // namespace

bytes_output::bytes_output(std::size_t first_room, std::size_t limit) noexcept
    : next_room_(std::max<std::size_t>(first_room, 1)), limit_(std::min(limit, LARGEST_BYTES)) {}

std::span<std::uint8_t> bytes_output::room() noexcept {
    if (!bytes_) return {};
    return {data_of(bytes_.get()) + used_, capacity_ - used_};
}

bool bytes_output::grow() noexcept {
    // Room 100 and limit 1000 give capacities 100, 200, 400, 800, 1000.
    const std::size_t capacity = std::min(limit_, capacity_ + next_room_);
    next_room_ = capacity;
    if (!bytes_) {
        bytes_.reset(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(capacity)));
        if (!bytes_) return false;
    } else {
        // A large block grows in place where the allocator can move its pages.
        PyObject* bytes = bytes_.release();
        // A failed resize frees the old object and nulls the pointer, so bytes_ must have let go
        // of it before.
        if (_PyBytes_Resize(&bytes, static_cast<Py_ssize_t>(capacity)) != 0) return false;
        bytes_.reset(bytes);
    }
    capacity_ = capacity;
    return true;
}

PyObject* bytes_output::finish() noexcept {
    if (!bytes_) return PyBytes_FromStringAndSize(nullptr, 0);
    if (used_ != capacity_) {
        PyObject* bytes = bytes_.release();
        if (_PyBytes_Resize(&bytes, static_cast<Py_ssize_t>(used_)) != 0) return nullptr;
        bytes_.reset(bytes);
    }
    return bytes_.release();
}

} // namespace lzwpy
