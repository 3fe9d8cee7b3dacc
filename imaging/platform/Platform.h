#pragma once
// The platform layer: what the program needs of the system beyond Qt and the
// standard library, each part behind a small header in this folder, with a
// Linux implementation (*_linux.cpp) and a plain one that builds anywhere
// (*_portable.cpp). CMake builds the Linux one on Linux, and the plain one
// elsewhere or when WOBBLEGON_PORTABLE_PLATFORM is set.
// - MemoryLimits.h: how much memory the process can still get (cgroups,
//   /proc); the plain layer knows no limit.
// - SystemMemory.h: picture-sized blocks on huge pages, freed memory given
//   back to the system, a cheap clock.
// - FileAccess.h: opening without blocking, regular files told from special
//   ones, many pieces in one read or write, syncing a file and its folder.
// - Prefetch.h: a hint that memory is about to be read (header only: it
//   depends on the compiler, not on the system).

// Whether this build has the plain layer: no memory limit known, files
// opened as Qt opens them, nothing synced to disk. Tests of the Linux
// behaviour skip under it.
#ifdef WOBBLEGON_PORTABLE_PLATFORM
inline constexpr bool kPortablePlatform = true;
#else
inline constexpr bool kPortablePlatform = false;
#endif
