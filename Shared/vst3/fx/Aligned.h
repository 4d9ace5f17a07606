#pragma once

#include <cstddef>
#include <new>
#include <vector>

namespace orvel::fx
{

/** Allocates on 64-byte boundaries, one cache line: a vector load of up to 64 bytes at a multiple of its
    own size from the start then never straddles two lines. */
template <typename T>
struct LineAligned
{
    using value_type = T;
    static constexpr std::align_val_t alignment { 64 };

    LineAligned() noexcept = default;
    template <typename U>
    LineAligned (const LineAligned<U>&) noexcept
    {
    }

    T* allocate (std::size_t count) { return static_cast<T*> (::operator new (count * sizeof (T), alignment)); }
    void deallocate (T* p, std::size_t) noexcept { ::operator delete (p, alignment); }

    template <typename U>
    bool operator== (const LineAligned<U>&) const noexcept
    {
        return true;
    }
};

/** A vector whose data starts on a cache line. */
template <typename T>
using AlignedVector = std::vector<T, LineAligned<T>>;

} // namespace orvel::fx
