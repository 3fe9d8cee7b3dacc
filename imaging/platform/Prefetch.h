#pragma once
// A hint that the memory at `address` is about to be read: the processor
// fetches it into its caches meanwhile. GCC and clang have a built-in for
// it; elsewhere the hint is left out, which changes only the speed.
inline void prefetch(const void* address) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(address);
#else
    static_cast<void>(address);
#endif
}
