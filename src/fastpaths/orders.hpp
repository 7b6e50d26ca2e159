// A specification's orders, computed from its bases' in one native call.
#pragma once

#include "../common/ref.hpp"

namespace trel::fastpaths {

// specification_orders(spec, bases, root, interface_type): the (__sro__,
// __iro__, _implied) of `spec` built on `bases`: `spec`, then the C3 merge
// of the bases' `__sro__` and the bases themselves, then `root` (unless it
// is None) when nothing before brought it; the interfaces among them
// (instances of `interface_type`); and a dict with every one of them as a
// key, each mapped to (). None when the bases admit no C3 order. Runs
// Python code: the bases' `__sro__` reads, hashing and comparing the keys,
// the instance checks.
PyObject* specification_orders(PyObject* module, PyObject* const* args, Py_ssize_t nargs) noexcept;

} // namespace trel::fastpaths
