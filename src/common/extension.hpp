// The initialisation both extensions share: which interpreter owns the
// extension, its process-wide state made once per runtime and forgotten at
// the runtime's finalisation, its static types readied in a fixed order,
// and a fresh module object per import that publishes them.
//
// Each extension describes itself in one `Extension` with static storage and
// returns `initialise_extension<its_extension>()` from its PyInit function.
// Single-phase initialisation: every import by the owning interpreter runs
// it again (`m_size` is 0), which refuses every other interpreter.
#pragma once

#include "ownership.hpp"
#include "py_compat.hpp"
#include "ref.hpp"

#include <cstddef>

namespace trel {

struct PublishedType {
    const char* attribute;
    PyTypeObject* type;
};

struct Extension {
    PyModuleDef* definition;
    // Readied in this order (every base before its subtypes) and published
    // under their attributes.
    const PublishedType* types;
    size_t type_count;
    newfunc new_function; // the tp_new of every type that sets none
    // Run before the interpreter is claimed; may be null. A failure leaves
    // the extension unclaimed.
    int (*before_claim)() noexcept;
    // Makes the process-wide state, once per runtime; whatever a failed
    // attempt made stays where it is (code may hold it).
    int (*create_state)() noexcept;
    // Drops the state untouched: the runtime that owned it is gone.
    void (*forget_state)() noexcept;
    // Publishes what else the module holds; may be null.
    int (*publish)(PyObject* module) noexcept;
    Ownership ownership;
};

// What a finalised runtime leaves for the next: nothing.
template <Extension& extension> void forget_extension() {
    extension.forget_state();
    for (size_t i = 0; i < extension.type_count; ++i) {
        forget_readied_type(extension.types[i].type);
    }
    extension.ownership = {};
}

template <Extension& extension> PyObject* initialise_extension() noexcept {
    if (extension.before_claim && extension.before_claim() < 0) {
        return nullptr;
    }
    if (claim_interpreter(extension.ownership, extension.definition->m_name, forget_extension<extension>) <
        0) {
        return nullptr;
    }
    if (!extension.ownership.complete) {
        if (extension.create_state() < 0) {
            return nullptr;
        }
        for (size_t i = 0; i < extension.type_count; ++i) {
            // A type that names its own (taken from a base elsewhere) keeps it.
            if (!extension.types[i].type->tp_new) {
                extension.types[i].type->tp_new = extension.new_function;
            }
            if (PyType_Ready(extension.types[i].type) < 0) {
                return nullptr;
            }
        }
        extension.ownership.complete = true;
    }
    Ref module = Ref::steal(PyModule_Create(extension.definition));
    if (!module) {
        return nullptr;
    }
    for (size_t i = 0; i < extension.type_count; ++i) {
        const PublishedType& entry = extension.types[i];
        if (PyModule_AddObjectRef(module.get(), entry.attribute, reinterpret_cast<PyObject*>(entry.type)) <
            0) {
            return nullptr;
        }
    }
    if (extension.publish && extension.publish(module.get()) < 0) {
        return nullptr;
    }
    return module.release();
}

} // namespace trel
