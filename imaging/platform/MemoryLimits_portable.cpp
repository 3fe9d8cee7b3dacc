// The plain platform layer knows no memory limit: the memory check then
// refuses only what is beyond a bitmap's cap or its largest-block bound.
#include "imaging/platform/MemoryLimits.h"

struct MemoryLimits::Files {};

MemoryLimits::MemoryLimits(MemorySources) {}

MemoryLimits::~MemoryLimits() = default;

std::optional<std::uint64_t> MemoryLimits::available() { return std::nullopt; }

std::optional<std::uint64_t> availableMemory(const MemorySources&) { return std::nullopt; }
