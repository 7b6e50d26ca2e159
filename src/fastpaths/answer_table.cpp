#include "answer_table.hpp"

#include <utility>

namespace trel::fastpaths {

namespace {

// The key at `depth` on the path: provided, the name if any, then each
// specification.
inline PyObject* key_at(const AnswerKey& key, Py_ssize_t depth) noexcept {
    if (depth == 0) {
        return key.provided;
    }
    if (key.name) {
        return depth == 1 ? key.name : key.specifications[depth - 2];
    }
    return key.specifications[depth - 1];
}

inline Py_ssize_t depth_of(const AnswerKey& key) noexcept { return key.count + (key.name ? 2 : 1); }

} // namespace

Ref find_answer(PyObject* table, const AnswerKey& key) noexcept {
    // Each level is held while the next key is looked up: a comparison run
    // in Python may change the table.
    Ref level = Ref::borrow(table);
    const Py_ssize_t depth = depth_of(key);
    for (Py_ssize_t i = 0; i < depth; ++i) {
        PyObject* found = PyDict_GetItemWithError(level.get(), key_at(key, i));
        if (!found) {
            return {};
        }
        if (i + 1 < depth && !PyDict_CheckExact(found)) [[unlikely]] {
            // Only this module stores in the table; a level that is not a
            // dict was never made by it.
            PyErr_SetString(PyExc_SystemError, "registry answer table corrupted");
            return {};
        }
        level = Ref::borrow(found);
    }
    return level;
}

int store_answer(PyObject* table, const AnswerKey& key, PyObject* answer) noexcept {
    Ref level = Ref::borrow(table);
    const Py_ssize_t depth = depth_of(key);
    for (Py_ssize_t i = 0; i + 1 < depth; ++i) {
        PyObject* k = key_at(key, i);
        Ref next = Ref::borrow(PyDict_GetItemWithError(level.get(), k));
        if (!next) {
            if (PyErr_Occurred()) {
                return -1;
            }
            next = Ref::steal(PyDict_New());
            if (!next || PyDict_SetItem(level.get(), k, next.get()) < 0) {
                return -1;
            }
        } else if (!PyDict_CheckExact(next.get())) [[unlikely]] {
            PyErr_SetString(PyExc_SystemError, "registry answer table corrupted");
            return -1;
        }
        level = std::move(next);
    }
    return PyDict_SetItem(level.get(), key_at(key, depth - 1), answer);
}

} // namespace trel::fastpaths
