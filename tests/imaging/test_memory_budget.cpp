// What the memory check reads: made-up /proc and cgroup trees, one a case.
#include "imaging/Error.h"
#include "imaging/MemoryBudget.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

constexpr std::uint64_t kMiB = 1 << 20;

// A tree of files below a temporary folder, as /proc and /sys show them.
class FakeSystem {
public:
    explicit FakeSystem(const std::map<std::string, std::string>& files) {
        for (const auto& [name, text] : files) {
            const QString path = dir_.filePath(QString::fromStdString(name));
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(text.data(), static_cast<qint64>(text.size()));
        }
    }
    MemorySources Sources() const {
        MemorySources s;
        s.proc = dir_.filePath(QStringLiteral("proc"));
        s.root = dir_.path();
        s.addressSpaceLimit = false;
        return s;
    }

private:
    QTemporaryDir dir_;
};

const std::string kMeminfo = "MemTotal: 33554432 kB\nMemFree: 100 kB\nMemAvailable: 25165824 kB\n";  // 24 GiB
const std::string kMountinfoV2 = "30 1 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw\n";
const std::string kMountinfoV1 =
    "31 1 0:27 / /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu\n"
    "32 1 0:28 / /sys/fs/cgroup/memory rw,nosuid - cgroup cgroup rw,memory\n";

struct Case {
    const char* what;
    std::map<std::string, std::string> files;
    std::optional<std::uint64_t> expected;
};

TEST(MemoryBudget, ReadsTheTightestLimit) {
    const Case cases[] = {
        {"no limits at all", {}, std::nullopt},
        {"only the system's available memory", {{"proc/meminfo", kMeminfo}}, 24 * 1024 * kMiB},
        {"a v2 group's limit less its usage",
         {{"proc/meminfo", kMeminfo},
          {"proc/self/cgroup", "0::/app/session\n"},
          {"proc/self/mountinfo", kMountinfoV2},
          {"sys/fs/cgroup/app/session/memory.max", "1073741824\n"},
          {"sys/fs/cgroup/app/session/memory.current", "104857600\n"}},
         1024 * kMiB - 100 * kMiB},
        {"a parent's tighter v2 limit counts, \"max\" does not",
         {{"proc/meminfo", kMeminfo},
          {"proc/self/cgroup", "0::/app/session\n"},
          {"proc/self/mountinfo", kMountinfoV2},
          {"sys/fs/cgroup/app/session/memory.max", "max\n"},
          {"sys/fs/cgroup/app/session/memory.current", "1000\n"},
          {"sys/fs/cgroup/app/memory.max", "536870912\n"},
          {"sys/fs/cgroup/app/memory.current", "268435456\n"}},
         256 * kMiB},
        {"a v1 memory group",
         {{"proc/meminfo", kMeminfo},
          {"proc/self/cgroup", "5:cpu:/\n4:memory:/box\n0::/\n"},
          {"proc/self/mountinfo", kMountinfoV1},
          {"sys/fs/cgroup/memory/box/memory.limit_in_bytes", "2147483648\n"},
          {"sys/fs/cgroup/memory/box/memory.usage_in_bytes", "1073741824\n"},
          {"sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"},
          {"sys/fs/cgroup/memory/memory.usage_in_bytes", "5000000000\n"}},
         1024 * kMiB},
        {"a container's mount of its own subtree",
         {{"proc/meminfo", kMeminfo},
          {"proc/self/cgroup", "0::/pod/box\n"},
          {"proc/self/mountinfo", "40 1 0:30 /pod/box /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
          {"sys/fs/cgroup/memory.max", "314572800\n"},
          {"sys/fs/cgroup/memory.current", "0\n"}},
         300 * kMiB},
        {"usage above the limit leaves nothing",
         {{"proc/self/cgroup", "0::/\n"},
          {"proc/self/mountinfo", kMountinfoV2},
          {"sys/fs/cgroup/memory.max", "1000\n"},
          {"sys/fs/cgroup/memory.current", "2000\n"}},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FakeSystem system(c.files);
        EXPECT_EQ(AvailableMemory(system.Sources()), c.expected);
    }
}

TEST(MemoryBudget, RefusesWhatDoesNotFitAndPassesSmallBlocks) {
    const FakeSystem system({{"proc/self/cgroup", "0::/\n"},
                             {"proc/self/mountinfo", kMountinfoV2},
                             {"sys/fs/cgroup/memory.max", std::to_string(1024 * kMiB)},
                             {"sys/fs/cgroup/memory.current", std::to_string(900 * kMiB)}});
    EXPECT_NO_THROW(EnsureMemoryFor(20 * kMiB, system.Sources()));
    EXPECT_NO_THROW(EnsureMemoryFor(kMiB, system.Sources()));
    try {
        EnsureMemoryFor(2'700'000'000, system.Sources());  // 30000 × 30000 pixels
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Out of system resources");
    }
    const FakeSystem full({{"proc/self/cgroup", "0::/\n"},
                           {"proc/self/mountinfo", kMountinfoV2},
                           {"sys/fs/cgroup/memory.max", "1000\n"},
                           {"sys/fs/cgroup/memory.current", "1000\n"}});
    EXPECT_NO_THROW(EnsureMemoryFor(1000, full.Sources()));  // too small to be worth a check
    EXPECT_THROW(EnsureMemoryFor(8 * kMiB, full.Sources()), Error);
}

TEST(MemoryBudget, ThisMachineHasSomeAnswer) {
    // Whatever the machine, the real tree parses and a small block fits.
    const auto available = AvailableMemory();
    ASSERT_TRUE(available.has_value());  // MemAvailable at least
    EXPECT_NO_THROW(EnsureMemoryFor(16 * kMiB));
}

}  // namespace
