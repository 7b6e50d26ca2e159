// The framework's own extension: its hot paths, beside the core. It uses the
// core (imported at initialisation) through the core's public functions, and
// like the core it serves only the first interpreter that imports it.
#include "../common/extension.hpp"
#include "../common/interned_names.hpp"
#include "../common/query_arguments.hpp"
#include "../common/ref.hpp"
#include "adapting_interface.hpp"
#include "merge.hpp"
#include "orders.hpp"
#include "provided_memo.hpp"
#include "registry_base.hpp"
#include "uncached.hpp"

#include <iterator>

namespace trel::fastpaths {

namespace {

// What the state takes from the core, and the names. What a failed attempt
// made stays where it is: code may hold it.
int create_state() noexcept {
    // Each object taken from the core stays in a local Ref until every check has passed, so a
    // return of -1 up to this point stores none of them in framework_state.
    Ref core = Ref::steal(PyImport_ImportModule("_trel_interface_coptimizations"));
    if (!core) {
        return -1;
    }
    Ref provided_by = Ref::steal(PyObject_GetAttrString(core.get(), "providedBy"));
    if (!provided_by) {
        return -1;
    }
    Ref specification_base = Ref::steal(PyObject_GetAttrString(core.get(), "SpecificationBase"));
    if (!specification_base) {
        return -1;
    }
    // Each base is checked to be a type, so an attribute of another kind fails the import with
    // TypeError rather than being stored.
    if (!PyType_Check(specification_base.get())) {
        PyErr_SetString(PyExc_TypeError, "_trel_interface_coptimizations.SpecificationBase is not a type");
        return -1;
    }
    Ref verifying_base = Ref::steal(PyObject_GetAttrString(core.get(), "VerifyingBase"));
    if (!verifying_base) {
        return -1;
    }
    if (!PyType_Check(verifying_base.get())) {
        PyErr_SetString(PyExc_TypeError, "_trel_interface_coptimizations.VerifyingBase is not a type");
        return -1;
    }
    Ref lookup_base = Ref::steal(PyObject_GetAttrString(core.get(), "LookupBase"));
    if (!lookup_base) {
        return -1;
    }
    if (!PyType_Check(lookup_base.get())) {
        PyErr_SetString(PyExc_TypeError, "_trel_interface_coptimizations.LookupBase is not a type");
        return -1;
    }
    // lookup1 is read from LookupBase itself, so it is what the class holds under that name, not a
    // method bound to some instance.
    Ref lookup1_routine = Ref::steal(PyObject_GetAttrString(lookup_base.get(), "lookup1"));
    if (!lookup1_routine) {
        return -1;
    }
    // Each entry pairs a FrameworkState member with the text that intern_names interns into it.
    constexpr InternedName<FrameworkState> names[] = {
        {&FrameworkState::lookup, "lookup"},
        {&FrameworkState::subscriptions, "subscriptions"},
        {&FrameworkState::check_query, "_check_query"},
        {&FrameworkState::empty, ""},
        {&FrameworkState::adapters, "_adapters"},
        {&FrameworkState::extendors_of, "_extendors_of"},
        {&FrameworkState::sro, "__sro__"},
        {&FrameworkState::extendors_cache, "_v_extendors"},
        {&FrameworkState::lookup1, "lookup1"},
        {&FrameworkState::lookup_all, "lookupAll"},
        {&FrameworkState::checked_lookup, "_checked_lookup"},
        {&FrameworkState::checked_lookup1, "_checked_lookup1"},
        {&FrameworkState::checked_lookup_all, "_checked_lookupAll"},
        {&FrameworkState::checked_subscriptions, "_checked_subscriptions"},
        {&FrameworkState::query_adapter, "queryAdapter"},
        {&FrameworkState::adapter_hook, "adapter_hook"},
        {&FrameworkState::self_, "__self__"},
    };
    // The memo is prepared before the releases below. If it fails, the five Refs drop their
    // objects, and framework_state keeps only the interned names.
    if (intern_names(framework_state, names) < 0 || prepare_provided_memo(core.get()) < 0) {
        return -1;
    }
    // release hands each reference to framework_state, which then owns it until forget_state
    // resets the state to {}.
    framework_state.provided_by = provided_by.release();
    framework_state.specification_base = specification_base.release();
    framework_state.verifying_base = verifying_base.release();
    framework_state.lookup_base = lookup_base.release();
    framework_state.lookup1_routine = lookup1_routine.release();
    // This runs last, once framework_state is filled in. Its result is create_state's result.
    return prepare_adapting_interface(core.get());
}

// METH_O functions receive their single argument directly. METH_FASTCALL ones receive the argument
// array and count through as_method and check the count themselves. The "$module, ... /)\n--\n\n"
// prefix is CPython's text-signature form, which inspect reads.
PyMethodDef module_methods[] = {
    {"_call_by_vectorcall", call_by_vectorcall, METH_O,
     "_call_by_vectorcall($module, cls, /)\n--\n\n"
     "Lets a subclass of AdaptingInterfaceBase that kept its call take calls by vectorcall."},
    {"c3_merge", c3_merge, METH_O,
     "c3_merge($module, sequences, /)\n--\n\n"
     "The objects of the sequences in C3 order, as a list, or None when they admit no such order."},
    {"specification_orders", as_method(specification_orders), METH_FASTCALL,
     "specification_orders($module, spec, bases, root, interface_type, /)\n--\n\n"
     "The (__sro__, __iro__, _implied) of spec built on bases, root last unless they bring it; None when the "
     "bases admit no C3 order."},
    {"uncached_lookup", as_method(uncached_lookup), METH_FASTCALL,
     "uncached_lookup($module, ro, required, provided, name, /)\n--\n\n"
     "uncached_lookup(ro, required, provided, name): the most specific adapter registered in the registries "
     "of "
     "ro, or None."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module_definition = {
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "_trel_interface_fastpaths",
    .m_doc = "The framework's hot paths in C++, beside the core.",
    // 0: every import runs the init function, which refuses other interpreters.
    .m_size = 0,
    .m_methods = module_methods,
};

// The core first: in an interpreter that the core refuses, this module is
// refused too, without claiming anything.
int import_core() noexcept {
    // The module is only tested for success and then dropped. If the core refuses this
    // interpreter, its exception propagates from here.
    Ref core = Ref::steal(PyImport_ImportModule("_trel_interface_coptimizations"));
    return core ? 0 : -1;
}

// Every piece of shared state is cleared: the state taken from the core, the memo's names and its
// remembered classes, the adapting interface's hold on the core, and the type facts.
void forget_state() noexcept {
    framework_state = {};
    forget_provided_memo();
    forget_adapting_interface();
    forget_type_facts();
}

// std::size below takes type_count from this table, so adding a type here needs no other count
// changed.
PublishedType const type_table[] = {
    {"RegistryBase", &RegistryBaseType},
    {"AdaptingInterfaceBase", &AdaptingInterfaceBaseType},
};

// No publish hook and empty ownership: besides the types and methods, the module's contents come
// only from create_state's side effects.
Extension extension = {
    .definition = &module_definition,
    .types = type_table,
    .type_count = std::size(type_table),
    .new_function = PyType_GenericNew,
    .before_claim = import_core,
    .create_state = create_state,
    .forget_state = forget_state,
    .publish = nullptr,
    .ownership = {},
};

} // namespace

} // namespace trel::fastpaths

// The extension object is passed as a template argument, so initialise_extension is built for this
// module's definition and hooks alone.
PyMODINIT_FUNC PyInit__trel_interface_fastpaths() {
    return trel::initialise_extension<trel::fastpaths::extension>();
}
