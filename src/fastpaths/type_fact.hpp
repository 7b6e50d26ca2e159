// One fact about one class, remembered with the class's version (see
// trel_type_version): it holds while the version does, since the fact is
// read from the class's namespace, its bases' or its MRO, all of which
// change the version when they change.
#pragma once

#include "../common/ref.hpp"

namespace trel::fastpaths {

class TypeFact {
public:
    // The fact for `type`, as `compute(type)` finds it (from the class
    // alone; it may run Python code only through a namespace key of another
    // type whose hash collides). Remembered when the class kept its version
    // throughout.
    template <typename Compute> bool of(PyTypeObject* type, Compute compute) noexcept {
        if (type == type_ && version_ != 0 && trel_type_version(type) == version_) [[likely]] {
            return value_;
        }
        const unsigned int before = trel_type_version(type);
        const bool value = compute(type);
        if (before != 0 && trel_type_version(type) == before) {
            type_ = type;
            version_ = before;
            value_ = value;
        }
        return value;
    }

    void forget() noexcept { *this = TypeFact(); }

private:
    PyTypeObject* type_ = nullptr; // not held: compared, never used
    unsigned int version_ = 0;
    bool value_ = false;
};

} // namespace trel::fastpaths
