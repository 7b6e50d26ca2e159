// The module definition and its initialisation: the top of the module,
// included by nothing.
#include "../common/extension.hpp"
#include "../common/module_state.hpp"
#include "../interface/interface_base.hpp"
#include "../lookup/lookup_base.hpp"
#include "../lookup/verifying_base.hpp"
#include "../resolution/resolution.hpp"
#include "../specification/descriptors.hpp"
#include "../specification/specification_base.hpp"

#include <iterator>

namespace trel {

namespace {

// Readied in this order (every base before its subtypes) and published in it.
// The first three types report the module name "_interface_coptimizations"
// and the other three "_trel_interface_coptimizations" (see each tp_name):
// the names the framework's types have always reported, kept so that reprs
// and checks written against them (type names compared as strings) stay
// valid.
PublishedType const type_table[] = {
    {"SpecificationBase", &SpecificationBaseType},
    {"ObjectSpecificationDescriptor", &ObjectSpecificationDescriptorType},
    {"ClassProvidesBase", &ClassProvidesBaseType},
    {"InterfaceBase", &InterfaceBaseType},
    {"LookupBase", &LookupBaseType},
    {"VerifyingBase", &VerifyingBaseType},
};

PyObject* module_implemented_by(PyObject* /*module*/, PyObject* cls) { return implemented_by(cls); }

PyObject* module_get_object_specification(PyObject* /*module*/, PyObject* ob) {
    return get_object_specification(ob);
}

PyObject* module_provided_by(PyObject* /*module*/, PyObject* ob) { return provided_by(ob); }

PyMethodDef module_methods[] = {
    {"implementedBy", module_implemented_by, METH_O,
     "implementedBy($module, cls, /)\n--\n\n"
     "Interfaces implemented by a class or factory.\n"
     "Raises TypeError if argument is neither a class nor a callable."},
    {"getObjectSpecification", module_get_object_specification, METH_O,
     "getObjectSpecification($module, ob, /)\n--\n\nGet an object's interfaces (internal api)"},
    {"providedBy", module_provided_by, METH_O,
     "providedBy($module, ob, /)\n--\n\nGet an object's interfaces"},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module_definition = {
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "_trel_interface_coptimizations",
    .m_doc = "C optimizations for trel.interface\n\n",
    // 0, not -1: with -1 the interpreter copies the first module's namespace
    // into every later import, in any interpreter, without calling the init
    // function, which would hand one interpreter's hooks list and
    // declarations to another. With 0 every import runs it, which gives the
    // owning interpreter its state again and refuses the others.
    .m_size = 0,
    .m_methods = module_methods,
};

int create_state() noexcept {
    if (create_module_state() < 0) {
        return -1;
    }
    prepare_resolution();
    return 0;
}

// Runs when the runtime has been finalised, the last step of Py_FinalizeEx:
// every object the state and the types referred to belonged to it and may be
// freed, so they are dropped without being touched, and the next runtime
// starts from nothing: an application that embeds the interpreter can
// finalise it and initialise it again.
void forget_state() noexcept {
    module_state = {};
    forget_resolution();
}

int publish(PyObject* module) noexcept {
    return PyModule_AddObjectRef(module, "adapter_hooks", module_state.adapter_hooks);
}

Extension extension = {
    .definition = &module_definition,
    .types = type_table,
    .type_count = std::size(type_table),
    .new_function = PyBaseObject_Type.tp_new,
    .before_claim = nullptr,
    .create_state = create_state,
    .forget_state = forget_state,
    .publish = publish,
    .ownership = {},
};

} // namespace

} // namespace trel

PyMODINIT_FUNC PyInit__trel_interface_coptimizations() {
    return trel::initialise_extension<trel::extension>();
}
