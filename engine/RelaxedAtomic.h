#pragma once

#include <atomic>

// A value that one thread keeps and other threads read (or now and then set) without waiting for
// it: a loop track's transport values, which the audio thread writes every block while a state
// save on the host's thread reads them and the message thread sets them when it publishes a
// loop. Every access is a relaxed atomic one, so a reader always sees a whole value some thread
// stored, and the audio thread pays nothing for it. Reads and writes look like those of a plain T;
// a compound assignment is a read and a write, as with a plain T.
template <typename T>
class RelaxedAtomic
{
public:
    constexpr RelaxedAtomic (T initial = T()) noexcept : value (initial) {}
    RelaxedAtomic (const RelaxedAtomic& other) noexcept : value (other.get()) {}

    RelaxedAtomic& operator= (const RelaxedAtomic& other) noexcept { set (other.get()); return *this; }
    RelaxedAtomic& operator= (T newValue) noexcept { set (newValue); return *this; }

    operator T() const noexcept { return get(); }
    T get() const noexcept { return value.load (std::memory_order_relaxed); }
    void set (T newValue) noexcept { value.store (newValue, std::memory_order_relaxed); }

    RelaxedAtomic& operator+= (T delta) noexcept { set (get() + delta); return *this; }
    RelaxedAtomic& operator-= (T delta) noexcept { set (get() - delta); return *this; }

private:
    static_assert (std::atomic<T>::is_always_lock_free);
    std::atomic<T> value;
};
