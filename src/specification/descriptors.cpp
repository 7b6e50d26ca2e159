#include "descriptors.hpp"

#include "../common/module_state.hpp"
#include "../resolution/resolution.hpp"

#include <cstddef>

namespace trel {

namespace {

PyObject* class_provides_get(PyObject* self, PyObject* inst, PyObject* cls);

inline ClassProvidesObject* as_class_provides(PyObject* ob) noexcept {
    return reinterpret_cast<ClassProvidesObject*>(ob);
}

// What looking "__provides__" up on `inst` finds, when it is known without
// the lookup: its class reads attributes the generic way and finds a
// class-provides specification with this type's get, and the instance's own
// attributes hold no such name. Read through an instance of its own class,
// the specification gives `_implements` (`*found`, borrowed); through an
// instance of a subclass (a declared class's undeclared subclass), it is
// absent (`*found` null), where the lookup would raise and clear an
// AttributeError. When the probe of an instance dict may have run Python
// code, nothing is known. 1 when known, 0 when not, -1 with the exception
// set when the probe was interrupted (the lookup would meet that failure).
int known_provides(PyObject* inst, PyObject** found) noexcept {
    PyTypeObject* type = Py_TYPE(inst);
    if (type->tp_getattro != PyObject_GenericGetAttr) {
        return 0;
    }
    PyObject* provides = trel_type_lookup(type, module_state.names.provides);
    if (!provides || Py_TYPE(provides)->tp_descr_get != class_provides_get ||
        !PyObject_TypeCheck(provides, &ClassProvidesBaseType)) {
        return 0;
    }
    const ClassProvidesObject* fields = as_class_provides(provides);
    const bool own_class = fields->cls == reinterpret_cast<PyObject*>(type);
    if (!fields->cls || (own_class && !fields->implements)) {
        return 0; // the get fails its own way
    }
    PyObject* names[] = {module_state.names.provides};
    bool probed_dict = false;
    const int held = trel_own_attributes_may_hold(inst, names, 1, &probed_dict);
    if (held != 0 || probed_dict) {
        return held < 0 ? -1 : 0;
    }
    *found = own_class ? fields->implements : nullptr;
    return 1;
}

// Through a class: what the class object provides. Through an instance: its
// "__provides__", whatever it is, or else what its class implements.
PyObject* object_specification_descriptor_get(PyObject* /*self*/, PyObject* inst, PyObject* cls) {
    if (!inst) {
        return get_object_specification(cls);
    }
    // Attribute access passes type(inst) borrowed; the lookup below may
    // rebind inst.__class__ and free that type before it is used.
    Ref keep_cls = Ref::borrow(cls);
    PyObject* found = nullptr;
    const int known = known_provides(inst, &found);
    if (known < 0) {
        return nullptr;
    }
    if (known && found) {
        return Py_NewRef(found);
    }
    if (known) {
        return implemented_by(cls ? cls : reinterpret_cast<PyObject*>(Py_TYPE(inst)));
    }
    Ref provides;
    // An ordinary failure of the lookup means "nothing of its own".
    if (PyObject_GetOptionalAttr(inst, module_state.names.provides, provides.out()) < 0 &&
        clear_ordinary_error() < 0) {
        return nullptr;
    }
    if (provides) {
        return provides.release();
    }
    // __get__(inst) alone gives no class; the instance's own type stands in.
    return implemented_by(cls ? cls : reinterpret_cast<PyObject*>(Py_TYPE(inst)));
}

PyObject* class_provides_get(PyObject* self, PyObject* inst, PyObject* cls) {
    ClassProvidesObject* provides = as_class_provides(self);
    if (!provides->cls) {
        return missing_attribute(self, "_cls");
    }
    if (cls != provides->cls) {
        // Read through any other class, subclasses included, it is absent.
        PyErr_SetObject(PyExc_AttributeError, module_state.names.provides);
        return nullptr;
    }
    if (!inst) {
        return Py_NewRef(self);
    }
    if (!provides->implements) {
        return missing_attribute(self, "_implements");
    }
    return Py_NewRef(provides->implements);
}

int class_provides_clear(PyObject* self) {
    ClassProvidesObject* provides = as_class_provides(self);
    clear_field(provides->cls);
    clear_field(provides->implements);
    return specification_clear(self);
}

int class_provides_traverse(PyObject* self, visitproc visit, void* arg) {
    ClassProvidesObject* provides = as_class_provides(self);
    Py_VISIT(provides->cls);
    Py_VISIT(provides->implements);
    return specification_traverse(self, visit, arg);
}

void class_provides_dealloc(PyObject* self) {
    specification_dealloc_as<class_provides_dealloc, class_provides_clear>(self);
}

PyMemberDef class_provides_members[] = {
    {"_cls", Py_T_OBJECT_EX, offsetof(ClassProvidesObject, cls), 0, "Defining class."},
    {"_implements", Py_T_OBJECT_EX, offsetof(ClassProvidesObject, implements), 0, "Result of implementedBy."},
    {nullptr, 0, 0, 0, nullptr},
};

} // namespace

// The header macro ends in a comma of its own, which the formatter misreads.
// clang-format off
PyTypeObject ObjectSpecificationDescriptorType = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "_interface_coptimizations.ObjectSpecificationDescriptor",
    .tp_basicsize = sizeof(PyObject),
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE,
    .tp_doc = "Object Specification Descriptor",
    .tp_descr_get = object_specification_descriptor_get,
};

PyTypeObject ClassProvidesBaseType = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "_interface_coptimizations.ClassProvidesBase",
    .tp_basicsize = sizeof(ClassProvidesObject),
    .tp_dealloc = class_provides_dealloc,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC,
    .tp_doc = "C Base class for ClassProvides",
    .tp_traverse = class_provides_traverse,
    .tp_clear = class_provides_clear,
    .tp_weaklistoffset = offsetof(SpecificationObject, weak_references),
    .tp_members = class_provides_members,
    .tp_base = &SpecificationBaseType,
    .tp_descr_get = class_provides_get,
};
// clang-format on

} // namespace trel
