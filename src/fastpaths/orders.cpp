#include "orders.hpp"

#include "merge.hpp"
#include "registry_base.hpp"

#include "../common/gathered_tuple.hpp"

namespace trel::fastpaths {

namespace {

// A base's `__sro__` as a tuple of its own, so code run later cannot change
// what is merged.
Ref order_of(PyObject* base) noexcept {
    Ref order = Ref::steal(PyObject_GetAttr(base, framework_state.sro));
    if (!order) {
        return {};
    }
    return Ref::steal(PySequence_Tuple(order.get()));
}

// `spec` followed by what its bases bring, most specific first, as a new
// list; None when the bases admit no C3 order.
Ref resolution_order(PyObject* spec, PyObject* bases) noexcept {
    const Py_ssize_t count = PyTuple_GET_SIZE(bases);
    Ref merged;
    if (count == 0) {
        merged = Ref::steal(PyList_New(0));
    } else if (count == 1) {
        // The merge of one base's order (which starts with the base) and the
        // base itself is that order.
        Ref order = order_of(PyTuple_GET_ITEM(bases, 0));
        if (!order) {
            return {};
        }
        merged = Ref::steal(PySequence_List(order.get()));
    } else {
        Ref sequences = Ref::steal(PyList_New(0));
        if (!sequences) {
            return {};
        }
        for (Py_ssize_t i = 0; i < count; ++i) {
            Ref order = order_of(PyTuple_GET_ITEM(bases, i));
            if (!order || PyList_Append(sequences.get(), order.get()) < 0) {
                return {};
            }
        }
        if (PyList_Append(sequences.get(), bases) < 0) {
            return {};
        }
        merged = Ref::steal(c3_merge(nullptr, sequences.get()));
        if (merged.get() == Py_None) {
            return merged;
        }
    }
    if (!merged || PyList_Insert(merged.get(), 0, spec) < 0) {
        return {};
    }
    return merged;
}

// The interfaces of `order`, in order.
Ref interfaces_of(PyObject* order, PyObject* interface_type) noexcept {
    GatheredTuple interfaces;
    if (interfaces.start() < 0) {
        return {};
    }
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(order); ++i) {
        PyObject* item = PyTuple_GET_ITEM(order, i);
        const int is_interface = PyObject_IsInstance(item, interface_type);
        if (is_interface < 0 || (is_interface && interfaces.add(item) < 0)) {
            return {};
        }
    }
    return interfaces.finish();
}

} // namespace

PyObject* specification_orders(PyObject* /*module*/, PyObject* const* args, Py_ssize_t nargs) noexcept {
    if (nargs != 4) {
        PyErr_Format(PyExc_TypeError, "specification_orders() takes 4 arguments (%zd given)", nargs);
        return nullptr;
    }
    PyObject* spec = args[0];
    PyObject* root = args[2];
    PyObject* interface_type = args[3];
    Ref bases = Ref::steal(PySequence_Tuple(args[1]));
    if (!bases) {
        return nullptr;
    }
    // The list is this call's alone, and holds every object while code run
    // by hashing and comparing them goes on.
    Ref order = resolution_order(spec, bases.get());
    if (!order || order.get() == Py_None) {
        return order.release();
    }
    Ref implied = Ref::steal(PyDict_New());
    Ref nothing = Ref::steal(PyTuple_New(0));
    if (!implied || !nothing) {
        return nullptr;
    }
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(order.get()); ++i) {
        if (PyDict_SetItem(implied.get(), PyList_GET_ITEM(order.get(), i), nothing.get()) < 0) {
            return nullptr;
        }
    }
    if (root != Py_None) {
        const int has_root = PyDict_Contains(implied.get(), root);
        if (has_root < 0) {
            return nullptr;
        }
        if (!has_root && (PyList_Append(order.get(), root) < 0 ||
                          PyDict_SetItem(implied.get(), root, nothing.get()) < 0)) {
            return nullptr;
        }
    }
    Ref sro = Ref::steal(PyList_AsTuple(order.get()));
    if (!sro) {
        return nullptr;
    }
    Ref iro = interfaces_of(sro.get(), interface_type);
    if (!iro) {
        return nullptr;
    }
    return PyTuple_Pack(3, sro.get(), iro.get(), implied.get());
}

} // namespace trel::fastpaths
