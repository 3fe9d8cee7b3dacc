#pragma once
// What only tests, benchmarks and fuzz targets may ask of the memory check.
#include <cstdint>

// Makes every later check of the process's budget also refuse a block larger
// than `bytes` (0: no such bound). For fuzzers and tests under
// AddressSanitizer, which cannot run under an address-space limit but must
// see hostile headers refused as they would be under one.
void setLargestCheckedBlock(std::uint64_t bytes);
