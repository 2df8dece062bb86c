// Owners for the interpreter's resources that the module holds for a while: references,
// buffers, the interpreter lock given up during the codec's work, and each object's own lock.
#pragma once

#include <Python.h>
#include <pythread.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace lzwpy {

// A strong reference, dropped with its owner.
class reference {
  public:
    reference() noexcept = default;
    explicit reference(PyObject* owned) noexcept : object_(owned) {}
    reference(const reference&) = delete;
    reference& operator=(const reference&) = delete;
    ~reference() { Py_XDECREF(object_); }

    PyObject* get() const noexcept { return object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }
    // Hands the reference on to the caller.
    PyObject* release() noexcept {
        PyObject* object = object_;
        object_ = nullptr;
        return object;
    }
    void reset(PyObject* owned) noexcept {
        Py_XDECREF(object_);
        object_ = owned;
    }

  private:
    PyObject* object_ = nullptr;
};

// The bytes of an object with the buffer protocol, held for as long as the owner lives: the
// object cannot resize them meanwhile, also not from another thread.
class held_buffer {
  public:
    held_buffer() noexcept { view_.obj = nullptr; }
    held_buffer(const held_buffer&) = delete;
    held_buffer& operator=(const held_buffer&) = delete;
    ~held_buffer() {
        if (view_.obj != nullptr) PyBuffer_Release(&view_);
    }

    // For PyArg_Parse* with the y* format, which fills it.
    Py_buffer* parse_target() noexcept { return &view_; }
    std::span<const std::uint8_t> bytes() const noexcept {
        return {static_cast<const std::uint8_t*>(view_.buf), static_cast<std::size_t>(view_.len)};
    }

  private:
    Py_buffer view_;
};

// The interpreter lock given up for the codec's work, so that other threads run meanwhile.
class gil_released {
  public:
    gil_released() noexcept : saved_(PyEval_SaveThread()) {}
    gil_released(const gil_released&) = delete;
    gil_released& operator=(const gil_released&) = delete;
    ~gil_released() { PyEval_RestoreThread(saved_); }

  private:
    PyThreadState* saved_;
};

// Each compressor and decompressor works for one caller at a time: a second thread waits for
// the first, without the interpreter lock while it waits.
class object_lock {
  public:
    object_lock() noexcept : lock_(PyThread_allocate_lock()) {}
    object_lock(const object_lock&) = delete;
    object_lock& operator=(const object_lock&) = delete;
    ~object_lock() {
        if (lock_ != nullptr) PyThread_free_lock(lock_);
    }
    bool usable() const noexcept { return lock_ != nullptr; }

    class holding {
      public:
        explicit holding(object_lock& l) noexcept : lock_(l.lock_) {
            if (PyThread_acquire_lock(lock_, NOWAIT_LOCK)) return;
            const gil_released waiting;
            PyThread_acquire_lock(lock_, WAIT_LOCK);
        }
        holding(const holding&) = delete;
        holding& operator=(const holding&) = delete;
        ~holding() { PyThread_release_lock(lock_); }

      private:
        PyThread_type_lock lock_;
    };

  private:
    PyThread_type_lock lock_;
};

} // namespace lzwpy
