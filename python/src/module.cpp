// The extension lzwcompress._lzwcompress: the one-shot calls, the two streaming types, and the
// errors they raise. The package's Python part defines the error class and the status
// enumeration, which this module takes from lzwcompress._types when it is loaded.
#include "module.hpp"

namespace lzwpy {
namespace {

// The whole input through a new coder, into a new bytes object; nullptr with an exception set.
template <typename coder_type, typename options_type>
PyObject* whole_buffer(PyObject* module, const options_type& options,
                       std::span<const std::uint8_t> in, std::size_t first_room,
                       progress (coder_type::*step)(std::span<const std::uint8_t>,
                                                    std::span<std::uint8_t>, bool) noexcept) {
    // Each call has its own coder, so one-shot calls share no stream state and need no lock.
    coder_type coder;
    status done = coder.start(options);
    if (done == status::ok) {
        bytes_output out(first_room, NO_LIMIT);
        // The whole input is here, so every step is told that it ends, and ok is the only good
        // result.
        done = pump(in, out, [&coder, step](auto i, auto o) { return (coder.*step)(i, o, true); });
        if (done == status::ok) return out.finish();
    }
    // Reached when start() refuses the options as well as when the pump fails. The offset is used
    // for corrupt_input only.
    raise_status(module, done, coder.corrupt_offset());
    return nullptr;
}

PyObject* compress(PyObject* module, PyObject* args, PyObject* kwargs) {
    held_buffer data;
    encode_options options;
    if (!parse_encode_options(args, kwargs, &data, options)) return nullptr;
    const std::span<const std::uint8_t> in = data.bytes();
    // Only this call can fill in the length by itself. A Compressor made without size_hint leaves
    // it unknown, so its stream may differ from this one for the same bytes.
    if (options.size_hint == UNKNOWN_SIZE) options.size_hint = in.size();
    // The member pointer picks the coder: whole_buffer deduces coder_type from it.
    return whole_buffer(module, options, in, first_compress_room(in.size()), &encoding::compress);
}

PyObject* decompress(PyObject* module, PyObject* args, PyObject* kwargs) {
    held_buffer data;
    decode_options options;
    if (!parse_decode_options(args, kwargs, &data, options)) return nullptr;
    const std::span<const std::uint8_t> in = data.bytes();
    // The output has no limit here; a caller that must bound it uses Decompressor with max_length.
    return whole_buffer(module, options, in, first_decompress_room(in.size()),
                        &decoding::decompress);
}

PyDoc_STRVAR(
    compress_doc,
    "compress($module, data, /, *, variant=16, max_bits=None, block_mode=True, header=True,\n"
    "         dos_text=False, size_hint=None, hash_size=0)\n"
    "--\n"
    "\n"
    "The stream of the whole of data, any object with the buffer protocol.\n"
    "\n"
    "The settings are those that help(lzwcompress) lists. The encoder's hash size\n"
    "follows from size_hint, the length of the input (by default len(data)); hash_size sets\n"
    "it instead (5003, 9001, 18013, 35023, 50021 or 69001; 5003 at most in the 12-bit\n"
    "variant). The stream depends on it: with the defaults it is the one that\n"
    "`compress -c -i FILE` writes for the same bytes (`compress -c FILE` with dos_text=True).\n"
    "With dos_text, bytes that restoring cannot bring back are dropped without a word;\n"
    "Compressor.dropped_data tells whether that happened.");
PyDoc_STRVAR(
    decompress_doc,
    "decompress($module, data, /, *, variant=16, max_bits=None, block_mode=True, header=True,\n"
    "           dos_text=False)\n"
    "--\n"
    "\n"
    "The whole of a stream restored; the stream ends where data ends.\n"
    "\n"
    "Raises LZWError when data does not begin with a header (an empty one included), when\n"
    "the header asks for wider codes than the variant handles, and at a damaged code. A\n"
    "stream cut short restores to the codes that are whole in it: the format cannot tell.\n"
    "max_bits and block_mode are read for a stream without a header only.");

PyMethodDef module_methods[] = {
    {"compress", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(compress)),
     METH_VARARGS | METH_KEYWORDS, compress_doc},
    {"decompress", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(decompress)),
     METH_VARARGS | METH_KEYWORDS, decompress_doc},
    {nullptr, nullptr, 0, nullptr}};

// The state keeps the reference made here, and PyModule_AddType takes its own for the attribute,
// named by the part of the type's name after the last dot. Creating the type with the module is
// what lets module_of find the way back.
int add_type(PyObject* module, PyType_Spec& type_spec, PyObject*& slot) {
    slot = PyType_FromModuleAndSpec(module, &type_spec, nullptr);
    if (slot == nullptr) return -1;
    return PyModule_AddType(module, reinterpret_cast<PyTypeObject*>(slot));
}

// The interpreter zeroes the state before this runs, so a return halfway leaves null pointers,
// which clear_module accepts.
int exec_module(PyObject* module) {
    module_state& s = state_of(module);
    const reference errors(PyImport_ImportModule("lzwcompress._types"));
    if (!errors) return -1;
    s.error_type = PyObject_GetAttrString(errors.get(), "LZWError");
    if (s.error_type == nullptr) return -1;
    s.status_type = PyObject_GetAttrString(errors.get(), "Status");
    if (s.status_type == nullptr) return -1;
    if (add_type(module, compressor_spec, s.compressor_type) != 0) return -1;
    if (add_type(module, decompressor_spec, s.decompressor_type) != 0) return -1;
    return PyModule_AddStringConstant(module, "__version__", library_version());
}

// The types refer to the module and its state refers to the types, a cycle that the collector can
// free only if it sees these references. An object added to module_state must be added here and in
// clear_module.
int traverse_module(PyObject* module, visitproc visit, void* arg) {
    module_state& s = state_of(module);
    Py_VISIT(s.error_type);
    Py_VISIT(s.status_type);
    Py_VISIT(s.compressor_type);
    Py_VISIT(s.decompressor_type);
    return 0;
}

int clear_module(PyObject* module) {
    module_state& s = state_of(module);
    Py_CLEAR(s.error_type);
    Py_CLEAR(s.status_type);
    Py_CLEAR(s.compressor_type);
    Py_CLEAR(s.decompressor_type);
    return 0;
}

// The collector may have cleared the state before. Py_CLEAR leaves null behind, so a second pass
// releases nothing twice.
void free_module(void* module) {
    clear_module(static_cast<PyObject*>(module));
}

PyModuleDef_Slot module_slots[] = {{Py_mod_exec, reinterpret_cast<void*>(exec_module)},
                                   {0, nullptr}};

// The state size gives each module instance its own objects. The address of this definition also
// serves as the mark by which module_of knows the module.
PyModuleDef module_def = {PyModuleDef_HEAD_INIT,
                          "lzwcompress._lzwcompress",
                          "The codec of lzwcompress; use the package lzwcompress itself.",
                          sizeof(module_state),
                          module_methods,
                          module_slots,
                          traverse_module,
                          clear_module,
                          free_module};

} // namespace

// The cast is unchecked: the module must be one made from module_def.
module_state& state_of(PyObject* module) noexcept {
    return *static_cast<module_state*>(PyModule_GetState(module));
}

// tp_new receives the type being made, which may be a subclass written in Python. For class
// Mine(Compressor) the search passes over Mine, which has no module attached, and finds the module
// at Compressor. The result is a borrowed reference.
PyObject* module_of(PyTypeObject* type) noexcept {
    PyObject* mro = type->tp_mro;
    for (Py_ssize_t i = 0; mro != nullptr && i < PyTuple_GET_SIZE(mro); ++i) {
        auto* base = reinterpret_cast<PyTypeObject*>(PyTuple_GET_ITEM(mro, i));
        // PyType_GetModule is meant for heap types only, and object, at the end of the list, is a
        // static one.
        if (!PyType_HasFeature(base, Py_TPFLAGS_HEAPTYPE)) continue;
        PyObject* module = PyType_GetModule(base);
        if (module == nullptr) {
            // A heap type without a module sets TypeError, which must not stay pending while the
            // search goes on.
            PyErr_Clear();
            continue;
        }
        // A base from another extension can have a module too, whose state would have a different
        // layout.
        if (PyModule_GetDef(module) == &module_def) return module;
    }
    PyErr_SetString(PyExc_TypeError, "not a type of lzwcompress");
    return nullptr;
}

void raise_status(PyObject* module, status s, std::uint64_t corrupt_offset) noexcept {
    if (s == status::out_of_memory) {
        // An output that could not grow has said so already.
        if (!PyErr_Occurred()) PyErr_NoMemory();
        return;
    }
    if (s == status::invalid_settings) {
        PyErr_SetString(PyExc_ValueError, "hash_size must be 0 or one of 5003, 9001, 18013, "
                                          "35023, 50021 and 69001 (5003 at most for codes of "
                                          "up to 12 bits)");
        return;
    }
    const module_state& state = state_of(module);
    // Calls the Python enumeration with the number, so it needs a member for each status that can
    // arrive here. If the call fails, its own exception is what the caller gets.
    const reference status_value(
        PyObject_CallFunction(state.status_type, "i", static_cast<int>(s)));
    if (!status_value) return;
    reference message;
    reference offset;
    if (s == status::corrupt_input) {
        message.reset(PyUnicode_FromFormat("%s at byte %llu", status_message(s),
                                           static_cast<unsigned long long>(corrupt_offset)));
        // The offset is also passed as a number, so that handlers need not read it out of the
        // message; other statuses give None.
        offset.reset(PyLong_FromUnsignedLongLong(corrupt_offset));
    } else {
        message.reset(PyUnicode_FromString(status_message(s)));
        offset.reset(Py_NewRef(Py_None));
    }
    if (!message || !offset) return;
    // Message, status and offset are passed by position, so the order must fit the constructor of
    // LZWError.
    const reference error(PyObject_CallFunctionObjArgs(state.error_type, message.get(),
                                                       status_value.get(), offset.get(), nullptr));
    // If the error object could not be built, the exception from that attempt stays set.
    if (error) PyErr_SetObject(state.error_type, error.get());
}

} // namespace lzwpy

// Returns the definition, not a module: the import system creates the module from it and then runs
// exec_module. The name has to be PyInit_ followed by the last part of the module's name.
PyMODINIT_FUNC PyInit__lzwcompress() {
    return PyModuleDef_Init(&lzwpy::module_def);
}
