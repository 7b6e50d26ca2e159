// The registry's table of adaptation answers: what the lookup answered for
// objects providing some specifications, kept beside the lookup's own caches
// so that a query over objects reads it without calling into the lookup.
//
// Two tables per number of objects (1 to kMaxTabledObjects), each nested
// dicts: provided -> [name ->] the first object's specification -> ... ->
// the factory the lookup answered (None where it answered None); the name's
// level only in the table of named queries, the other being for the empty
// name. Only queries whose provided interface is a specification and whose
// name is an exact str use them, so no key's hash or comparison is unusual
// at the first two levels.
#pragma once

#include "../common/ref.hpp"

namespace trel::fastpaths {

inline constexpr Py_ssize_t kMaxTabledObjects = 3;

// The path through a table: the keys in order (no name for the table of
// the empty name).
struct AnswerKey {
    PyObject* provided;
    PyObject* name; // NULL: no level for it
    PyObject* const* specifications;
    Py_ssize_t count;
};

// What the table holds for `key`, as a new reference; empty with no
// exception set when absent. Empty with an exception set when a key's hash or
// comparison failed (other than ordinarily: see `clear_ordinary_error`).
// Runs Python code only where a specification hashes or compares in Python.
Ref find_answer(PyObject* table, const AnswerKey& key) noexcept;

// Stores `answer` under `key`, making the levels on the way. 0, or -1 with an
// exception set (the table may then hold some new, empty levels).
int store_answer(PyObject* table, const AnswerKey& key, PyObject* answer) noexcept;

} // namespace trel::fastpaths
