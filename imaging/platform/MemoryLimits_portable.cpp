// The plain platform layer knows no memory limit: the memory check then
// refuses only what is beyond a bitmap's cap or its largest-block bound.
#include "imaging/platform/MemoryLimits.h"

struct MemoryLimits::Files {};

// The sources are taken by value for the Linux layer, which keeps them; here
// there is nothing to read.
MemoryLimits::MemoryLimits(MemorySources) {}  // NOLINT(performance-unnecessary-value-param)

MemoryLimits::~MemoryLimits() = default;

// A method on Linux, where it reads the files the object keeps open.
// NOLINTNEXTLINE(readability-convert-member-functions-to-static)
std::optional<std::uint64_t> MemoryLimits::available() { return std::nullopt; }

std::optional<std::uint64_t> availableMemory(const MemorySources&) { return std::nullopt; }
