// Gathering Python objects into a tuple that is made only when complete.
//
// A tuple filled slot by slot is reachable (through the collector) while
// some slots are still empty, and code run between two stores (a __hash__,
// an attribute read, a finaliser) could find it so. The objects are
// gathered in a list instead, which is valid at every step, and the tuple is
// made from it at the end.
#pragma once

#include "ref.hpp"

namespace trel {

class GatheredTuple {
public:
    // 0, or -1 with MemoryError set.
    int start() noexcept {
        list_ = Ref::steal(PyList_New(0));
        return list_ ? 0 : -1;
    }

    // Adds a strong reference to `item`; 0, or -1 with an exception set.
    int add(PyObject* item) noexcept { return PyList_Append(list_.get(), item); }

    // The tuple of everything added, in order; empty with an exception set.
    Ref finish() noexcept { return Ref::steal(PyList_AsTuple(list_.get())); }

private:
    Ref list_;
};

} // namespace trel
