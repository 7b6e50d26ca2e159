// What an object provides, as the core's providedBy answers, with a memo of
// the answer for instances of a class that declare nothing of their own.
//
// For most objects the answer is what their class implements: the class's
// own "__implemented__", found after probing the instance for declarations
// of its own ("__providedBy__", "__provides__") and the class for anything
// that would answer differently. The memo keeps, per class, the declaration
// those steps reached, with the class's version (see trel_type_version):
// while the version is the same, nothing the steps read on the class or its
// bases has changed, and the class's namespace still holds the declaration.
// Each query still probes the instance itself.
#pragma once

#include "../common/ref.hpp"

namespace trel::fastpaths {

// What `ob` provides: exactly the core's providedBy(ob). Empty with an
// exception set on failure. `remembered_class`, when given, is set when the
// answer came from the memo, which also says type(ob) is not super.
Ref provided_by(PyObject* ob, bool* remembered_class = nullptr) noexcept;

// 1 when looking "__conform__" up on `ob` is known to find nothing (its
// class is remembered as having none, and its own attributes hold none),
// so the lookup may be skipped: it would run no code. 0 when not known; -1
// with an exception set when the probe was interrupted.
int conform_known_absent(PyObject* ob) noexcept;

// The names and objects the memo compares against; made at initialisation.
int prepare_provided_memo(PyObject* core) noexcept;
void forget_provided_memo() noexcept;

} // namespace trel::fastpaths
