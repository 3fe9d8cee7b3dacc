#pragma once
// How much memory the process can still get, as the system reports it.
//
// On Linux, the smallest of: the memory cgroup's limit less its usage, for
// the process's own group and every group above it (cgroup v2 memory.max and
// memory.current, v1 memory.limit_in_bytes and memory.usage_in_bytes, found
// through /proc/self/cgroup and /proc/self/mountinfo), where the usage leaves
// out the file cache the kernel drops first when the group is full (its
// inactive file pages); the address-space limit less the address space in
// use; and the system's MemAvailable. The plain platform layer knows no
// limit (nullopt).
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

struct MemorySources {
    // Where /proc lives; tests point these at a made-up tree. Mount points
    // named in mountinfo are looked up below `root`.
    QString proc = QStringLiteral("/proc");
    QString root = QStringLiteral("/");
    // Whether the process's own address-space limit counts.
    bool addressSpaceLimit = true;
};

// Reads the limits as often as asked, cheaply: the cgroup hierarchies are
// looked up in the mount table once, when made (a process does not change
// groups, and the mount table is by far the largest file to read), and the
// files that hold the limits are kept open and read again from the start.
class MemoryLimits {
public:
    explicit MemoryLimits(MemorySources sources = {});
    MemoryLimits(const MemoryLimits&) = delete;
    MemoryLimits& operator=(const MemoryLimits&) = delete;
    ~MemoryLimits();

    // The bytes the process can still get; nullopt when nothing limits it.
    std::optional<std::uint64_t> available();

private:
    // What is kept between readings: on Linux, the open files.
    struct Files;
    std::unique_ptr<Files> files_;
};

// The same, looking up the hierarchies afresh.
std::optional<std::uint64_t> availableMemory(const MemorySources& sources = {});
