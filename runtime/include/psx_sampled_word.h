// A word that the emulation thread changes as it runs and that another thread (the debug server's phase
// sampler) looks at while it does. Every read and write is a relaxed atomic access, a plain move on
// x86-64, so the look is no data race and the emulation pays nothing for it; the reader sees some recent
// value, never a torn one. Copying one such word into another is refused: say which value is meant.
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
    operator T() const { return __atomic_load_n(&value, __ATOMIC_RELAXED); }
};
