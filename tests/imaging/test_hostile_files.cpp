// Tiny files that claim huge pictures or endless work: each must decode or be
// refused within a few seconds and a few hundred megabytes, under a memory
// limit like the one a desktop session may set. Each case runs in a child
// process, so that a fault shows as the child's crash or its measured cost,
// not as the test program's.
#include "CodecTestSupport.h"
#include "imaging/Error.h"
#include "imaging/MemoryBudgetForTests.h"
#include "imaging/codecs/BmpCodec.h"
#include "imaging/codecs/JpegCodec.h"
#include "imaging/platform/Platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace codec_test;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Safety bounds, far above what a sound reader needs (well under a second
// and a few tens of megabytes here) and far below what the unguarded readers
// took (tens of seconds to minutes, gigabytes).
constexpr double kSecondsBound = 8.0;
constexpr long kPeakMegabytesBound = 400;
// The memory the child may get beyond what it already has.
constexpr std::uint64_t kMemoryLimit = std::uint64_t{768} << 20;

// A BMP file of headers only (plus `pixels`): a 40-byte info header.
Bytes bmpFile(std::int32_t width, std::int32_t height, int bits, std::uint32_t compression = 0,
              std::uint32_t imageSize = 0, std::uint32_t offset = 54, const Bytes& pixels = {}) {
    return bmpWithHeaders({width, height, bits, compression, imageSize, offset}, pixels);
}

std::uint64_t statusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stoull(line.substr(std::strlen(field) + 1));
    return 0;
}

// Holds the process to kMemoryLimit more than it has: an address-space limit,
// or under AddressSanitizer (which needs terabytes of address space) and
// under the plain platform layer (which reads no limit) the memory check's
// own bound on a block.
void limitMemory() {
#if defined(__SANITIZE_ADDRESS__)
    setLargestCheckedBlock(kMemoryLimit);
#else
    if (kPortablePlatform) {
        setLargestCheckedBlock(kMemoryLimit);
        return;
    }
    const rlimit limit{statusKilobytes("VmSize:") * 1024 + kMemoryLimit, RLIM_INFINITY};
    setrlimit(RLIMIT_AS, &limit);
#endif
}

// How the child reports a refusal: the kind of the error by number, then
// its text for the log.
std::string refused(ErrorKind kind) { return "refused " + std::to_string(static_cast<int>(kind)) + ":"; }

struct Outcome {
    std::string result;  // "decoded W×H", refused(kind) and the message, or what went wrong
    double seconds = 0;
    long peakMegabytes = 0;  // beyond the child's size when it started
};

// Decodes in a child process under the memory limit; kills it after a minute.
Outcome decodeInChild(const Bytes& file, bool jpeg) {
    int fds[2];
    if (pipe(fds) != 0) return {"no pipe"};
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        const long startKb = static_cast<long>(statusKilobytes("VmRSS:"));
        limitMemory();
        std::string result;
        try {
            const Bitmap picture = jpeg ? readJpeg(file) : readBmp(file);
            result = "decoded " + std::to_string(picture.width()) + "x" + std::to_string(picture.height());
        } catch (const Error& e) {
            result = refused(e.kind()) + " " + e.what();
        }
        result = std::to_string(startKb) + " " + result;
        if (write(fds[1], result.data(), result.size()) < 0) _exit(2);
        _exit(0);
    }
    close(fds[1]);
    std::string text;
    pollfd wait{fds[0], POLLIN, 0};
    char buffer[256];
    for (;;) {
        if (poll(&wait, 1, 60000) <= 0) {
            kill(child, SIGKILL);
            text = "0 hung";
            break;
        }
        const ssize_t got = read(fds[0], buffer, sizeof buffer);
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    Outcome out;
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (WIFSIGNALED(status)) return {"killed by signal " + std::to_string(WTERMSIG(status)), out.seconds};
    const std::size_t space = text.find(' ');
    if (space == std::string::npos) return {"no answer", out.seconds};
    out.result = text.substr(space + 1);
    out.peakMegabytes = (usage.ru_maxrss - std::stol(text.substr(0, space))) / 1024;
    return out;
}

struct HostileCase {
    const char* name;
    Bytes file;
    bool jpeg;
    std::string expected;
};

std::vector<HostileCase> cases() {
    const std::string outOfResources = refused(ErrorKind::OutOfResources);
    const std::string tooManyScans = refused(ErrorKind::JpegTooManyScans);
    return {
        // A 54-byte file: a row of a billion pixels is a 3 GB bitmap.
        {"BMP 1 000 000 000 x 1, 24 bits", bmpFile(1000000000, 1, 24), false, outOfResources},
        {"BMP 1 000 000 000 x 1, 1 bit", bmpFile(1000000000, 1, 1, 0, 0, 54 + 8, Bytes(8, 0)), false, outOfResources},
        {"BMP 1 x 1 000 000 000", bmpFile(1, 1000000000, 24), false, outOfResources},
        {"BMP widest row", bmpFile(0x7FFFFFFF, -1, 24), false, outOfResources},
        // Pictures that fit: the missing bytes read as 0, at the cost of the picture alone
        // (a 32-bit row in the file is longer than the bitmap's row: 400 MB against 300 MB).
        {"BMP 100 000 000 x 1, 32 bits", bmpFile(100000000, 1, 32), false, "decoded 100000000x1"},
        {"BMP header only, 4000 x 3000", bmpFile(4000, 3000, 24, 0, 0xFFFFFFFF), false, "decoded 4000x3000"},
        {"BMP run-length data that end at once", bmpFile(5000, 5000, 8, 1, 0xFFFFFFFF, 54 + 1024, Bytes(1024, 9)),
         false, "decoded 5000x5000"},
        {"BMP pixel offset past the end", bmpFile(3000, 2000, 32, 0, 0, 0xFFFFFFF0, Bytes(100, 7)), false,
         "decoded 3000x2000"},
        // Thousands of scans without data over a 4000 x 4000 picture: refused
        // by the work budget once their blocks add up.
        {"JPEG 999 empty scans", progressiveGreyWithEmptyScans(4000, 4000, 999), true, tooManyScans},
        // The coefficient buffers and the bitmap cannot fit: refused before
        // anything of that size is allocated or any scan is read.
        {"JPEG 32000 x 32000, 999 empty scans", progressiveGreyWithEmptyScans(32000, 32000, 999), true, outOfResources},
        {"JPEG 30000 x 30000 progressive", progressiveGreyWithEmptyScans(30000, 30000, 1), true, outOfResources},
        {"JPEG 30000 x 30000 baseline", baselineGreyHeaderOnly(30000, 30000), true, outOfResources},
        // A small picture may have many scans.
        {"JPEG 999 empty scans over 64 x 64", progressiveGreyWithEmptyScans(64, 64, 999), true, "decoded 64x64"},
        {"JPEG header only, 4000 x 3000", baselineGreyHeaderOnly(4000, 3000), true, "decoded 4000x3000"},
    };
}

TEST(HostileFiles, DecodeOrAreRefusedWithinBounds) {
    for (const HostileCase& c : cases()) {
        SCOPED_TRACE(c.name);
        const Outcome out = decodeInChild(c.file, c.jpeg);
        EXPECT_EQ(out.result.substr(0, c.expected.size()), c.expected);
        EXPECT_LT(out.seconds, kSecondsBound);
        EXPECT_LT(out.peakMegabytes, kPeakMegabytesBound);
        std::printf("%-40s %-60s %6.2f s %5ld MB\n", c.name, out.result.c_str(), out.seconds, out.peakMegabytes);
    }
}

}  // namespace
