// Filling a state's name fields from a table of (field, text): each text
// interned once at initialisation, so lookups by name compare pointers.
#pragma once

#include "ref.hpp"

#include <cstddef>

namespace trel {

template <typename State> struct InternedName {
    PyObject* State::*field;
    const char* text;
};

// 0, or -1 with MemoryError set; names made before a failure stay where they
// are (a failed initialisation leaves what it made, as code may hold it).
template <typename State, std::size_t count>
int intern_names(State& state, const InternedName<State> (&table)[count]) noexcept {
    for (const InternedName<State>& entry : table) {
        PyObject* name = PyUnicode_InternFromString(entry.text);
        if (!name) {
            return -1;
        }
        state.*entry.field = name;
    }
    return 0;
}

} // namespace trel
