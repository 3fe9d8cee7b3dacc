// What the memory check reads (made-up /proc and cgroup trees, one a case),
// and how its running total adds blocks up between readings.
#include "imaging/MemoryBudget.h"
#include "imaging/platform/Platform.h"
#include "support/Errors.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::uint64_t kMiB = 1 << 20;

// Why the tests of what the limits say skip under the plain platform layer.
constexpr const char* kNoLimitsRead = "the plain platform layer reads no memory limits";

// A tree of files below a temporary folder, as /proc and /sys show them.
class FakeSystem {
public:
    explicit FakeSystem(const std::map<std::string, std::string>& files) {
        for (const auto& [name, text] : files) {
            QDir().mkpath(QFileInfo(dir_.filePath(QString::fromStdString(name))).absolutePath());
            write(name, text);
        }
    }
    void write(const std::string& name, const std::string& text) {
        QFile file(dir_.filePath(QString::fromStdString(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.data(), static_cast<qint64>(text.size()));
    }
    MemorySources sources() const {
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
    if (kPortablePlatform) GTEST_SKIP() << kNoLimitsRead;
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
        {"the file cache the kernel drops first does not count (v1: with the children's)",
         {{"proc/meminfo", kMeminfo},
          {"proc/self/cgroup", "4:memory:/box\n"},
          {"proc/self/mountinfo", kMountinfoV1},
          {"sys/fs/cgroup/memory/box/memory.limit_in_bytes", "1073741824\n"},
          {"sys/fs/cgroup/memory/box/memory.usage_in_bytes", "943718400\n"},
          {"sys/fs/cgroup/memory/box/memory.stat",
           "cache 400000000\ninactive_file 1000\nactive_file 5\ntotal_inactive_file 314572800\n"}},
         1024 * kMiB - 600 * kMiB},
        {"the file cache the kernel drops first does not count (v2)",
         {{"proc/meminfo", kMeminfo},
          {"proc/self/cgroup", "0::/\n"},
          {"proc/self/mountinfo", kMountinfoV2},
          {"sys/fs/cgroup/memory.max", "1073741824\n"},
          {"sys/fs/cgroup/memory.current", "943718400\n"},
          {"sys/fs/cgroup/memory.stat", "anon 700000000\nactive_file 100\ninactive_file 209715200\n"}},
         1024 * kMiB - 700 * kMiB},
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
        EXPECT_EQ(availableMemory(system.sources()), c.expected);
    }
}

// A cgroup v2 group with the given limit and usage, in MiB, and nothing else.
std::map<std::string, std::string> Group(std::uint64_t limit, std::uint64_t usage) {
    return {{"proc/self/cgroup", "0::/\n"},
            {"proc/self/mountinfo", kMountinfoV2},
            {"sys/fs/cgroup/memory.max", std::to_string(limit * kMiB)},
            {"sys/fs/cgroup/memory.current", std::to_string(usage * kMiB)}};
}

TEST(MemoryBudget, RefusesWhatDoesNotFit) {
    if (kPortablePlatform) GTEST_SKIP() << kNoLimitsRead;
    FakeSystem system(Group(1024, 900));
    MemoryBudget budget(system.sources());
    EXPECT_NO_THROW(budget.check(20 * kMiB));
    // 30000 × 30000 pixels
    EXPECT_THAT([&] { budget.check(2'700'000'000); }, throwsError(ErrorKind::OutOfResources));
    FakeSystem full(Group(1024, 1024));
    MemoryBudget fullBudget(full.sources());
    EXPECT_THROW(fullBudget.check(1000), Error);  // small blocks are checked too
    EXPECT_THROW(fullBudget.check(8 * kMiB), Error);
    EXPECT_EQ(budget.held(), 0u);  // checks hold nothing
}

// What the kernel does: the group's usage follows what the program holds.
void touch(FakeSystem& system, std::uint64_t baseMiB, const MemoryBudget& budget) {
    system.write("sys/fs/cgroup/memory.current", std::to_string(baseMiB * kMiB + budget.held()));
}

TEST(MemoryBudget, SmallBlocksAddUpUntilTheyAreRefused) {
    if (kPortablePlatform) GTEST_SKIP() << kNoLimitsRead;
    // 124 MiB free, of which 64 MiB stay free for the rest of the program:
    // sixty blocks of 1 MiB fit, whether the limits were read just before a
    // block or some blocks ago.
    FakeSystem system(Group(1024, 900));
    MemoryBudget budget(system.sources());
    std::vector<MemoryCharge> held;
    auto chargeUntilRefused = [&] {
        int charged = 0;
        for (;;) {
            try {
                held.emplace_back(kMiB, budget);
            } catch (const Error& e) {
                EXPECT_EQ(e.kind(), ErrorKind::OutOfResources);
                return charged;
            }
            touch(system, 900, budget);
            ++charged;
        }
    };
    EXPECT_EQ(chargeUntilRefused(), 60);
    EXPECT_EQ(budget.held(), 60 * kMiB);
    // The limits were read every few blocks, not for each one (and twice for the refusal).
    EXPECT_LE(budget.readings(), 12u);

    // Freeing blocks makes room for as many again.
    held.resize(50);
    EXPECT_EQ(budget.held(), 50 * kMiB);
    touch(system, 900, budget);
    EXPECT_EQ(chargeUntilRefused(), 10);
    held.clear();
    EXPECT_EQ(budget.held(), 0u);
}

TEST(MemoryBudget, ReadsTheLimitsAgainOnlyAfterSomeMegabytes) {
    if (kPortablePlatform) GTEST_SKIP() << kNoLimitsRead;
    FakeSystem system(Group(1024, 100));
    MemoryBudget budget(system.sources());
    budget.check(kMiB);
    EXPECT_EQ(budget.readings(), 1u);
    // The group fills up (another process in it), and the mount tables go
    // away: a few small blocks are still let through on the last reading...
    system.write("sys/fs/cgroup/memory.current", std::to_string(1024 * kMiB));
    system.write("proc/self/mountinfo", "");
    system.write("proc/self/cgroup", "");
    for (int i = 0; i < 4; ++i) EXPECT_NO_THROW(budget.check(kMiB));
    EXPECT_EQ(budget.readings(), 1u);
    // ...until they add up to a reading, which finds the group, found once
    // in the mount tables, full.
    auto eightMore = [&] {
        for (int i = 0; i < 8; ++i) budget.check(kMiB);
    };
    EXPECT_THROW(eightMore(), Error);
    EXPECT_GE(budget.readings(), 2u);
    // A large block reads the limits at once.
    system.write("sys/fs/cgroup/memory.current", std::to_string(100 * kMiB));
    const std::uint64_t readings = budget.readings();
    EXPECT_NO_THROW(budget.check(200 * kMiB));
    EXPECT_EQ(budget.readings(), readings + 1);
}

TEST(MemoryBudget, ChargesFollowTheirHolders) {
    FakeSystem system(Group(1024, 0));
    MemoryBudget budget(system.sources());
    {
        MemoryCharge a(3 * kMiB, budget);
        MemoryCharge b(kMiB, budget);
        EXPECT_EQ(budget.held(), 4 * kMiB);
        MemoryCharge moved(std::move(a));
        EXPECT_EQ(a.bytes(), 0u);
        EXPECT_EQ(budget.held(), 4 * kMiB);
        b = std::move(moved);  // b's own megabyte is released
        EXPECT_EQ(budget.held(), 3 * kMiB);
        if (!kPortablePlatform) {  // which reads no limit to refuse by
            EXPECT_THROW(MemoryCharge(2 * 1024 * kMiB, budget), Error);
            EXPECT_EQ(budget.held(), 3 * kMiB);  // a refused charge holds nothing
        }
    }
    EXPECT_EQ(budget.held(), 0u);
}

TEST(MemoryBudget, ChargesFromManyThreadsAddUp) {
    FakeSystem system(Group(1024, 0));
    MemoryBudget budget(system.sources());
    std::vector<std::thread> threads;
    std::atomic<int> refused{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            std::vector<MemoryCharge> held;
            for (int i = 0; i < 2000; ++i) {
                try {
                    held.emplace_back(64 << 10, budget);
                } catch (const Error&) {
                    ++refused;
                }
                if (held.size() > 100) held.clear();
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(budget.held(), 0u);
}

TEST(MemoryBudget, ThisMachineHasSomeAnswer) {
    if (kPortablePlatform) GTEST_SKIP() << kNoLimitsRead;
    // Whatever the machine, the real tree parses and a small block fits.
    const auto available = availableMemory();
    ASSERT_TRUE(available.has_value());  // MemAvailable at least
    EXPECT_NO_THROW(ensureMemoryFor(16 * kMiB));
}

}  // namespace
