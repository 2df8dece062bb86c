// lzwcompress.Compressor: one stream compressed a piece at a time.
#include <new>

#include "module.hpp"
#include "object_core.hpp"

namespace lzwpy {
namespace {

// Compresses one stream through a coder that lives as long as the Python object. The constructor
// reads the settings and starts the coder; compress() then sends each piece through run() with the
// input left open, and flush() sends an empty piece with the input closed. The methods take the
// core's lock before they read the flags or the coder, so a check and the work that follows it are
// one step to other threads. A flush that succeeds sets finished and a run that raises sets
// broken, so the two are never true together.
struct compressor_core {
    object_lock lock;
    encoding coder;
    bool finished = false;
    bool broken = false;
};

using compressor_object = core_object<compressor_core>;

compressor_object* self_of(PyObject* self) {
    return &object_of<compressor_core>(self);
}

// All setup is done here and no tp_init is given, so calling __init__ again does not restart the
// coder.
PyObject* compressor_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return new_started_object<compressor_core>(type, args, kwargs, parse_encode_options);
}

// Runs the encoder over the input into a new bytes object; nullptr with an exception set, and
// the object broken.
PyObject* run(compressor_object* self, std::span<const std::uint8_t> in, bool input_ends) {
    compressor_core& core = *self->core;
    // Returning before the coder sees the input leaves broken set, so later calls are refused too.
    if (refused_as_broken(core.broken)) return nullptr;
    bytes_output out(first_compress_room(in.size()), NO_LIMIT);
    encoding& coder = core.coder;
    const status done = pump(
        in, out, [&coder, input_ends](auto i, auto o) { return coder.compress(i, o, input_ends); });
    PyObject* given = nullptr;
    // The good status depends on the call: a piece must end in need_input, since more may follow,
    // and the flush must end in ok. Anything else is a failure.
    if (done != (input_ends ? status::ok : status::need_input))
        raise_status(self->module, done, 0);
    else
        given = out.finish();
    // A null from finish() counts as well: the coder has already moved past this input, and its
    // output is lost.
    core.broken = given == nullptr;
    return given;
}

PyObject* compressor_compress(PyObject* self, PyObject* args) {
    held_buffer data;
    // Arguments are parsed before the lock and the coder are touched, so a wrong type leaves the
    // stream usable.
    if (!PyArg_ParseTuple(args, "y*:compress", data.parse_target())) return nullptr;
    compressor_core& core = *self_of(self)->core;
    const object_lock::holding held(core.lock);
    if (core.finished) {
        PyErr_SetString(PyExc_ValueError, "compress() after flush(): the stream has ended");
        return nullptr;
    }
    return run(self_of(self), data.bytes(), false);
}

PyObject* compressor_flush(PyObject* self, PyObject*) {
    compressor_core& core = *self_of(self)->core;
    const object_lock::holding held(core.lock);
    if (core.finished) {
        PyErr_SetString(PyExc_ValueError, "repeated call to flush(): the stream has ended");
        return nullptr;
    }
    PyObject* rest = run(self_of(self), {}, true);
    // A failed flush leaves finished false but broken true, so a second flush() reports the broken
    // stream, not a repeated call.
    core.finished = rest != nullptr;
    return rest;
}

PyObject* compressor_dropped_data(PyObject* self, void*) {
    compressor_core& core = *self_of(self)->core;
    // The getter waits for a running compress() or flush(), which may be changing what it reads.
    // It looks at neither flag, so it also answers after the end of the stream.
    const object_lock::holding held(core.lock);
    return PyBool_FromLong(core.coder.dropped_data());
}

PyDoc_STRVAR(compressor_doc,
             "Compressor(*, variant=16, max_bits=None, block_mode=True, header=True,\n"
             "           dos_text=False, size_hint=None, hash_size=0)\n"
             "--\n"
             "\n"
             "Compresses one stream, a piece at a time: give each piece to compress(), then\n"
             "call flush() once for the end of the stream. The stream is the same however the\n"
             "input is cut into pieces. The settings are those of lzwcompress.compress(); the\n"
             "hash size is chosen from size_hint, the input's length where it is known (None:\n"
             "the largest).\n"
             "\n"
             "One thread at a time works in an object; others wait.");
PyDoc_STRVAR(compress_doc, "compress($self, data, /)\n"
                           "--\n"
                           "\n"
                           "Takes the piece (any object with the buffer protocol) and returns\n"
                           "the part of the stream that is ready; the rest stays in the object\n"
                           "until later pieces or flush().");
PyDoc_STRVAR(flush_doc, "flush($self, /)\n"
                        "--\n"
                        "\n"
                        "Ends the stream and returns what was left of it. The object takes\n"
                        "no more input afterwards.");
PyDoc_STRVAR(dropped_data_doc,
             "With dos_text: whether the text lost bytes that restoring cannot bring back (a\n"
             "carriage return not followed by a line feed, or anything but Ctrl-Z after the\n"
             "first Ctrl-Z). Always False without dos_text.");

PyMethodDef compressor_methods[] = {{"compress", compressor_compress, METH_VARARGS, compress_doc},
                                    {"flush", compressor_flush, METH_NOARGS, flush_doc},
                                    {nullptr, nullptr, 0, nullptr}};

// The null setter makes the attribute read-only.
PyGetSetDef compressor_getset[] = {
    {"dropped_data", compressor_dropped_data, nullptr, dropped_data_doc, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

PyType_Slot compressor_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(compressor_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(delete_core_object<compressor_core>)},
    {Py_tp_methods, compressor_methods},
    {Py_tp_getset, compressor_getset},
    {Py_tp_doc, const_cast<char*>(compressor_doc)},
    {0, nullptr}};

} // namespace

// Instances can be subclassed from Python, which is why module_of has to search the bases of the
// type it is given.
PyType_Spec compressor_spec = {"lzwcompress.Compressor", sizeof(compressor_object), 0,
                               Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE, compressor_slots};

} // namespace lzwpy
