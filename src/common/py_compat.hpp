// The one place that tests the interpreter's version.
//
// Code is written against the newest public C API name; for older
// interpreters this header supplies that name. Each shim names the version
// that added the real thing, so it can be deleted when the minimum rises.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#if PY_VERSION_HEX < 0x030C0000 // member type codes moved into Python.h in 3.12
#include <structmember.h>
#ifndef Py_T_OBJECT_EX
#define Py_T_OBJECT_EX T_OBJECT_EX
#endif
#ifndef Py_READONLY
#define Py_READONLY READONLY
#endif
#endif

#if PY_VERSION_HEX < 0x030A0000 // Py_NewRef, Py_XNewRef, PyModule_AddObjectRef: 3.10
static inline PyObject* Py_NewRef(PyObject* o) {
    Py_INCREF(o);
    return o;
}
static inline PyObject* Py_XNewRef(PyObject* o) {
    Py_XINCREF(o);
    return o;
}
static inline int PyModule_AddObjectRef(PyObject* module, const char* name, PyObject* value) {
    Py_XINCREF(value);
    if (PyModule_AddObject(module, name, value) < 0) {
        Py_XDECREF(value);
        return -1;
    }
    return 0;
}
#endif

#if PY_VERSION_HEX < 0x030D0000 // PyObject_GetOptionalAttr, PyDict_GetItemRef: public from 3.13
// 3.7 to 3.12 have the same 1/0/-1 contract under a private name.
static inline int PyObject_GetOptionalAttr(PyObject* o, PyObject* name, PyObject** out) {
    return _PyObject_LookupAttr(o, name, out);
}
static inline int PyDict_GetItemRef(PyObject* dict, PyObject* key, PyObject** out) {
    PyObject* item = PyDict_GetItemWithError(dict, key);
    if (item) {
        *out = Py_NewRef(item);
        return 1;
    }
    *out = nullptr;
    return PyErr_Occurred() ? -1 : 0;
}
#endif

#if PY_VERSION_HEX < 0x030C0000 // PyType_GetDict: 3.12 (static builtin types keep tp_dict NULL there)
static inline PyObject* PyType_GetDict(PyTypeObject* type) { return Py_XNewRef(type->tp_dict); }
#endif

// A type's attribute as the MRO walk finds it (borrowed, or NULL with no
// exception set). There is no public equivalent; the private one is used
// only on the versions known to export it. Elsewhere the answer is "not
// known", and callers take their general path.
static inline PyObject* trel_type_lookup(PyTypeObject* type, PyObject* name) {
#if PY_VERSION_HEX < 0x03100000 // _PyType_Lookup: exported 3.9 to 3.15
    return _PyType_Lookup(type, name);
#else
    (void)type;
    (void)name;
    return nullptr;
#endif
}

// A type's version: nonzero, unchanged for as long as neither the type's
// namespace nor a base's (nor its bases) changes, and never given to another
// type. 0 when there is none now, or none to trust: before 3.11 the counter
// wraps, so a number may come back to a later type. 3.13 to 3.15 keep the
// same rules (a change to a type zeroes its number and its subclasses').
static inline unsigned int trel_type_version(PyTypeObject* type) {
#if PY_VERSION_HEX >= 0x030B0000 && PY_VERSION_HEX < 0x03100000 && !defined(Py_GIL_DISABLED)
#if PY_VERSION_HEX < 0x030D0000 // 3.11 and 3.12 flag the number as valid; 3.13 zeroes it instead
    if (!(type->tp_flags & Py_TPFLAGS_VALID_VERSION_TAG)) {
        return 0;
    }
#endif
    return type->tp_version_tag;
#else
    (void)type;
    return 0;
#endif
}

#if PY_VERSION_HEX >= 0x030B0000 && PY_VERSION_HEX < 0x03100000 && !defined(Py_GIL_DISABLED)
// The head of a dict's keys object on 3.11 to 3.15, as the runtime lays it
// out: its entries follow the index table, which follows the head.
struct trel_dict_keys_head {
    Py_ssize_t dk_refcnt;
    uint8_t dk_log2_size;
    uint8_t dk_log2_index_bytes;
    uint8_t dk_kind; // 0 general, 1 str keys, 2 split (shared by a class's instances)
    uint32_t dk_version;
    Py_ssize_t dk_usable;
    Py_ssize_t dk_nentries;
};
struct trel_dict_str_entry {
    PyObject* key;
    PyObject* value;
};

// Whether the names a class's instances keep their attributes under, while
// their attributes are stored beside them rather than in a dict of their
// own, may include one of `names`: the class's shared keys only ever grow,
// and an instance can hold no name they lack. 1 when they may (or the keys
// are not of the kind known here), else 0. Runs no Python code.
static inline int trel_shared_keys_may_hold(PyTypeObject* type, PyObject* const* names, Py_ssize_t count) {
    if (!(type->tp_flags & Py_TPFLAGS_HEAPTYPE)) {
        return 1;
    }
    const auto* keys = reinterpret_cast<const trel_dict_keys_head*>(
        reinterpret_cast<PyHeapTypeObject*>(type)->ht_cached_keys);
    if (!keys || keys->dk_kind != 2) {
        return 1;
    }
    const char* indices = reinterpret_cast<const char*>(keys) + sizeof(trel_dict_keys_head);
    const auto* entries =
        reinterpret_cast<const trel_dict_str_entry*>(indices + (size_t{1} << keys->dk_log2_index_bytes));
    for (Py_ssize_t i = 0; i < keys->dk_nentries; ++i) {
        PyObject* key = entries[i].key;
        if (!key) {
            continue;
        }
        for (Py_ssize_t j = 0; j < count; ++j) {
            // Names are interned by attribute assignment; an equal str that
            // is not the same object counts too.
            if (key == names[j] || (PyUnicode_CheckExact(key) && PyUnicode_Compare(key, names[j]) == 0)) {
                return 1;
            }
        }
    }
    return 0;
}
#endif

// Whether `ob`'s own attributes (its instance dict, in whatever form the
// runtime keeps it) may hold one of `names`, exact interned strs: 0 when
// they hold none of them, 1 when they may, or when the form is not one known
// here; -1 with an exception set when a probe was interrupted. A dict's
// probe may run Python code (a key of another type whose hash collides):
// `probed_dict` is then set. Never makes an instance dict that was not there.
static inline int trel_own_attributes_may_hold(PyObject* ob, PyObject* const* names, Py_ssize_t count,
                                               bool* probed_dict) {
    PyTypeObject* type = Py_TYPE(ob);
    PyObject* dict = nullptr;
    *probed_dict = false;
#if PY_VERSION_HEX >= 0x030B0000 // instance dicts managed by the runtime: 3.11
    if (type->tp_flags & Py_TPFLAGS_MANAGED_DICT) {
#if PY_VERSION_HEX < 0x030C0000 && !defined(Py_GIL_DISABLED)
        // 3.11: the dict, else the values, just before the object.
        dict = reinterpret_cast<PyObject**>(ob)[-3];
        if (!dict && reinterpret_cast<void**>(ob)[-4]) {
            return trel_shared_keys_may_hold(type, names, count);
        }
#elif PY_VERSION_HEX < 0x030D0000 && !defined(Py_GIL_DISABLED)
        // 3.12: one slot, the values tagged by their low bit.
        const uintptr_t slot = reinterpret_cast<uintptr_t*>(ob)[-3];
        if (slot & 1) {
            return trel_shared_keys_may_hold(type, names, count);
        }
        dict = reinterpret_cast<PyObject*>(slot);
#elif PY_VERSION_HEX < 0x03100000 && !defined(Py_GIL_DISABLED)
        // 3.13 to 3.15: the dict before the object, the values (when inline)
        // after the object's own fields (3.13 allows inline values only
        // where there are none), valid while no dict has replaced them.
        dict = reinterpret_cast<PyObject**>(ob)[-3];
        if (!dict && (type->tp_flags & Py_TPFLAGS_INLINE_VALUES)) {
            const uint8_t valid = reinterpret_cast<const uint8_t*>(ob)[type->tp_basicsize + 3];
            return valid ? trel_shared_keys_may_hold(type, names, count) : 1;
        }
#else
        return 1;
#endif
    } else
#endif
    {
        if (type->tp_dictoffset == 0) {
            return 0;
        }
        PyObject** slot = _PyObject_GetDictPtr(ob);
        dict = slot ? *slot : nullptr;
    }
    if (!dict) {
        return 0;
    }
    if (!PyDict_Check(dict)) {
        return 1;
    }
    *probed_dict = true;
    Py_INCREF(dict);
    int held = 0;
    for (Py_ssize_t j = 0; j < count && !held; ++j) {
        if (PyDict_GetItemWithError(dict, names[j]) || PyErr_Occurred()) {
            held = 1;
        }
    }
    Py_DECREF(dict);
    if (PyErr_Occurred()) {
        // The general path probes again and meets the same failure.
        PyObject* type_ = PyErr_Occurred();
        if (!PyErr_GivenExceptionMatches(type_, PyExc_Exception) ||
            PyErr_GivenExceptionMatches(type_, PyExc_MemoryError)) {
            return -1;
        }
        PyErr_Clear();
    }
    return held;
}

// Returns a static type readied by a runtime that has since been finalised
// to the state PyType_Ready expects of a type never readied. Whatever the
// type referred to (its namespace, bases, MRO, subclass list) belonged to
// that runtime and may be freed, so it is dropped untouched; the version tag
// would name an entry of the dead runtime's type cache.
static inline void forget_readied_type(PyTypeObject* type) {
    type->tp_flags &= ~(Py_TPFLAGS_READY | Py_TPFLAGS_READYING | Py_TPFLAGS_VALID_VERSION_TAG);
    type->tp_dict = nullptr;
    type->tp_bases = nullptr;
    type->tp_mro = nullptr;
    type->tp_cache = nullptr;
    type->tp_subclasses = nullptr;
    type->tp_weaklist = nullptr;
    type->tp_version_tag = 0;
#if PY_VERSION_HEX >= 0x030C0000 // type watchers: 3.12
    type->tp_watched = 0;
#endif
#if PY_VERSION_HEX >= 0x030D0000 // the per-type count of version tags handed out: 3.13
    type->tp_versions_used = 0;
#endif
}
