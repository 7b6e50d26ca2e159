// Temporary native memory: an array of T from the interpreter's allocator,
// freed (and its live elements destroyed) when the buffer goes out of scope.
// Two ways to fill it:
// - `zeroed(count)`: `count` zero-filled elements of a trivial type, all live;
// - `reserve(capacity)`, then `emplace(...)` and `pop()`: a stack of up to
//   `capacity` elements, constructed in place (say, ones holding a Ref).
#pragma once

#include <Python.h>

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace trel {

template <typename T> class NativeBuffer {
public:
    NativeBuffer() noexcept = default;
    NativeBuffer(const NativeBuffer&) = delete;
    NativeBuffer& operator=(const NativeBuffer&) = delete;
    NativeBuffer(NativeBuffer&&) = delete;
    NativeBuffer& operator=(NativeBuffer&&) = delete;
    ~NativeBuffer() {
        if constexpr (!std::is_trivially_destructible_v<T>) {
            while (size_ > 0) {
                pop();
            }
        }
        PyMem_Free(data_);
    }

    // 0, or -1 with MemoryError set.
    int zeroed(size_t count) noexcept {
        static_assert(std::is_trivial_v<T>, "zero-filled elements must be of a trivial type");
        if (allocate(count) < 0) {
            return -1;
        }
        size_ = count;
        return 0;
    }

    // 0, or -1 with MemoryError set.
    int reserve(size_t capacity) noexcept { return allocate(capacity); }

    // Within the capacity reserved.
    template <typename... Args> T& emplace(Args&&... args) noexcept {
        // The buffer owns the storage; the element is destroyed by pop().
        // NOLINTNEXTLINE(cppcoreguidelines-owning-memory)
        T* made = new (&data_[size_]) T{std::forward<Args>(args)...};
        ++size_;
        return *made;
    }

    void pop() noexcept {
        --size_;
        data_[size_].~T();
    }

    T& operator[](size_t i) noexcept { return data_[i]; }
    T& back() noexcept { return data_[size_ - 1]; }
    [[nodiscard]] size_t size() const noexcept { return size_; }

private:
    int allocate(size_t count) noexcept {
        // One element at least: PyMem_Calloc(0, ...) may answer NULL.
        data_ = static_cast<T*>(PyMem_Calloc(count ? count : 1, sizeof(T)));
        if (!data_) {
            PyErr_NoMemory();
            return -1;
        }
        return 0;
    }

    T* data_ = nullptr;
    size_t size_ = 0;
};

} // namespace trel
