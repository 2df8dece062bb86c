// What the parts of the extension share: the module's state, its errors, and the reading of
// the keyword arguments that every interface takes.
#pragma once

#include <cstdint>

#include "coding.hpp"
#include "output.hpp"
#include "py_support.hpp"

namespace lzwpy {

// The objects each module instance keeps: its exception, the status enumeration of the Python
// part of the package, and its two types.
struct module_state {
    PyObject* error_type;
    PyObject* status_type;
    PyObject* compressor_type;
    PyObject* decompressor_type;
};

module_state& state_of(PyObject* module) noexcept;
// The module that made the type or one of its bases; nullptr with an exception set.
PyObject* module_of(PyTypeObject* type) noexcept;

// Raises the exception that a failed status stands for: MemoryError for out_of_memory (unless
// one is set already, by an output that could not grow), ValueError for invalid_settings (which the
// arguments' checks leave only to the hash size), and the module's LZWError for the others, with
// the damaged code's offset for corrupt_input.
void raise_status(PyObject* module, status s, std::uint64_t corrupt_offset) noexcept;

// The keyword arguments of the encoding and of the decoding calls, and with data the one
// positional argument before them; false with TypeError or ValueError set.
bool parse_encode_options(PyObject* args, PyObject* kwargs, held_buffer* data,
                          encode_options& options) noexcept;
bool parse_decode_options(PyObject* args, PyObject* kwargs, held_buffer* data,
                          decode_options& options) noexcept;

// The first room for the output of a call, from what the input lets one expect.
std::size_t first_compress_room(std::size_t in_size) noexcept;
std::size_t first_decompress_room(std::size_t in_size) noexcept;

extern PyType_Spec compressor_spec;
extern PyType_Spec decompressor_spec;

} // namespace lzwpy
