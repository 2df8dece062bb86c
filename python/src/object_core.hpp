// The shape of the module's objects: the interpreter's header, the module that made the type
// (for its errors), and the C++ core that holds the codec, made and destroyed with the object.
#pragma once

#include <new>

#include "module.hpp"

namespace lzwpy {

template <typename core_type> struct core_object {
    PyObject_HEAD PyObject* module;
    core_type* core;
};

// A new object of the type with a new core; nullptr with an exception set.
template <typename core_type> PyObject* new_core_object(PyTypeObject* type) noexcept {
    PyObject* module = module_of(type);
    if (module == nullptr) return nullptr;
    reference self(type->tp_alloc(type, 0));
    if (!self) return nullptr;
    auto* object = reinterpret_cast<core_object<core_type>*>(self.get());
    Py_INCREF(module);
    object->module = module;
    object->core = new (std::nothrow) core_type;
    if (object->core == nullptr || !object->core->lock.usable()) {
        PyErr_NoMemory();
        return nullptr;
    }
    return self.release();
}

template <typename core_type> core_object<core_type>& object_of(PyObject* self) noexcept {
    return *reinterpret_cast<core_object<core_type>*>(self);
}

// A new object whose coder has been started with the options read from the arguments, as the
// constructors of the types make it; nullptr with an exception set.
template <typename core_type, typename options_type>
PyObject* new_started_object(PyTypeObject* type, PyObject* args, PyObject* kwargs,
                             bool (*parse)(PyObject*, PyObject*, held_buffer*,
                                           options_type&) noexcept) noexcept {
    options_type options;
    if (!parse(args, kwargs, nullptr, options)) return nullptr;
    reference self(new_core_object<core_type>(type));
    if (!self) return nullptr;
    core_object<core_type>& object = object_of<core_type>(self.get());
    const status started = object.core->coder.start(options);
    if (started != status::ok) {
        raise_status(object.module, started, 0);
        return nullptr;
    }
    return self.release();
}

// A call that fails once its coder has taken input loses the output of that input, so the
// stream cannot go on: later calls on the object say so, rather than give a stream with a hole.
inline bool refused_as_broken(bool broken) noexcept {
    if (broken)
        PyErr_SetString(PyExc_ValueError, "an earlier call failed part way through the stream, "
                                          "which cannot go on: start a new object");
    return broken;
}

template <typename core_type> void delete_core_object(PyObject* self) noexcept {
    auto* object = reinterpret_cast<core_object<core_type>*>(self);
    delete object->core;
    Py_XDECREF(object->module);
    PyTypeObject* type = Py_TYPE(self);
    type->tp_free(self);
    Py_DECREF(type);
}

} // namespace lzwpy
