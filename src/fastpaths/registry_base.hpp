// RegistryBase: the adapter registry's queries over objects (adapting one or
// several, and their subscribers), which resolve what each object provides,
// find the answer in the registry's own tables or its cached lookup and call
// it; and its queries over specifications, which pass input the registry
// would accept unchanged straight to the cached lookup.
#pragma once

#include "../common/ref.hpp"
#include "answer_table.hpp"

namespace trel::fastpaths {

struct RegistryObject {
    PyObject ob_base; // what PyObject_HEAD declares
    // The registry's lookup object (a LookupBase of the core): `_v_lookup`.
    PyObject* lookup;
    // The answers of lookups with no required specification (named
    // services): provided -> name -> what the lookup answered. Dropped with
    // the lookup's caches (`_drop_native_caches`); NULL until the first.
    PyObject* services;
    // The answers of adaptations of one, two and three objects, under the
    // empty name ([0]) and under others ([1]): see answer_table.hpp.
    // Dropped with `services`; each NULL until its first.
    PyObject* adapters[2][kMaxTabledObjects];
};

extern PyTypeObject RegistryBaseType;

// What the queries need of the core and the names they call by; made at
// initialisation, forgotten untouched at the runtime's finalisation.
struct FrameworkState {
    PyObject* provided_by;           // the core's providedBy
    PyObject* specification_base;    // the core's SpecificationBase
    PyObject* verifying_base;        // the core's VerifyingBase
    PyObject* lookup_base;           // the core's LookupBase
    PyObject* lookup1_routine;       // LookupBase.lookup1, unbound: its cached routine
    PyObject* lookup;                // "lookup"
    PyObject* subscriptions;         // "subscriptions"
    PyObject* check_query;           // "_check_query"
    PyObject* empty;                 // "", the name a query gets by default
    PyObject* adapters;              // "_adapters"
    PyObject* extendors_of;          // "_extendors_of"
    PyObject* sro;                   // "__sro__"
    PyObject* extendors_cache;       // "_v_extendors"
    PyObject* lookup1;               // "lookup1"
    PyObject* lookup_all;            // "lookupAll"
    PyObject* checked_lookup;        // "_checked_lookup"
    PyObject* checked_lookup1;       // "_checked_lookup1"
    PyObject* checked_lookup_all;    // "_checked_lookupAll"
    PyObject* checked_subscriptions; // "_checked_subscriptions"
    PyObject* query_adapter;         // "queryAdapter"
    PyObject* adapter_hook;          // "adapter_hook"
    PyObject* self_;                 // "__self__"
};

extern FrameworkState framework_state;

// Whether instances of `type` are specifications (the core's
// SpecificationBase), remembered for the last class asked about.
bool is_specification_type(PyTypeObject* type) noexcept;

// RegistryBase.adapter_hook(provided, object, name='', default=None), and
// the function its method entry holds (to tell a bound hook).
PyObject* registry_adapter_hook(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) noexcept;
PyCFunction registry_adapter_hook_method() noexcept;

// Forgets what is remembered about classes: the runtime that made them is gone.
void forget_type_facts() noexcept;

} // namespace trel::fastpaths
