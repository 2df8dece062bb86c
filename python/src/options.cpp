// The keyword arguments shared by the one-shot calls and the constructors. The constructors
// take them without the leading data argument, so each list of names is one list, and the
// constructors read it from its second name on.
#include <algorithm>

#include "module.hpp"

namespace lzwpy {
namespace {

// Reads the keyword arguments of the encoding and decoding calls into option structures, and
// chooses how large an output buffer starts. Given a buffer for data, a parse function reads the
// positional argument of a one-shot call as well; given null, it reads a constructor's arguments.
// max_bits and size_hint arrive as objects, because None is a value of its own for them, and are
// converted once the parser is done. A false return leaves a Python exception set and may leave
// the options partly filled.
char data_name[] = "data";
char variant_name[] = "variant";
char max_bits_name[] = "max_bits";
char block_mode_name[] = "block_mode";
char header_name[] = "header";
char dos_text_name[] = "dos_text";
char size_hint_name[] = "size_hint";
char hash_size_name[] = "hash_size";

// The order must match the units of the format strings in parse_encode_options, since the parser
// pairs names and targets by position.
char* encode_names[] = {data_name,     variant_name,   max_bits_name,  block_mode_name, header_name,
                        dos_text_name, size_hint_name, hash_size_name, nullptr};
char* decode_names[] = {data_name,   variant_name,  max_bits_name, block_mode_name,
                        header_name, dos_text_name, nullptr};

bool check_variant(int variant) {
    // The variant's number is also its widest code in bits, which read_max_bits relies on when it
    // uses it as default and upper bound.
    if (variant == CODES_16 || variant == CODES_12) return true;
    PyErr_Format(PyExc_ValueError,
                 "variant must be Variant.CODES_16 (16) or Variant.CODES_12 (12), "
                 "not %d",
                 variant);
    return false;
}

// None stands for the variant's widest codes.
bool read_max_bits(PyObject* given, int variant, int& max_bits) {
    if (given == Py_None) {
        max_bits = variant;
        return true;
    }
    if (!PyLong_Check(given)) {
        PyErr_Format(PyExc_TypeError, "max_bits must be an int or None, not %s",
                     Py_TYPE(given)->tp_name);
        return false;
    }
    const long value = PyLong_AsLong(given);
    // An int too large for long gives -1 and OverflowError. Clearing that lets the range check
    // below refuse the -1, so 2**80 gets the same ValueError as 99.
    if (value == -1 && PyErr_Occurred()) PyErr_Clear();
    // The upper bound moves with the variant: 13 is accepted for variant 16 and refused for
    // variant 12.
    if (value < MIN_MAX_BITS || value > variant) {
        PyErr_Format(PyExc_ValueError, "max_bits must be from %d to %d for this variant",
                     MIN_MAX_BITS, variant);
        return false;
    }
    max_bits = static_cast<int>(value);
    return true;
}

bool read_size_hint(PyObject* given, std::uint64_t& size_hint) {
    if (given == Py_None) {
        size_hint = UNKNOWN_SIZE;
        return true;
    }
    if (!PyLong_Check(given)) {
        PyErr_Format(PyExc_TypeError, "size_hint must be an int or None, not %s",
                     Py_TYPE(given)->tp_name);
        return false;
    }
    const unsigned long long value = PyLong_AsUnsignedLongLong(given);
    // Negative numbers and those over 64 bits both fail the conversion; its OverflowError is
    // replaced by one ValueError.
    if (PyErr_Occurred()) {
        PyErr_SetString(PyExc_ValueError, "size_hint must be a number of bytes from 0 up");
        return false;
    }
    size_hint = value;
    return true;
}

} // namespace

bool parse_encode_options(PyObject* args, PyObject* kwargs, held_buffer* data,
                          encode_options& options) noexcept {
    // The parser leaves the target of an omitted argument alone, so these values are the defaults.
    PyObject* max_bits = Py_None;
    PyObject* size_hint = Py_None;
    int block_mode = 1;
    int header = 1;
    int dos_text = 0;
    const bool parsed =
        data != nullptr
            ? PyArg_ParseTupleAndKeywords(args, kwargs, "y*|$iOpppOi:compress", encode_names,
                                          data->parse_target(), &options.variant, &max_bits,
                                          &block_mode, &header, &dos_text, &size_hint,
                                          &options.hash_size)
            : PyArg_ParseTupleAndKeywords(args, kwargs, "|$iOpppOi:Compressor", encode_names + 1,
                                          &options.variant, &max_bits, &block_mode, &header,
                                          &dos_text, &size_hint, &options.hash_size);
    // The order matters: the variant has to be valid before it bounds max_bits. The first check
    // that fails stops the rest, so its exception is the one raised.
    if (!parsed || !check_variant(options.variant) ||
        !read_max_bits(max_bits, options.variant, options.max_bits) ||
        !read_size_hint(size_hint, options.size_hint))
        return false;
    options.block_mode = block_mode != 0;
    options.header = header != 0;
    options.dos_text = dos_text != 0;
    return true;
}

bool parse_decode_options(PyObject* args, PyObject* kwargs, held_buffer* data,
                          decode_options& options) noexcept {
    PyObject* max_bits = Py_None;
    int block_mode = 1;
    int header = 1;
    int dos_text = 0;
    const bool parsed =
        data != nullptr
            ? PyArg_ParseTupleAndKeywords(args, kwargs, "y*|$iOppp:decompress", decode_names,
                                          data->parse_target(), &options.variant, &max_bits,
                                          &block_mode, &header, &dos_text)
            : PyArg_ParseTupleAndKeywords(args, kwargs, "|$iOppp:Decompressor", decode_names + 1,
                                          &options.variant, &max_bits, &block_mode, &header,
                                          &dos_text);
    // max_bits is checked even where the stream's header will decide the width, so a value out of
    // range raises for such streams too.
    if (!parsed || !check_variant(options.variant) ||
        !read_max_bits(max_bits, options.variant, options.max_bits))
        return false;
    options.block_mode = block_mode != 0;
    options.header = header != 0;
    options.dos_text = dos_text != 0;
    return true;
}

std::size_t first_compress_room(std::size_t in_size) noexcept {
    // Most inputs shrink to well under their size; a larger output grows the room in place.
    constexpr std::size_t AT_LEAST = 4096;
    constexpr std::size_t AT_MOST = std::size_t{1} << 30;
    // An input of 1000 bytes gives 564, raised to 4096; one of 1,000,000 gives 500,064. Halving
    // before adding keeps the sum from overflowing.
    return std::clamp(in_size / 2 + 64, AT_LEAST, AT_MOST);
}

std::size_t first_decompress_room(std::size_t in_size) noexcept {
    constexpr std::size_t AT_LEAST = 4096;
    constexpr std::size_t AT_MOST = std::size_t{1} << 30;
    // Four times the input: 1000 bytes give 4000, raised to 4096, and 10,000 give 40,000. The
    // comparison comes before the multiplication so that it cannot wrap: even with a 32-bit size_t
    // the largest product is 2^32 - 4. From 2^28 bytes of input on, the room stays at 2^30.
    return std::clamp(in_size < AT_MOST ? 4 * in_size : AT_MOST, AT_LEAST, AT_MOST);
}

} // namespace lzwpy
