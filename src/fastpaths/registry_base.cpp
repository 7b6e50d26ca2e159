#include "registry_base.hpp"

#include "../common/gathered_tuple.hpp"
#include "../common/query_arguments.hpp"
#include "answer_table.hpp"
#include "provided_memo.hpp"
#include "type_fact.hpp"

#include <cstddef>
#include <iterator>
#include <utility>

namespace trel::fastpaths {

FrameworkState framework_state = {};

namespace {
TypeFact specification_type;
} // namespace

bool is_specification_type(PyTypeObject* type) noexcept {
    return specification_type.of(type, [](PyTypeObject* t) {
        return PyType_IsSubtype(t, reinterpret_cast<PyTypeObject*>(framework_state.specification_base)) != 0;
    });
}

namespace {

inline RegistryObject* as_registry(PyObject* ob) noexcept { return reinterpret_cast<RegistryObject*>(ob); }

// The arguments of a query over several objects; optional ones not given
// stay NULL. `objects` is held as a tuple for the whole query: calls into
// Python code may change a list that was passed.
struct MultiQuery {
    Ref objects;
    PyObject* provided = nullptr;
    PyObject* name = nullptr;
    PyObject* default_ = nullptr;
};

// What the registry's Python validation would accept without a word, known
// without running it: a list or tuple of objects, a specification (or None
// for handlers) and a str name ("" when none was given). Anything else goes
// to `_check_query`, which raises the error that names the argument (or lets
// odd but valid input on).
int check_query(PyObject* self, PyObject* objects, PyObject* provided, PyObject* name,
                bool handler) noexcept {
    const FrameworkState& state = framework_state;
    const bool plain =
        (PyTuple_Check(objects) || PyList_Check(objects)) &&
        (PyObject_TypeCheck(provided, reinterpret_cast<PyTypeObject*>(state.specification_base)) ||
         (handler && provided == Py_None)) &&
        PyUnicode_Check(name);
    if (plain) [[likely]] {
        return 0;
    }
    PyObject* args[] = {self, objects, provided, name, handler ? Py_True : Py_False};
    Ref checked = Ref::steal(PyObject_VectorcallMethod(
        state.check_query, args, std::size(args) | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
    return checked ? 0 : -1;
}

// What each object provides, as the core resolves it. Each resolution runs
// Python code, so every answer is held as it comes.
int resolve_into(PyObject* const* objects, Py_ssize_t count, Ref* out) noexcept {
    for (Py_ssize_t i = 0; i < count; ++i) {
        out[i] = provided_by(objects[i]);
        if (!out[i]) {
            return -1;
        }
    }
    return 0;
}

// A tuple of `count` held objects, made in one step.
Ref tuple_of(const Ref* items, Py_ssize_t count) noexcept {
    Ref tuple = Ref::steal(PyTuple_New(count));
    if (tuple) {
        for (Py_ssize_t i = 0; i < count; ++i) {
            PyTuple_SET_ITEM(tuple.get(), i, Py_NewRef(items[i].get()));
        }
    }
    return tuple;
}

// What each object provides, in a tuple. Beyond a few objects they are
// gathered (GatheredTuple), since each resolution runs Python code.
Ref resolve_all(PyObject* objects) noexcept {
    const Py_ssize_t count = PyTuple_GET_SIZE(objects);
    if (count <= kMaxTabledObjects) {
        Ref specifications[kMaxTabledObjects];
        if (resolve_into(&PyTuple_GET_ITEM(objects, 0), count, specifications) < 0) {
            return {};
        }
        return tuple_of(specifications, count);
    }
    GatheredTuple specifications;
    if (specifications.start() < 0) {
        return {};
    }
    for (Py_ssize_t i = 0; i < count; ++i) {
        Ref spec = provided_by(PyTuple_GET_ITEM(objects, i));
        if (!spec || specifications.add(spec.get()) < 0) {
            return {};
        }
    }
    return specifications.finish();
}

// Calls `function` with the objects as its positional arguments.
Ref call_with(PyObject* function, PyObject* const* objects, Py_ssize_t count) noexcept {
    return Ref::steal(PyObject_Vectorcall(function, objects, static_cast<size_t>(count), nullptr));
}

Ref call_with(PyObject* function, PyObject* objects) noexcept {
    return call_with(function, &PyTuple_GET_ITEM(objects, 0), PyTuple_GET_SIZE(objects));
}

// The lookup held across the query: code run by it may rebind `_v_lookup`.
Ref held_lookup(PyObject* self) noexcept {
    PyObject* lookup = as_registry(self)->lookup;
    if (!lookup) {
        PyErr_Format(PyExc_AttributeError, "'%.200s' object has no attribute '_v_lookup'",
                     Py_TYPE(self)->tp_name);
    }
    return Ref::borrow(lookup);
}

// Whether an adaptation may be answered from the registry's answer table:
// the lookup is the core's own (not one that verifies the registries behind
// it before every query, so nothing may answer in front of it), the provided
// interface is a specification and the name an exact str (whose hash and
// comparison run no Python code).
TypeFact plain_lookup_type;

bool tabled(PyObject* lookup, PyObject* provided, PyObject* name) noexcept {
    return PyUnicode_CheckExact(name) && plain_lookup_type.of(Py_TYPE(lookup), [](PyTypeObject* type) {
        return PyType_IsSubtype(type, reinterpret_cast<PyTypeObject*>(framework_state.lookup_base)) &&
               !PyType_IsSubtype(type, reinterpret_cast<PyTypeObject*>(framework_state.verifying_base));
    }) && is_specification_type(Py_TYPE(provided));
}

// The factory registered for objects providing `specifications` (or None):
// from the answer table, else asked of the lookup (its own cached routine
// for one object; its `lookup` method for several, as the plain registry
// does) and stored in the table read before asking, so an answer computed
// while the caches were dropped lands only in the table that was dropped.
Ref factory_for(PyObject* self, PyObject* lookup, const Ref* specifications, Py_ssize_t count,
                PyObject* provided, PyObject* name) noexcept {
    const bool named = PyUnicode_GET_LENGTH(name) != 0;
    PyObject*& slot = as_registry(self)->adapters[named ? 1 : 0][count - 1];
    if (!slot) {
        slot = PyDict_New();
        if (!slot) {
            return {};
        }
    }
    Ref table = Ref::borrow(slot);
    PyObject* keys[kMaxTabledObjects];
    for (Py_ssize_t i = 0; i < count; ++i) {
        keys[i] = specifications[i].get();
    }
    const AnswerKey key = {provided, named ? name : nullptr, keys, count};
    Ref found = find_answer(table.get(), key);
    if (found) [[likely]] {
        return found;
    }
    // A specification whose hash or comparison fails ordinarily is asked
    // about afresh each time, and its answer is not kept.
    bool keep = true;
    if (PyErr_Occurred()) {
        if (clear_ordinary_error() < 0) {
            return {};
        }
        keep = false;
    }
    Ref answer;
    if (count == 1) {
        PyObject* args[] = {lookup, keys[0], provided, name};
        answer =
            Ref::steal(PyObject_Vectorcall(framework_state.lookup1_routine, args, std::size(args), nullptr));
    } else {
        Ref required = tuple_of(specifications, count);
        if (!required) {
            return {};
        }
        PyObject* args[] = {lookup, required.get(), provided, name};
        answer = Ref::steal(PyObject_VectorcallMethod(
            framework_state.lookup, args, std::size(args) | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
    }
    if (!answer || (keep && store_answer(table.get(), key, answer.get()) < 0)) {
        return {};
    }
    return answer;
}

// What a query over several objects works with once its arguments are read
// and checked: the objects as a tuple and the lookup, held for the whole query.
struct Prepared {
    MultiQuery query;
    Ref lookup;
};

// The query's arguments, with the objects held.
int parse(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, const char* format,
          char* const* keywords, Py_ssize_t max_positional, MultiQuery& out) noexcept {
    QueryArguments parsed{};
    if (parse_query(args, nargs, kwnames, format, keywords, max_positional, parsed) < 0) {
        return -1;
    }
    out.objects = Ref::borrow(parsed.first);
    out.provided = parsed.second;
    out.name = parsed.name;
    out.default_ = parsed.default_;
    return 0;
}

// Once the arguments are checked: the objects as a tuple (a list is copied).
int objects_as_tuple(MultiQuery& query) noexcept {
    if (!PyTuple_CheckExact(query.objects.get())) {
        query.objects = Ref::steal(PySequence_Tuple(query.objects.get()));
        if (!query.objects) {
            return -1;
        }
    }
    return 0;
}

// Reads and checks; 0, or -1 with an exception set.
int prepare(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, const char* format,
            char** keywords, Py_ssize_t max_positional, bool handler, Prepared& out) noexcept {
    MultiQuery& query = out.query;
    if (parse(args, nargs, kwnames, format, keywords, max_positional, query) < 0 ||
        check_query(self, query.objects.get(), query.provided,
                    query.name ? query.name : framework_state.empty, handler) < 0 ||
        objects_as_tuple(query) < 0) {
        return -1;
    }
    out.lookup = held_lookup(self);
    return out.lookup ? 0 : -1;
}

char* query_keywords[] = {const_cast<char*>("objects"), const_cast<char*>("provided"),
                          const_cast<char*>("name"), const_cast<char*>("default"), nullptr};
char* subscribers_keywords[] = {const_cast<char*>("objects"), const_cast<char*>("provided"), nullptr};

// The factory for a query over several objects (None where there is none).
Ref multi_factory(PyObject* self, const Prepared& prepared, PyObject* name) noexcept {
    const MultiQuery& query = prepared.query;
    PyObject* objects = query.objects.get();
    const Py_ssize_t count = PyTuple_GET_SIZE(objects);
    if (count >= 1 && count <= kMaxTabledObjects && tabled(prepared.lookup.get(), query.provided, name)) {
        Ref specifications[kMaxTabledObjects];
        if (resolve_into(&PyTuple_GET_ITEM(objects, 0), count, specifications) < 0) {
            return {};
        }
        return factory_for(self, prepared.lookup.get(), specifications, count, query.provided, name);
    }
    Ref specifications = resolve_all(objects);
    if (!specifications) {
        return {};
    }
    PyObject* lookup_args[] = {prepared.lookup.get(), specifications.get(), query.provided, name};
    return Ref::steal(PyObject_VectorcallMethod(framework_state.lookup, lookup_args,
                                                std::size(lookup_args) | PY_VECTORCALL_ARGUMENTS_OFFSET,
                                                nullptr));
}

// What an adaptation gives once its factory is known: the factory's result,
// or the default where there is no factory or it answered None.
PyObject* adapted_by(Ref factory, PyObject* const* objects, Py_ssize_t count, PyObject* default_) noexcept {
    if (!factory) {
        return nullptr;
    }
    if (factory.get() != Py_None) {
        Ref adapted = call_with(factory.get(), objects, count);
        if (!adapted) {
            return nullptr;
        }
        if (adapted.get() != Py_None) {
            return adapted.release();
        }
    }
    return Py_NewRef(default_ ? default_ : Py_None);
}

PyObject* query_multi_adapter(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    Prepared prepared;
    if (prepare(self, args, nargs, kwnames, "OO|OO:queryMultiAdapter", query_keywords, 4, false, prepared) <
        0) {
        return nullptr;
    }
    const MultiQuery& query = prepared.query;
    PyObject* name = query.name ? query.name : framework_state.empty;
    PyObject* objects = query.objects.get();
    return adapted_by(multi_factory(self, prepared, name), &PyTuple_GET_ITEM(objects, 0),
                      PyTuple_GET_SIZE(objects), query.default_);
}

PyObject* subscribers(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    Prepared prepared;
    if (prepare(self, args, nargs, kwnames, "OO:subscribers", subscribers_keywords, 2, true, prepared) < 0) {
        return nullptr;
    }
    const MultiQuery& query = prepared.query;
    Ref specifications = resolve_all(query.objects.get());
    if (!specifications) {
        return nullptr;
    }
    PyObject* lookup_args[] = {prepared.lookup.get(), specifications.get(), query.provided};
    Ref found = Ref::steal(PyObject_VectorcallMethod(framework_state.subscriptions, lookup_args,
                                                     std::size(lookup_args) | PY_VECTORCALL_ARGUMENTS_OFFSET,
                                                     nullptr));
    if (!found) {
        return nullptr;
    }
    // Held as a tuple: the subscribers called may change the registry.
    Ref subscriptions = Ref::steal(PySequence_Tuple(found.get()));
    if (!subscriptions) {
        return nullptr;
    }
    const bool handlers = query.provided == Py_None;
    Ref results = handlers ? Ref() : Ref::steal(PyList_New(0));
    if (!handlers && !results) {
        return nullptr;
    }
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(subscriptions.get()); ++i) {
        Ref result = call_with(PyTuple_GET_ITEM(subscriptions.get(), i), query.objects.get());
        if (!result) {
            return nullptr;
        }
        if (!handlers && result.get() != Py_None && PyList_Append(results.get(), result.get()) < 0) {
            return nullptr;
        }
    }
    return handlers ? PyTuple_New(0) : results.release();
}

// -- adapting one object --------------------------------------------------------

// queryAdapter(object, provided, name, default) and adapter_hook(provided,
// object, name, default): the lookup's own queries of the same names,
// answered from the registry's answer table. Calls of any other shape, and
// queries the table does not take, go to the lookup's method itself, whose
// answers and errors these are.
template <bool hook>
PyObject* adapter_query(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    Ref lookup = held_lookup(self);
    if (!lookup) {
        return nullptr;
    }
    const bool plain_call = (!kwnames || PyTuple_GET_SIZE(kwnames) == 0) && nargs >= 2 && nargs <= 4;
    PyObject* name = nargs > 2 ? args[2] : framework_state.empty;
    if (!plain_call || !tabled(lookup.get(), hook ? args[0] : args[1], name)) [[unlikely]] {
        PyObject* method = hook ? framework_state.adapter_hook : framework_state.query_adapter;
        Ref bound = Ref::steal(PyObject_GetAttr(lookup.get(), method));
        if (!bound) {
            return nullptr;
        }
        return PyObject_Vectorcall(bound.get(), args, static_cast<size_t>(nargs), kwnames);
    }
    PyObject* provided = hook ? args[0] : args[1];
    PyObject* object = hook ? args[1] : args[0];
    bool plain = false;
    Ref specification = provided_by(object, &plain);
    if (!specification) {
        return nullptr;
    }
    Ref factory = factory_for(self, lookup.get(), &specification, 1, provided, name);
    if (factory && factory.get() != Py_None && !plain && PyObject_TypeCheck(object, &PySuper_Type))
        [[unlikely]] {
        // The factory adapts the object a super object stands for.
        Ref argument = Ref::steal(PyObject_GetAttr(object, framework_state.self_));
        if (!argument) {
            return nullptr;
        }
        PyObject* argument_ob = argument.get();
        return adapted_by(std::move(factory), &argument_ob, 1, nargs > 3 ? args[3] : nullptr);
    }
    return adapted_by(std::move(factory), &object, 1, nargs > 3 ? args[3] : nullptr);
}

// -- queries over specifications ----------------------------------------------

inline bool is_specification(PyObject* ob) noexcept { return is_specification_type(Py_TYPE(ob)); }

// Whether `required` is what the registry's checks take unchanged: a list or
// tuple of specifications. Runs no Python code.
bool plain_required(PyObject* required) noexcept {
    if (!PyTuple_Check(required) && !PyList_Check(required)) {
        return false;
    }
    const Py_ssize_t count = PySequence_Fast_GET_SIZE(required);
    PyObject** items = PySequence_Fast_ITEMS(required);
    for (Py_ssize_t i = 0; i < count; ++i) {
        if (!is_specification(items[i])) {
            return false;
        }
    }
    return true;
}

// Calls `method` on `target` with the query's arguments, positionally; a
// default given without a name gets the empty name before it.
PyObject* forward(PyObject* method, PyObject* target, const QueryArguments& a) noexcept {
    PyObject* args[] = {target, a.first, a.second, a.name ? a.name : framework_state.empty, a.default_};
    const size_t count = a.default_ ? 5 : a.name ? 4 : 3;
    return PyObject_VectorcallMethod(method, args, count | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr);
}

char* required_keywords[] = {const_cast<char*>("required"), const_cast<char*>("provided"),
                             const_cast<char*>("name"), const_cast<char*>("default"), nullptr};
char* collection_keywords[] = {const_cast<char*>("required"), const_cast<char*>("provided"), nullptr};

// What each query over specifications takes and calls.
struct SpecificationQuery {
    const char* format;
    bool single;   // one required specification, not a sequence of them
    bool named;    // takes a name and a default
    bool handlers; // provided may be None
    PyObject* FrameworkState::*method;
    PyObject* FrameworkState::*checked;
};

constexpr SpecificationQuery lookup_query = {
    "OO|OO:lookup", false, true, false, &FrameworkState::lookup, &FrameworkState::checked_lookup};
constexpr SpecificationQuery lookup1_query = {
    "OO|OO:lookup1", true, true, false, &FrameworkState::lookup1, &FrameworkState::checked_lookup1};
constexpr SpecificationQuery lookup_all_query = {
    "OO:lookupAll", false, false, false, &FrameworkState::lookup_all, &FrameworkState::checked_lookup_all};
constexpr SpecificationQuery subscriptions_query = {"OO:subscriptions",
                                                    false,
                                                    false,
                                                    true,
                                                    &FrameworkState::subscriptions,
                                                    &FrameworkState::checked_subscriptions};

// What a cached answer gives: a stored None gives way to a default.
PyObject* answered(PyObject* found, PyObject* default_) noexcept {
    return Py_NewRef(found == Py_None && default_ ? default_ : found);
}

// lookup((), provided, name): a named service, answered from the registry's
// own table of them (except behind a verifying lookup). The lookup's answer
// is stored in the table read before asking it, so an answer computed while
// the caches were dropped lands only in the table that was dropped. Runs
// Python code on a miss (the lookup) and where keys hash or compare in Python.
PyObject* service_lookup(PyObject* self, const QueryArguments& a) noexcept {
    RegistryObject* registry = as_registry(self);
    if (registry->lookup &&
        PyObject_TypeCheck(registry->lookup, reinterpret_cast<PyTypeObject*>(framework_state.verifying_base)))
        [[unlikely]] {
        // A verifying lookup checks the registries behind it before every
        // query: nothing may answer in front of it.
        Ref lookup = Ref::borrow(registry->lookup);
        return forward(framework_state.lookup, lookup.get(), a);
    }
    if (!registry->services) {
        registry->services = PyDict_New();
        if (!registry->services) {
            return nullptr;
        }
    }
    Ref services = Ref::borrow(registry->services);
    PyObject* name = a.name ? a.name : framework_state.empty;
    PyObject* by_name = PyDict_GetItemWithError(services.get(), a.second);
    if (by_name) {
        PyObject* found = PyDict_GetItemWithError(by_name, name);
        if (found) [[likely]] {
            return answered(found, a.default_);
        }
    }
    if (PyErr_Occurred()) {
        return nullptr;
    }
    Ref lookup = held_lookup(self);
    if (!lookup) {
        return nullptr;
    }
    const QueryArguments plain = {a.first, a.second, name, nullptr};
    Ref found = Ref::steal(forward(framework_state.lookup, lookup.get(), plain));
    if (!found) {
        return nullptr;
    }
    Ref level = Ref::borrow(PyDict_GetItemWithError(services.get(), a.second));
    if (!level) {
        if (PyErr_Occurred()) {
            return nullptr;
        }
        level = Ref::steal(PyDict_New());
        if (!level || PyDict_SetItem(services.get(), a.second, level.get()) < 0) {
            return nullptr;
        }
    }
    if (PyDict_SetItem(level.get(), name, found.get()) < 0) {
        return nullptr;
    }
    return answered(found.get(), a.default_);
}

// One query over specifications: input the checks would take unchanged goes
// to the cached lookup's own method; anything else to the registry's checked
// Python method, which converts classes and None or raises the TypeError
// that names the argument.
template <const SpecificationQuery& query>
PyObject* specification_query(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    QueryArguments a{};
    if (parse_query(args, nargs, kwnames, query.format, query.named ? required_keywords : collection_keywords,
                    query.named ? 4 : 2, a) < 0) {
        return nullptr;
    }
    if constexpr (query.named && !query.single) {
        // A named service: no required specification, an interface, a str
        // name (exactly: a subclass's hash or equality could run code).
        if (PyTuple_CheckExact(a.first) && PyTuple_GET_SIZE(a.first) == 0 && is_specification(a.second) &&
            (!a.name || PyUnicode_CheckExact(a.name))) {
            return service_lookup(self, a);
        }
    }
    const bool plain = (query.single ? is_specification(a.first) : plain_required(a.first)) &&
                       (is_specification(a.second) || (query.handlers && a.second == Py_None)) &&
                       (!a.name || PyUnicode_Check(a.name));
    if (!plain) [[unlikely]] {
        return forward(framework_state.*query.checked, self, a);
    }
    Ref lookup = held_lookup(self);
    if (!lookup) {
        return nullptr;
    }
    return forward(framework_state.*query.method, lookup.get(), a);
}

void drop_answers(RegistryObject* registry) noexcept {
    clear_field(registry->services);
    for (auto& tables : registry->adapters) {
        for (PyObject*& table : tables) {
            clear_field(table);
        }
    }
}

PyObject* drop_native_caches(PyObject* self, PyObject* /*unused*/) {
    drop_answers(as_registry(self));
    Py_RETURN_NONE;
}

int registry_clear(PyObject* self) {
    clear_field(as_registry(self)->lookup);
    drop_answers(as_registry(self));
    return 0;
}

int registry_traverse(PyObject* self, visitproc visit, void* arg) {
    RegistryObject* registry = as_registry(self);
    Py_VISIT(registry->lookup);
    Py_VISIT(registry->services);
    for (const auto& tables : registry->adapters) {
        for (PyObject* table : tables) {
            Py_VISIT(table);
        }
    }
    return 0;
}

void registry_dealloc(PyObject* self) {
    PyObject_GC_UnTrack(self);
    registry_clear(self);
    Py_TYPE(self)->tp_free(self);
}

PyMethodDef registry_methods[] = {
    {"queryMultiAdapter", as_method(query_multi_adapter), METH_FASTCALL | METH_KEYWORDS,
     "queryMultiAdapter($self, /, objects, provided, name='', default=None)\n--\n\n"
     "Adapt several objects at once with an adapter registered for what each of them provides."},
    {"subscribers", as_method(subscribers), METH_FASTCALL | METH_KEYWORDS,
     "subscribers($self, /, objects, provided)\n--\n\n"
     "Call every subscriber for what the objects provide; the results that are not None (none, for "
     "handlers)."},
    {"queryAdapter", as_method(adapter_query<false>), METH_FASTCALL | METH_KEYWORDS,
     "queryAdapter($self, /, object, provided, name='', default=None)\n--\n\n"
     "The adapter of object to provided, made by the most specific factory registered; else default."},
    {"adapter_hook", as_method(adapter_query<true>), METH_FASTCALL | METH_KEYWORDS,
     "adapter_hook($self, /, provided, object, name='', default=None)\n--\n\n"
     "queryAdapter in the argument order of adapter hooks."},
    {"_drop_native_caches", drop_native_caches, METH_NOARGS,
     "Drop the answers the registry keeps beside its lookup's caches."},
    {"lookup", as_method(specification_query<lookup_query>), METH_FASTCALL | METH_KEYWORDS,
     "lookup($self, /, required, provided, name='', default=None)\n--\n\n"
     "The most specific adapter factory registered for objects providing the required specifications, "
     "giving provided under name; else default."},
    {"lookup1", as_method(specification_query<lookup1_query>), METH_FASTCALL | METH_KEYWORDS,
     "lookup1($self, /, required, provided, name='', default=None)\n--\n\n"
     "lookup for a single required specification."},
    {"lookupAll", as_method(specification_query<lookup_all_query>), METH_FASTCALL | METH_KEYWORDS,
     "lookupAll($self, /, required, provided)\n--\n\n"
     "Every (name, factory) that applies to objects providing the required specifications."},
    {"subscriptions", as_method(specification_query<subscriptions_query>), METH_FASTCALL | METH_KEYWORDS,
     "subscriptions($self, /, required, provided)\n--\n\n"
     "Every subscriber that applies to objects providing the required specifications."},
    {nullptr, nullptr, 0, nullptr},
};

PyMemberDef registry_members[] = {
    {"_v_lookup", Py_T_OBJECT_EX, offsetof(RegistryObject, lookup), 0, "The registry's cached lookup."},
    {nullptr, 0, 0, 0, nullptr},
};

} // namespace

PyObject* registry_adapter_hook(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) noexcept {
    return adapter_query<true>(self, args, nargs, kwnames);
}

PyCFunction registry_adapter_hook_method() noexcept { return as_method(adapter_query<true>); }

void forget_type_facts() noexcept {
    specification_type.forget();
    plain_lookup_type.forget();
}

// The header macro ends in a comma of its own, which the formatter misreads.
// clang-format off
PyTypeObject RegistryBaseType = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "_trel_interface_fastpaths.RegistryBase",
    .tp_basicsize = sizeof(RegistryObject),
    .tp_dealloc = registry_dealloc,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC,
    .tp_doc = "The adapter registry's native queries over objects and over specifications.",
    .tp_traverse = registry_traverse,
    .tp_clear = registry_clear,
    .tp_methods = registry_methods,
    .tp_members = registry_members,
};
// clang-format on

} // namespace trel::fastpaths
