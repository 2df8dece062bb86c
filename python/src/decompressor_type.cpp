// lzwcompress.Decompressor: one stream restored a piece at a time, with the output of each call
// bounded where the caller asks.
#include <new>
#include <vector>

#include "module.hpp"
#include "object_core.hpp"

namespace lzwpy {
namespace {

// Restores one stream through a decoder and holds back the input that a call's max_length leaves
// untaken. decompress() lets gather_input join new data to what is pending, pumps the decoder over
// it, and gives the remainder to keep_rest, so between successful calls the bytes of pending from
// pending_from on are the untaken input. The end of the stream is known only from the caller, and
// input_ended remembers it. The status at which the decoder stops then sets eof and needs_input.
// An error returns before that, leaving the pending position and both flags as they were.
struct decompressor_core {
    object_lock lock;
    decoding coder;
    // Input the decoder has not taken yet, because a call's output reached its max_length.
    std::vector<std::uint8_t> pending;
    // Index of the first untaken byte in pending. It is at most pending.size(), and equal to it
    // when nothing is pending.
    std::size_t pending_from = 0;
    bool input_ended = false;
    bool eof = false;
    // Starts true because a new decoder has seen nothing.
    bool needs_input = true;
    // Set only when output was lost, not when the decoder finds damaged input.
    bool broken = false;
};

using decompressor_object = core_object<decompressor_core>;

decompressor_object* self_of(PyObject* self) {
    return &object_of<decompressor_core>(self);
}

PyObject* decompressor_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return new_started_object<decompressor_core>(type, args, kwargs, parse_decode_options);
}

// Where a call's input lies: in the caller's data alone, or in the pending bytes.
enum class input_place { data, pending };

// The input of this call: the new data alone, or behind what is pending. False with
// MemoryError set.
bool gather_input(decompressor_core& core, std::span<const std::uint8_t> data, bool limited,
                  std::span<const std::uint8_t>& in, input_place& place) {
    place = input_place::pending;
    if (core.pending_from == core.pending.size()) {
        // Room for what a limited output may leave, so that keeping it cannot fail once the
        // decoder has taken the rest. Without a limit the decoder takes everything.
        try {
            // The rest is never longer than data, so this much capacity is enough for the assign
            // in keep_rest.
            if (limited) core.pending.reserve(data.size());
        } catch (const std::bad_alloc&) {
            PyErr_NoMemory();
            return false;
        }
        in = data;
        place = input_place::data;
        return true;
    }
    // Calls that only drain what max_length held back leave the pending bytes where they are.
    if (data.empty()) {
        in = std::span{core.pending}.subspan(core.pending_from);
        return true;
    }
    try {
        // Taken bytes go first, so the buffer does not keep growing over used input. With 10 bytes
        // pending, pending_from at 6 and 5 new bytes, 4 stay and the result holds 9.
        core.pending.erase(core.pending.begin(),
                           core.pending.begin() + static_cast<std::ptrdiff_t>(core.pending_from));
        // Reset before the insert, which may throw: the index must already fit the shortened
        // vector if this call ends in MemoryError.
        core.pending_from = 0;
        core.pending.insert(core.pending.end(), data.begin(), data.end());
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
        return false;
    }
    in = core.pending;
    return true;
}

// Keeps what the decoder left of the input for the next call, in the room gather_input made.
void keep_rest(decompressor_core& core, std::span<const std::uint8_t> rest, input_place place) {
    if (place == input_place::pending) {
        // The rest is the tail of pending, so its length gives its start: with 9 bytes there and 3
        // left, pending_from becomes 6. This holds whether or not gather_input moved the bytes.
        core.pending_from = core.pending.size() - rest.size();
    } else {
        // The rest lies in the caller's buffer, which is held for this call only, so it has to be
        // copied.
        core.pending.assign(rest.begin(), rest.end());
        core.pending_from = 0;
    }
    if (core.pending_from == core.pending.size()) {
        // clear() keeps the capacity, so a later reserve of no more than that allocates nothing.
        core.pending.clear();
        core.pending_from = 0;
    }
}

// The names are writable arrays because the keyword list is an array of char*, to which a string
// literal does not convert in C++.
char data_name[] = "data";
char max_length_name[] = "max_length";
char input_ends_name[] = "input_ends";
char* decompress_names[] = {data_name, max_length_name, input_ends_name, nullptr};

PyObject* decompressor_decompress(PyObject* self, PyObject* args, PyObject* kwargs) {
    held_buffer data;
    Py_ssize_t max_length = -1;
    int input_ends = 0;
    // The names in decompress_names must stand in the order of the format's units. The $ makes
    // input_ends keyword-only, and p stores an int, not a bool.
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "y*|n$p:decompress", decompress_names,
                                     data.parse_target(), &max_length, &input_ends))
        return nullptr;
    decompressor_core& core = *self_of(self)->core;
    const object_lock::holding held(core.lock);
    if (refused_as_broken(core.broken)) return nullptr;
    // Even b"" raises EOFError here, so a loop that drains the output has to look at eof before it
    // calls again.
    if (core.eof) {
        PyErr_SetString(PyExc_EOFError, "End of stream already reached");
        return nullptr;
    }
    // Empty data stays allowed after the end, because output held back by max_length is still
    // fetched that way.
    if (core.input_ended && !data.bytes().empty()) {
        PyErr_SetString(PyExc_ValueError, "the input has already ended: input_ends=True was given");
        return nullptr;
    }
    // Once true it stays true, so the draining calls after input_ends=True need not repeat it.
    core.input_ended = core.input_ended || input_ends != 0;
    std::span<const std::uint8_t> in;
    input_place place;
    // A max_length of 0 is a limit too; only negative values mean none.
    if (!gather_input(core, data.bytes(), max_length >= 0, in, place)) return nullptr;
    const std::size_t limit = max_length < 0 ? NO_LIMIT : static_cast<std::size_t>(max_length);
    // The first room never exceeds the limit: for 1000 bytes of input first_decompress_room gives
    // 4096, but with max_length=10 the output starts with 10.
    bytes_output out(std::min(limit, first_decompress_room(in.size())), limit);
    decoding& coder = core.coder;
    // Taken from the core and not from the argument, so that an end given in an earlier call still
    // counts.
    const bool ends = core.input_ended;
    const status done =
        pump(in, out, [&coder, ends](auto i, auto o) { return coder.decompress(i, o, ends); });
    if (lzwcompress::is_error(done)) {
        // The decoder's own errors stay with it; an output that could not grow lost bytes.
        core.broken = done == status::out_of_memory;
        raise_status(self_of(self)->module, done, coder.corrupt_offset());
        return nullptr;
    }
    // The pump has moved the start of in past what the decoder took, so in is now the untaken
    // rest.
    keep_rest(core, in, place);
    core.eof = done == status::ok;
    // A stop at the output limit is neither ok nor need_input and leaves both flags false: the
    // caller should call again with b"". After the end, eof is true and needs_input is false.
    core.needs_input = done == status::need_input;
    PyObject* given = out.finish();
    // The decoder has moved on by now, so a result that could not be made leaves a hole in the
    // stream.
    core.broken = given == nullptr;
    return given;
}

PyObject* decompressor_eof(PyObject* self, void*) {
    return PyBool_FromLong(self_of(self)->core->eof);
}

PyObject* decompressor_needs_input(PyObject* self, void*) {
    return PyBool_FromLong(self_of(self)->core->needs_input);
}

PyObject* decompressor_max_bits(PyObject* self, void*) {
    decompressor_core& core = *self_of(self)->core;
    // A decompress() in another thread may be reading the header, which can change this value.
    const object_lock::holding held(core.lock);
    return PyLong_FromLong(core.coder.max_bits());
}

PyObject* decompressor_block_mode(PyObject* self, void*) {
    decompressor_core& core = *self_of(self)->core;
    const object_lock::holding held(core.lock);
    return PyBool_FromLong(core.coder.block_mode());
}

PyDoc_STRVAR(
    decompressor_doc,
    "Decompressor(*, variant=16, max_bits=None, block_mode=True, header=True,\n"
    "             dos_text=False)\n"
    "--\n"
    "\n"
    "Restores one stream, a piece at a time. A stream has no end marker: it ends where its\n"
    "input ends, so the caller says so, with input_ends=True on the call that gives the last\n"
    "piece (or on a call with b\"\" after it). Until then the object keeps the last bytes of\n"
    "a piece that may be the start of a code that the next piece completes. max_bits and\n"
    "block_mode are read for a stream without a header only; dos_text gives each line feed\n"
    "as a carriage return and a line feed.\n"
    "\n"
    "One thread at a time works in an object; others wait.");
PyDoc_STRVAR(
    decompress_doc,
    "decompress($self, /, data, max_length=-1, *, input_ends=False)\n"
    "--\n"
    "\n"
    "Takes the piece (any object with the buffer protocol) and returns what it restores, at\n"
    "most max_length bytes when that is 0 or more. Input that the limit leaves untaken is\n"
    "kept and restored by later calls, which may then give b\"\" as data. input_ends=True\n"
    "says that no input follows this piece. Raises LZWError for input that is not a stream\n"
    "or is damaged, EOFError once the stream has ended, and ValueError for data after the\n"
    "input has ended.");
PyDoc_STRVAR(eof_doc, "True once the input has ended (input_ends=True) and all that it restores "
                      "has been returned.");
PyDoc_STRVAR(needs_input_doc,
             "False while restored bytes wait that max_length held back, so that a call with "
             "b\"\" returns more; True when only more input (or its end) lets the stream go on.");
PyDoc_STRVAR(max_bits_doc, "The widest codes of the stream: from its header once that has "
                           "been read, else from the settings.");
PyDoc_STRVAR(block_mode_doc, "Whether the stream may reset its string table: from its header "
                             "once that has been read, else from the settings.");

// The function takes three arguments, which METH_KEYWORDS tells the interpreter. The cast goes
// through void (*)() because a direct cast between the differing signatures draws compiler
// warnings.
PyMethodDef decompressor_methods[] = {
    {"decompress",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(decompressor_decompress)),
     METH_VARARGS | METH_KEYWORDS, decompress_doc},
    {nullptr, nullptr, 0, nullptr}};

PyGetSetDef decompressor_getset[] = {
    {"eof", decompressor_eof, nullptr, eof_doc, nullptr},
    {"needs_input", decompressor_needs_input, nullptr, needs_input_doc, nullptr},
    {"max_bits", decompressor_max_bits, nullptr, max_bits_doc, nullptr},
    {"block_mode", decompressor_block_mode, nullptr, block_mode_doc, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

PyType_Slot decompressor_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(decompressor_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(delete_core_object<decompressor_core>)},
    {Py_tp_methods, decompressor_methods},
    {Py_tp_getset, decompressor_getset},
    {Py_tp_doc, const_cast<char*>(decompressor_doc)},
    {0, nullptr}};

} // namespace

PyType_Spec decompressor_spec = {"lzwcompress.Decompressor", sizeof(decompressor_object), 0,
                                 Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE, decompressor_slots};

} // namespace lzwpy
