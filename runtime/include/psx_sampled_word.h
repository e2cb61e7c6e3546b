// A word that the emulation thread changes as it runs and that another thread (the debug server's phase
// sampler) looks at while it does. The emulation thread writes it with relaxed atomic stores and the other
// thread reads it with a relaxed atomic load (`sampled`), each a plain move on x86-64, so the look is no
// data race and sees some recent value, never a torn one. The emulation thread's own reads stay plain
// reads, which the compiler may combine as before. Copying one such word into another is refused: say
// which value is meant.
#pragma once

template <typename T>
struct PsxSampledWord {
    T value;

    PsxSampledWord& operator=(T v)
    {
        __atomic_store_n(&value, v, __ATOMIC_RELAXED);
        return *this;
    }
    PsxSampledWord& operator=(const PsxSampledWord&) = delete;
    // On the emulation thread.
    operator T() const { return value; }
    // On any other thread.
    T sampled() const { return __atomic_load_n(&value, __ATOMIC_RELAXED); }
};
