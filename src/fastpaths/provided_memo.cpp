#include "provided_memo.hpp"

#include "../common/interned_names.hpp"
#include "../specification/descriptors.hpp"

#include "registry_base.hpp"

#include <cstddef>
#include <cstdint>

namespace trel::fastpaths {

namespace {

struct MemoState {
    PyObject* provided_by_name;    // "__providedBy__"
    PyObject* provides_name;       // "__provides__"
    PyObject* implemented_name;    // "__implemented__"
    PyObject* class_name;          // "__class__"
    PyObject* implements_name;     // "Implements"
    PyObject* conform_name;        // "__conform__"
    PyObject* declarations_name;   // "trel.interface.declarations"
    PyObject* class_descriptor;    // object's own "__class__" descriptor
    PyTypeObject* descriptor_type; // the core's ObjectSpecificationDescriptor
    PyTypeObject* provides_type;   // the core's ClassProvidesBase
    descrgetfunc provides_get;     // its get, which a subtype may replace
};

MemoState memo_state = {};

// One remembered class. No reference is held: an entry is used only for an
// object of exactly `type` (alive, as the object is) at the same version,
// and the class's namespace then still holds `declaration`.
struct Entry {
    PyTypeObject* type;
    unsigned int version;
    PyObject* declaration;
    PyTypeObject* declaration_type;
    // The class-provides specification the class finds under "__provides__"
    // (the namespace of the class or a base holds it while the version
    // stands), or null when it finds none, with the two fields it had. They
    // are not covered by the version, so they are compared at each use:
    // read through an instance it gave `declaration` (its `_implements`)
    // when its class was `type`, and was absent (another class's) otherwise.
    ClassProvidesObject* provides;
    PyObject* provides_cls;
    PyObject* provides_implements;
    // Whether the class (and so an instance, unless its own attributes
    // hold one) has no "__conform__".
    bool conform_absent;
};

// Pairs of entries: a class goes first in the pair its address picks, the
// class that was first moves second, so two classes whose addresses pick
// the same pair both stay remembered.
constexpr unsigned int kPairBits = 6;
Entry entries[std::size_t{1} << kPairBits][2] = {};

// The pair a class's address picks: the address (less the bits its
// alignment fixes) scattered by Fibonacci hashing, the top bits taken.
inline Entry* pair_for(PyTypeObject* type) noexcept {
    constexpr std::uint64_t kGoldenRatio = 0x9E3779B97F4A7C15ULL;
    constexpr unsigned int kAlignmentBits = 4;
    constexpr unsigned int kWordBits = 64;
    const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(type) >> kAlignmentBits);
    return entries[(bits * kGoldenRatio) >> (kWordBits - kPairBits)];
}

// The entry remembered for `type`, if any (not yet checked for its version).
inline const Entry* entry_for(PyTypeObject* type) noexcept {
    Entry* pair = pair_for(type);
    return pair[0].type == type ? &pair[0] : pair[1].type == type ? &pair[1] : nullptr;
}

inline void remember_entry(const Entry& entry) noexcept {
    Entry* pair = pair_for(entry.type);
    if (pair[0].type != entry.type) {
        pair[1] = pair[0];
    }
    pair[0] = entry;
}

// Whether the instance's own attributes may hold a declaration; see
// trel_own_attributes_may_hold for `probed_dict`.
inline int declares_own(PyObject* ob, bool* probed_dict) noexcept {
    PyObject* names[] = {memo_state.provided_by_name, memo_state.provides_name};
    return trel_own_attributes_may_hold(ob, names, 2, probed_dict);
}

// `found` as a class-provides specification whose get is the core's own,
// with its class set; else null.
inline ClassProvidesObject* as_core_class_provides(PyObject* found) noexcept {
    if (!found || !PyObject_TypeCheck(found, memo_state.provides_type) ||
        Py_TYPE(found)->tp_descr_get != memo_state.provides_get) {
        return nullptr;
    }
    auto* provides = reinterpret_cast<ClassProvidesObject*>(found);
    return provides->cls ? provides : nullptr;
}

// Whether a class-provides specification still answers instances as it did
// when the entry was made (see Entry::provides): its get and its fields are
// the same. (A change of `_implements` that would not change the answer,
// read through another class, forgets the entry all the same.)
inline bool provides_unchanged(const Entry& entry) noexcept {
    const ClassProvidesObject* provides = entry.provides;
    return !provides ||
           (provides->cls == entry.provides_cls && provides->implements == entry.provides_implements &&
            Py_TYPE(provides)->tp_descr_get == memo_state.provides_get);
}

// The class's version when, for its instances that declare nothing of their
// own, the core's answer is `found`: its attributes are read the generic
// way, "__class__" is object's own, the class answers "__providedBy__" with
// the core's descriptor, and it is not super; and either it finds no
// "__provides__" and `found` is its own "__implemented__", or it finds the
// core's class-provides specification, which read through an instance gives
// `found` (its `_implements`, when the class is its class) or is absent
// (another class's, and `found` is the class's own "__implemented__").
// `provides` is set to that specification, or null. 0 when any of that is
// not so (or the class has no version). May run Python code (a class
// namespace's key of another type whose hash collides), so the version is
// read before and after.
unsigned int memo_version(PyTypeObject* type, PyObject* found, ClassProvidesObject** provides) noexcept {
    const MemoState& state = memo_state;
    if (type->tp_getattro != PyObject_GenericGetAttr || PyType_IsSubtype(type, &PySuper_Type)) {
        return 0;
    }
    const unsigned int before = trel_type_version(type);
    if (before == 0) {
        return 0;
    }
    PyObject* descriptor = trel_type_lookup(type, state.provided_by_name);
    if (!descriptor || !Py_IS_TYPE(descriptor, state.descriptor_type) ||
        trel_type_lookup(type, state.class_name) != state.class_descriptor || PyErr_Occurred()) {
        PyErr_Clear();
        return 0;
    }
    PyObject* class_provides = trel_type_lookup(type, state.provides_name);
    if (PyErr_Occurred()) {
        PyErr_Clear();
        return 0;
    }
    *provides = as_core_class_provides(class_provides);
    if (class_provides && !*provides) {
        return 0; // anything else may answer anything
    }
    if (*provides && (*provides)->cls == reinterpret_cast<PyObject*>(type)) {
        // The instance is handed `_implements`, whatever the namespace holds.
        return found == (*provides)->implements && trel_type_version(type) == before ? before : 0;
    }
    Ref own = Ref::steal(PyType_GetDict(type));
    if (!own || !PyDict_CheckExact(own.get())) {
        return 0;
    }
    PyObject* implemented = PyDict_GetItemWithError(own.get(), state.implemented_name);
    if (implemented != found || PyErr_Occurred()) {
        PyErr_Clear();
        return 0;
    }
    return trel_type_version(type) == before ? before : 0;
}

// Whether `found` is a class's declaration as the framework makes them (an
// Implements), which the core answers as it finds it; anything else in a
// class's "__implemented__" goes through the declarations' own fallback.
// After a failed step of remembering: 0 when the failure is passed over
// (any but an interrupt; a failed allocation too, as the answer found
// stands and is only not remembered), -1 when it must propagate.
int pass_over_failure() noexcept {
    if (PyErr_Occurred() && PyErr_ExceptionMatches(PyExc_MemoryError)) {
        PyErr_Clear();
        return 0;
    }
    return clear_ordinary_error();
}

// 1, 0, or -1 with an exception set (see pass_over_failure).
int is_implements(PyObject* found) noexcept {
    PyObject* module = PyDict_GetItemWithError(PyImport_GetModuleDict(), memo_state.declarations_name);
    if (!module) {
        return pass_over_failure();
    }
    Ref held = Ref::borrow(module);
    Ref implements = Ref::steal(PyObject_GetAttr(held.get(), memo_state.implements_name));
    if (!implements) {
        return pass_over_failure();
    }
    return PyType_Check(implements.get()) &&
                   PyObject_TypeCheck(found, reinterpret_cast<PyTypeObject*>(implements.get()))
               ? 1
               : 0;
}

Ref provided_by_core(PyObject* ob) noexcept {
    return Ref::steal(PyObject_CallOneArg(framework_state.provided_by, ob));
}

// The entry for `type` while it holds, else null. The class-provides
// specification is compared first: while it holds, so does `declaration`.
inline const Entry* remembered(PyTypeObject* type) noexcept {
    const Entry* entry = entry_for(type);
    return entry && entry->version != 0 && trel_type_version(type) == entry->version &&
                   provides_unchanged(*entry) && Py_TYPE(entry->declaration) == entry->declaration_type
               ? entry
               : nullptr;
}

// Remembers `found`, the core's answer for `ob`, when it is what every
// instance of its class that declares nothing of its own provides.
// 0, or -1 with an exception set when the probe was interrupted.
int remember(PyObject* ob, PyObject* found) noexcept {
    // Cheap refusals first: a class with no version (or a runtime that gives
    // none to trust) or its own attribute lookup is never remembered.
    if (trel_type_version(Py_TYPE(ob)) == 0 || Py_TYPE(ob)->tp_getattro != PyObject_GenericGetAttr) {
        return 0;
    }
    bool probed_dict = false;
    const int own = declares_own(ob, &probed_dict);
    if (own != 0) {
        return own < 0 ? -1 : 0;
    }
    // The class is held while it is read: the reads may run code.
    Ref type = Ref::borrow(reinterpret_cast<PyObject*>(Py_TYPE(ob)));
    auto* cls = reinterpret_cast<PyTypeObject*>(type.get());
    const int implements = is_implements(found);
    if (implements <= 0) {
        return implements;
    }
    ClassProvidesObject* provides = nullptr;
    const unsigned int version = memo_version(cls, found, &provides);
    if (version != 0 && Py_TYPE(ob) == cls) {
        // No Python code runs between the version's check and this lookup.
        const bool conform_absent = !trel_type_lookup(cls, memo_state.conform_name) && !PyErr_Occurred();
        PyErr_Clear();
        remember_entry({cls, version, found, Py_TYPE(found), provides, provides ? provides->cls : nullptr,
                        provides ? provides->implements : nullptr, conform_absent});
    }
    return 0;
}

} // namespace

int conform_known_absent(PyObject* ob) noexcept {
    PyTypeObject* type = Py_TYPE(ob);
    const Entry* entry = memo_state.descriptor_type ? remembered(type) : nullptr;
    if (!entry || !entry->conform_absent) {
        return 0;
    }
    PyObject* names[] = {memo_state.conform_name};
    bool probed_dict = false;
    const int own = trel_own_attributes_may_hold(ob, names, 1, &probed_dict);
    if (own != 0) {
        return own < 0 ? -1 : 0;
    }
    if (!probed_dict) [[likely]] {
        return 1;
    }
    // A dict's probe may have run code: the entry is checked again after it.
    entry = Py_TYPE(ob) == type ? remembered(type) : nullptr;
    return entry && entry->conform_absent ? 1 : 0;
}

Ref provided_by(PyObject* ob, bool* remembered_class) noexcept {
    PyTypeObject* type = Py_TYPE(ob);
    if (remembered_class) {
        *remembered_class = false;
    }
    const Entry* hit = memo_state.descriptor_type ? remembered(type) : nullptr;
    if (hit) [[likely]] {
        bool probed_dict = false;
        const int own = declares_own(ob, &probed_dict);
        if (own < 0) {
            return {};
        }
        // A dict's probe may have run code: the entry is checked again after it.
        const Entry* entry = own != 0              ? nullptr
                             : !probed_dict        ? hit
                             : Py_TYPE(ob) == type ? remembered(type)
                                                   : nullptr;
        if (entry) [[likely]] {
            if (remembered_class) {
                *remembered_class = true;
            }
            return Ref::borrow(entry->declaration);
        }
        return provided_by_core(ob);
    }
    Ref found = provided_by_core(ob);
    if (found && memo_state.descriptor_type && remember(ob, found.get()) < 0) {
        return {};
    }
    return found;
}

int prepare_provided_memo(PyObject* core) noexcept {
    MemoState state = {};
    constexpr InternedName<MemoState> names[] = {
        {&MemoState::provided_by_name, "__providedBy__"},
        {&MemoState::provides_name, "__provides__"},
        {&MemoState::implemented_name, "__implemented__"},
        {&MemoState::class_name, "__class__"},
        {&MemoState::implements_name, "Implements"},
        {&MemoState::conform_name, "__conform__"},
        {&MemoState::declarations_name, "trel.interface.declarations"},
    };
    if (intern_names(state, names) < 0) {
        return -1;
    }
    Ref descriptor_type = Ref::steal(PyObject_GetAttrString(core, "ObjectSpecificationDescriptor"));
    if (!descriptor_type) {
        return -1;
    }
    if (!PyType_Check(descriptor_type.get())) {
        PyErr_SetString(PyExc_TypeError,
                        "_trel_interface_coptimizations.ObjectSpecificationDescriptor is not a type");
        return -1;
    }
    Ref provides_type = Ref::steal(PyObject_GetAttrString(core, "ClassProvidesBase"));
    if (!provides_type) {
        return -1;
    }
    if (!PyType_Check(provides_type.get())) {
        PyErr_SetString(PyExc_TypeError, "_trel_interface_coptimizations.ClassProvidesBase is not a type");
        return -1;
    }
    state.class_descriptor = Py_XNewRef(trel_type_lookup(&PyBaseObject_Type, state.class_name));
    // Without object's descriptor (no MRO walk here) nothing is remembered.
    if (state.class_descriptor) {
        state.descriptor_type = reinterpret_cast<PyTypeObject*>(descriptor_type.release());
        state.provides_type = reinterpret_cast<PyTypeObject*>(provides_type.release());
        state.provides_get = state.provides_type->tp_descr_get;
    }
    memo_state = state;
    return 0;
}

void forget_provided_memo() noexcept {
    memo_state = {};
    for (auto& pair : entries) {
        pair[0] = {};
        pair[1] = {};
    }
}

} // namespace trel::fastpaths
