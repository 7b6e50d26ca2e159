// One fact about one class, remembered with the class's version (see
// trel_type_version): it holds while the version does, since the fact is
// read from the class's namespace, its bases' or its MRO, all of which
// change the version when they change.
#pragma once

#include "../common/ref.hpp"

namespace trel::fastpaths {

// Facts about the last two classes asked about, so that two call sites
// alternating between two classes each find theirs.
class TypeFact {
public:
    // The fact for `type`, as `compute(type)` finds it (from the class
    // alone; it may run Python code only through a namespace key of another
    // type whose hash collides). Remembered when the class kept its version
    // throughout.
    template <typename Compute> bool of(PyTypeObject* type, Compute compute) noexcept {
        for (const Entry& entry : entries_) {
            if (type == entry.type && entry.version != 0 && trel_type_version(type) == entry.version)
                [[likely]] {
                return entry.value;
            }
        }
        const unsigned int before = trel_type_version(type);
        const bool value = compute(type);
        if (before != 0 && trel_type_version(type) == before) {
            entries_[next_] = {type, before, value};
            next_ ^= 1U;
        }
        return value;
    }

    void forget() noexcept { *this = TypeFact(); }

private:
    struct Entry {
        PyTypeObject* type = nullptr; // not held: compared, never used
        unsigned int version = 0;
        bool value = false;
    };
    Entry entries_[2] = {};
    unsigned int next_ = 0;
};

} // namespace trel::fastpaths
