#include "adapting_interface.hpp"

#include "../common/interned_names.hpp"
#include "../specification/specification_base.hpp"
#include "provided_memo.hpp"
#include "registry_base.hpp"
#include "type_fact.hpp"

namespace trel::fastpaths {

// The steps of adaptation below are the core's (src/interface/adaptation.cpp)
// one for one, in its order and with its errors: the core's own functions
// are not reachable from this extension. They differ only in how what the
// object provides is found (provided_memo.hpp) and in two facts remembered
// per class (type_fact.hpp); a change to either file is a change to both.
namespace {

struct AdaptingState {
    PyTypeObject* interface_base; // the core's InterfaceBase
    PyObject* adapter_hooks;      // the list the core's adaptation reads
    PyObject* is_or_extends;      // SpecificationBase.isOrExtends, unbound
    PyObject* conform;            // "__conform__"
    PyObject* call_conform;       // "_call_conform"
    PyObject* adapt;              // "__adapt__"
    PyObject* custom_adapt;       // "_CALL_CUSTOM_ADAPT"
};

AdaptingState adapting_state = {};

// Whether `spec` implies `iface`: 1, 0 or -1. A specification answers
// through its `_implied` dict, read directly when it is one; otherwise
// through the core's own isOrExtends. Anything else is called with the
// interface and its answer's truth counts.
int provides(PyObject* iface, PyObject* spec) noexcept {
    if (is_specification_type(Py_TYPE(spec))) {
        PyObject* implied = trel::as_specification(spec)->implied;
        if (implied && PyDict_CheckExact(implied)) [[likely]] {
            // The key's __hash__ or __eq__ may rebind `_implied`.
            Ref held = Ref::borrow(implied);
            if (PyDict_GetItemWithError(held.get(), iface)) {
                return 1;
            }
            return clear_ordinary_error() < 0 ? -1 : 0;
        }
        PyObject* args[] = {spec, iface};
        Ref answer = Ref::steal(PyObject_Vectorcall(adapting_state.is_or_extends, args, 2, nullptr));
        return answer ? PyObject_IsTrue(answer.get()) : -1;
    }
    Ref answer = Ref::steal(PyObject_CallOneArg(spec, iface));
    return answer ? PyObject_IsTrue(answer.get()) : -1;
}

// Asks each adapter hook in turn. The count is read once, so hooks appended
// during the walk wait for the next adaptation; a hook may also shorten the
// list, so every index is checked against its current length. A registry's
// own hook resolves the object again (through the memo, cheaply): the test
// of implication and earlier hooks may have run code that changed it.
PyObject* ask_hooks(PyObject* iface, PyObject* obj) noexcept {
    PyObject* hooks = adapting_state.adapter_hooks;
    const Py_ssize_t count = PyList_GET_SIZE(hooks);
    PyObject* args[] = {iface, obj};
    for (Py_ssize_t i = 0; i < count && i < PyList_GET_SIZE(hooks); ++i) {
        Ref hook = Ref::borrow(PyList_GET_ITEM(hooks, i));
        // A registry's own hook, bound, is called as its method would call it.
        PyObject* registry = PyCFunction_Check(hook.get()) &&
                                     PyCFunction_GET_FUNCTION(hook.get()) == registry_adapter_hook_method()
                                 ? PyCFunction_GET_SELF(hook.get())
                                 : nullptr;
        Ref adapter = Ref::steal(registry && PyObject_TypeCheck(registry, &RegistryBaseType)
                                     ? registry_adapter_hook(registry, args, 2, nullptr)
                                     : PyObject_Vectorcall(hook.get(), args, 2, nullptr));
        if (!adapter || adapter.get() != Py_None) {
            return adapter.release();
        }
    }
    Py_RETURN_NONE;
}

PyObject* default_adapt(PyObject* self, PyObject* obj) noexcept {
    Ref spec = provided_by(obj);
    if (!spec) {
        return nullptr;
    }
    const int provided = provides(self, spec.get());
    if (provided < 0) {
        return nullptr;
    }
    if (provided) {
        return Py_NewRef(obj);
    }
    return ask_hooks(self, obj);
}

// The class selects its own __adapt__ by defining _CALL_CUSTOM_ADAPT in its
// own namespace; its presence alone counts. 1, 0, or -1.
int selects_custom_adapt_uncached(PyTypeObject* type) noexcept {
    Ref own = Ref::steal(PyType_GetDict(type));
    if (!own) {
        return 0;
    }
    if (dict_find_quietly(own.get(), adapting_state.custom_adapt)) {
        return 1;
    }
    return PyErr_Occurred() ? -1 : 0;
}

TypeFact custom_adapt_type;

int selects_custom_adapt(PyObject* iface) noexcept {
    int failed = 0;
    const bool custom = custom_adapt_type.of(Py_TYPE(iface), [&failed](PyTypeObject* type) {
        const int found = selects_custom_adapt_uncached(type);
        failed = found < 0;
        return found > 0;
    });
    if (failed) {
        // A failed probe is not an answer to remember.
        custom_adapt_type.forget();
        return -1;
    }
    return custom ? 1 : 0;
}

PyObject* adapt(PyObject* self, PyObject* obj, PyObject* alternate) noexcept {
    const AdaptingState& state = adapting_state;
    Ref conform;
    const int no_conform = conform_known_absent(obj);
    if (no_conform < 0 ||
        (no_conform == 0 && PyObject_GetOptionalAttr(obj, state.conform, conform.out()) < 0)) {
        return nullptr;
    }
    if (conform && conform.get() != Py_None) {
        Ref adapter = Ref::steal(PyObject_CallMethodOneArg(self, state.call_conform, conform.get()));
        if (!adapter || adapter.get() != Py_None) {
            return adapter.release();
        }
    }
    const int custom = selects_custom_adapt(self);
    if (custom < 0) {
        return nullptr;
    }
    Ref adapter =
        Ref::steal(custom ? PyObject_CallMethodOneArg(self, state.adapt, obj) : default_adapt(self, obj));
    if (!adapter || adapter.get() != Py_None) {
        return adapter.release();
    }
    if (alternate) {
        return Py_NewRef(alternate);
    }
    Ref error = Ref::steal(Py_BuildValue("sOO", "Could not adapt", obj, self));
    if (error) {
        PyErr_SetObject(PyExc_TypeError, error.get());
    }
    return nullptr;
}

// A call with no object, or with more than an object and an alternate, is
// refused here with a message naming the interface and the calls it takes
// (and, for several objects, the multi-adapter lookup meant), before the
// core's generic argument error. The plain core's interfaces say the same
// (trel/interface/_call_shape.py). Returns true with the error set.
bool refused_call_shape(PyObject* self, Py_ssize_t positional, PyObject* kwargs) noexcept {
    const Py_ssize_t keywords = kwargs ? PyDict_GET_SIZE(kwargs) : 0;
    const Py_ssize_t given = positional + keywords;
    bool no_object = false;
    if (given <= 2) {
        if (positional != 0) {
            return false;
        }
        if (keywords != 0) {
            Ref key = Ref::steal(PyUnicode_FromString("obj"));
            const int has_obj = key ? PyDict_Contains(kwargs, key.get()) : -1;
            if (has_obj != 0) {
                return has_obj < 0;
            }
        }
        no_object = true;
    }
    Ref name = Ref::steal(PyObject_GetAttrString(self, "__name__"));
    if (!name) {
        return true;
    }
    if (no_object) {
        PyErr_Format(PyExc_TypeError,
                     "%S() takes the object to adapt: %S(obj), or %S(obj, alternate) to get alternate back"
                     " when obj cannot be adapted; it was given no object",
                     name.get(), name.get(), name.get());
    } else {
        PyErr_Format(
            PyExc_TypeError,
            "%S() takes the object to adapt and an optional alternate, %S(obj) or %S(obj, alternate),"
            " but was given %zd arguments; to adapt several objects together, look up a"
            " multi-adapter: getMultiAdapter((first, second, ...), %S)",
            name.get(), name.get(), name.get(), given, name.get());
    }
    return true;
}

// iface(obj) and iface(obj, alternate): calls of any other shape are the
// core's to parse and answer, once refused_call_shape has let them through.
PyObject* adapting_call(PyObject* self, PyObject* args, PyObject* kwargs) {
    const Py_ssize_t count = PyTuple_GET_SIZE(args);
    if ((count != 1 && count != 2) || (kwargs && PyDict_GET_SIZE(kwargs) != 0)) [[unlikely]] {
        if (refused_call_shape(self, count, kwargs)) {
            return nullptr;
        }
        return adapting_state.interface_base->tp_call(self, args, kwargs);
    }
    // The arguments tuple holds both for the whole call.
    return adapt(self, PyTuple_GET_ITEM(args, 0), count == 2 ? PyTuple_GET_ITEM(args, 1) : nullptr);
}

// Where an instance keeps its vectorcall entry: just after the core's fields.
Py_ssize_t vectorcall_offset() noexcept { return adapting_state.interface_base->tp_basicsize; }

// The same call, by vectorcall. The class's call is checked on every call:
// a class whose "__call__" was replaced since it took this entry answers
// with its own, from the arguments as a tuple.
PyObject* adapting_vectorcall(PyObject* self, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    const Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
    ternaryfunc call = Py_TYPE(self)->tp_call;
    if (call == adapting_call && (nargs == 1 || nargs == 2) && (!kwnames || PyTuple_GET_SIZE(kwnames) == 0))
        [[likely]] {
        // The caller holds the arguments for the whole call.
        return adapt(self, args[0], nargs == 2 ? args[1] : nullptr);
    }
    if (!call) {
        PyErr_Format(PyExc_TypeError, "'%.200s' object is not callable", Py_TYPE(self)->tp_name);
        return nullptr;
    }
    Ref positional = Ref::steal(PyTuple_New(nargs));
    if (!positional) {
        return nullptr;
    }
    for (Py_ssize_t i = 0; i < nargs; ++i) {
        PyTuple_SET_ITEM(positional.get(), i, Py_NewRef(args[i]));
    }
    Ref keywords;
    if (kwnames && PyTuple_GET_SIZE(kwnames) != 0) {
        keywords = Ref::steal(PyDict_New());
        if (!keywords) {
            return nullptr;
        }
        for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(kwnames); ++i) {
            if (PyDict_SetItem(keywords.get(), PyTuple_GET_ITEM(kwnames, i), args[nargs + i]) < 0) {
                return nullptr;
            }
        }
    }
    return call(self, positional.get(), keywords.get());
}

// The core's construction, then the vectorcall entry for classes that keep
// it where this type does.
PyObject* adapting_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    newfunc base_new = adapting_state.interface_base->tp_new;
    PyObject* made = nullptr;
    if (base_new == PyBaseObject_Type.tp_new) {
        // object's own refuses arguments once a class names another
        // tp_new; the core's type takes them in its __init__, as before.
        Ref empty = Ref::steal(PyTuple_New(0));
        if (!empty) {
            return nullptr;
        }
        made = base_new(type, empty.get(), nullptr);
    } else {
        made = base_new(type, args, kwargs);
    }
    if (made && type->tp_vectorcall_offset == vectorcall_offset() && PyType_IsSubtype(Py_TYPE(made), type)) {
        *reinterpret_cast<vectorcallfunc*>(reinterpret_cast<char*>(made) + vectorcall_offset()) =
            adapting_vectorcall;
    }
    return made;
}

// providedBy(ob): whether ob provides this interface, as the core answers.
PyObject* adapting_provided_by(PyObject* self, PyObject* ob) {
    Ref spec = provided_by(ob);
    if (!spec) {
        return nullptr;
    }
    if (!is_specification_type(Py_TYPE(spec.get()))) {
        // Anything else that stands for a specification answers itself, as is.
        return PyObject_CallOneArg(spec.get(), self);
    }
    const int provided = provides(self, spec.get());
    return provided < 0 ? nullptr : Py_NewRef(provided ? Py_True : Py_False);
}

PyMethodDef adapting_methods[] = {
    {"providedBy", adapting_provided_by, METH_O,
     "providedBy($self, ob, /)\n--\n\n"
     "Test whether an interface is implemented by the specification"},
    {nullptr, nullptr, 0, nullptr},
};

} // namespace

PyObject* call_by_vectorcall(PyObject* /*module*/, PyObject* cls) {
    if (!PyType_Check(cls) ||
        !PyType_IsSubtype(reinterpret_cast<PyTypeObject*>(cls), &AdaptingInterfaceBaseType)) {
        PyErr_SetString(PyExc_TypeError, "_call_by_vectorcall takes a subclass of AdaptingInterfaceBase");
        return nullptr;
    }
    auto* type = reinterpret_cast<PyTypeObject*>(cls);
    // Only a class that kept this type's call and entry, and whose
    // instances keep the entry where this type's do.
    if (type->tp_call == adapting_call && type->tp_new == adapting_new &&
        type->tp_vectorcall_offset == vectorcall_offset()) {
        type->tp_flags |= Py_TPFLAGS_HAVE_VECTORCALL;
    }
    Py_RETURN_NONE;
}

int prepare_adapting_interface(PyObject* core) noexcept {
    AdaptingState state = {};
    Ref interface_base = Ref::steal(PyObject_GetAttrString(core, "InterfaceBase"));
    if (!interface_base) {
        return -1;
    }
    if (!PyType_Check(interface_base.get()) ||
        !reinterpret_cast<PyTypeObject*>(interface_base.get())->tp_call) {
        PyErr_SetString(PyExc_TypeError,
                        "_trel_interface_coptimizations.InterfaceBase is not a callable type");
        return -1;
    }
    Ref hooks = Ref::steal(PyObject_GetAttrString(core, "adapter_hooks"));
    if (!hooks) {
        return -1;
    }
    if (!PyList_CheckExact(hooks.get())) {
        PyErr_SetString(PyExc_TypeError, "_trel_interface_coptimizations.adapter_hooks is not a list");
        return -1;
    }
    Ref is_or_extends = Ref::steal(PyObject_GetAttrString(framework_state.specification_base, "isOrExtends"));
    if (!is_or_extends) {
        return -1;
    }
    constexpr InternedName<AdaptingState> names[] = {
        {&AdaptingState::conform, "__conform__"},
        {&AdaptingState::call_conform, "_call_conform"},
        {&AdaptingState::adapt, "__adapt__"},
        {&AdaptingState::custom_adapt, "_CALL_CUSTOM_ADAPT"},
    };
    if (intern_names(state, names) < 0) {
        return -1;
    }
    auto* base = reinterpret_cast<PyTypeObject*>(interface_base.release());
    state.interface_base = base;
    state.adapter_hooks = hooks.release();
    state.is_or_extends = is_or_extends.release();
    adapting_state = state;
    AdaptingInterfaceBaseType.tp_base = base;
    if (base->tp_itemsize != 0) {
        PyErr_SetString(PyExc_TypeError, "_trel_interface_coptimizations.InterfaceBase is of variable size");
        return -1;
    }
    AdaptingInterfaceBaseType.tp_basicsize =
        static_cast<Py_ssize_t>(static_cast<size_t>(base->tp_basicsize) + sizeof(vectorcallfunc));
    AdaptingInterfaceBaseType.tp_vectorcall_offset = base->tp_basicsize;
    AdaptingInterfaceBaseType.tp_new = adapting_new;
    return 0;
}

void forget_adapting_interface() noexcept {
    adapting_state = {};
    custom_adapt_type.forget();
}

// The header macro ends in a comma of its own, which the formatter misreads.
// clang-format off
PyTypeObject AdaptingInterfaceBaseType = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "_trel_interface_fastpaths.AdaptingInterfaceBase",
    .tp_call = adapting_call,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_VECTORCALL,
    .tp_doc = "InterfaceBase, whose call resolves what the object provides through the framework's memo, and"
              " refuses a call with no object or too many with a message naming the interface.",
    .tp_methods = adapting_methods,
};
// clang-format on

} // namespace trel::fastpaths
