#pragma once
// How much memory the process can really get, so that a picture-sized block
// is refused with "Out of system resources" before it is allocated, instead
// of the kernel killing the process when the block's pages are touched (a
// large allocation on Linux usually succeeds whatever the limit).
//
// What counts, the smallest of: the memory cgroup's limit less its usage, for
// the process's own group and every group above it (cgroup v2 memory.max and
// memory.current, v1 memory.limit_in_bytes and memory.usage_in_bytes, found
// through /proc/self/cgroup and /proc/self/mountinfo); the address-space
// limit less the address space in use; and the system's MemAvailable.
#include <QString>

#include <cstdint>
#include <optional>

struct MemorySources {
    // Where /proc lives; tests point these at a made-up tree. Mount points
    // named in mountinfo are looked up below `root`.
    QString proc = QStringLiteral("/proc");
    QString root = QStringLiteral("/");
    // Whether the process's own address-space limit counts.
    bool addressSpaceLimit = true;
};

// The bytes the process can still get; nullopt when nothing limits it.
std::optional<std::uint64_t> AvailableMemory(const MemorySources& sources = {});

// Fails with "Out of system resources" unless `bytes` more fit in what the
// process can get, with room to spare for the rest of the program. Blocks
// below a few megabytes are not checked: they cost less than the check.
void EnsureMemoryFor(std::uint64_t bytes, const MemorySources& sources = {});

// Makes every later check also refuse a block larger than `bytes` (0: no such
// bound). For fuzzers and tests under AddressSanitizer, which cannot run
// under an address-space limit but must see hostile headers refused as they
// would be under one.
void SetLargestCheckedBlock(std::uint64_t bytes);
