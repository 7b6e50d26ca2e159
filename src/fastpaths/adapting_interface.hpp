// AdaptingInterfaceBase: the core's InterfaceBase, whose call (adapting an
// object to the interface) resolves what the object provides through the
// memo of provided_memo.hpp. Everything else is the core's: its answers,
// its errors, the order of its steps.
#pragma once

#include "../common/ref.hpp"

namespace trel::fastpaths {

extern PyTypeObject AdaptingInterfaceBaseType;

// Takes the core's InterfaceBase as the type's base, and what the call
// needs; before the type is readied.
int prepare_adapting_interface(PyObject* core) noexcept;
void forget_adapting_interface() noexcept;

// _call_by_vectorcall(cls): lets a subclass (made in Python, which on some
// versions does not inherit it) take calls by vectorcall, when it kept this
// type's call. Its instances check the class's call on every call.
PyObject* call_by_vectorcall(PyObject* module, PyObject* cls);

} // namespace trel::fastpaths
