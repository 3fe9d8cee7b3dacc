#include "imaging/MemoryBudget.h"

#include "imaging/Error.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <limits>

#include <sys/resource.h>

namespace {

// Blocks below this are never checked; and this much is kept free for the
// rest of the program (Qt, libjpeg's own tables, the stack) on top of a block.
constexpr std::uint64_t kUncheckedBytes = std::uint64_t{4} << 20;
constexpr std::uint64_t kReserveBytes = std::uint64_t{64} << 20;

std::atomic<std::uint64_t> largestBlock{0};

QString ReadSmallFile(const QString& name) {
    QFile file(name);
    // Files under /proc and /sys report no size: read what they hold.
    if (!file.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(file.read(1 << 20));
}

std::optional<std::uint64_t> ReadNumber(const QString& name) {
    const QString text = ReadSmallFile(name).trimmed();
    bool ok = false;
    const std::uint64_t value = text.toULongLong(&ok);
    return ok ? std::optional<std::uint64_t>(value) : std::nullopt;  // "max" and missing files give none
}

void TakeSmaller(std::optional<std::uint64_t>& least, std::uint64_t candidate) {
    if (!least || candidate < *least) least = candidate;
}

// A cgroup hierarchy as this process sees it: where it is mounted and the
// process's group inside it.
struct Hierarchy {
    QString mountPoint;  // below MemorySources::root
    QString groupPath;  // the process's group, relative to the mount
};

// Finds the unified (v2) hierarchy and the v1 hierarchy with the memory
// controller, from /proc/self/cgroup and /proc/self/mountinfo.
void FindHierarchies(const MemorySources& sources, std::optional<Hierarchy>& v2, std::optional<Hierarchy>& v1) {
    QString v2Group, v1Group;
    bool haveV2 = false, haveV1 = false;
    for (const QString& line : ReadSmallFile(sources.proc + QStringLiteral("/self/cgroup")).split(QLatin1Char('\n'))) {
        const QStringList fields = line.split(QLatin1Char(':'));
        if (fields.size() < 3) continue;
        const QString path = fields.mid(2).join(QLatin1Char(':'));
        if (fields[0] == QLatin1String("0") && fields[1].isEmpty()) {
            v2Group = path;
            haveV2 = true;
        } else if (fields[1].split(QLatin1Char(',')).contains(QLatin1String("memory"))) {
            v1Group = path;
            haveV1 = true;
        }
    }
    // mountinfo: id parent major:minor root mount-point options [optional...] - type source super-options
    for (const QString& line :
         ReadSmallFile(sources.proc + QStringLiteral("/self/mountinfo")).split(QLatin1Char('\n'))) {
        const QStringList fields = line.split(QLatin1Char(' '));
        const qsizetype dash = fields.indexOf(QStringLiteral("-"));
        if (dash < 5 || dash + 3 >= fields.size()) continue;
        const QString& mountRoot = fields[3];
        const QString& mountPoint = fields[4];
        const QString& type = fields[dash + 1];
        const QString& superOptions = fields[dash + 3];
        // The group's path is relative to the hierarchy's root; a mount of a
        // subtree (as in containers) shows the part below its own root.
        auto relative = [&](const QString& group) -> std::optional<QString> {
            if (mountRoot == QLatin1String("/")) return group;
            if (group == mountRoot) return QString();
            if (group.startsWith(mountRoot + QLatin1Char('/'))) return group.mid(mountRoot.size());
            return std::nullopt;
        };
        if (type == QLatin1String("cgroup2") && haveV2 && !v2) {
            if (const auto path = relative(v2Group)) v2 = Hierarchy{mountPoint, *path};
        } else if (type == QLatin1String("cgroup") && haveV1 && !v1 &&
                   superOptions.split(QLatin1Char(',')).contains(QLatin1String("memory"))) {
            if (const auto path = relative(v1Group)) v1 = Hierarchy{mountPoint, *path};
        }
    }
}

// The least headroom (limit less usage) over the group and every group above
// it inside the mount.
void TakeGroupHeadroom(const MemorySources& sources, const Hierarchy& hierarchy, const char* limitFile,
                       const char* usageFile, std::optional<std::uint64_t>& least) {
    QString group = hierarchy.groupPath;
    for (;;) {
        const QString dir = sources.root + QLatin1Char('/') + hierarchy.mountPoint + QLatin1Char('/') + group;
        const auto limit = ReadNumber(dir + QLatin1Char('/') + QLatin1String(limitFile));
        if (limit) {
            const std::uint64_t usage = ReadNumber(dir + QLatin1Char('/') + QLatin1String(usageFile)).value_or(0);
            TakeSmaller(least, *limit > usage ? *limit - usage : 0);
        }
        if (group.isEmpty() || group == QLatin1String("/")) break;
        const qsizetype slash = group.lastIndexOf(QLatin1Char('/'));
        group = slash <= 0 ? QString() : group.left(slash);
    }
}

// A "Name:   1234 kB" field of a /proc file, in bytes.
std::optional<std::uint64_t> KilobyteField(const QString& text, QLatin1String name) {
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (!line.startsWith(name) || line.size() <= name.size() || line[name.size()] != QLatin1Char(':')) continue;
        const QStringList parts = line.mid(name.size() + 1).simplified().split(QLatin1Char(' '));
        bool ok = false;
        const std::uint64_t kb = parts.value(0).toULongLong(&ok);
        if (ok) return kb * 1024;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> AvailableMemory(const MemorySources& sources) {
    std::optional<std::uint64_t> least;
    std::optional<Hierarchy> v2, v1;
    FindHierarchies(sources, v2, v1);
    if (v2) TakeGroupHeadroom(sources, *v2, "memory.max", "memory.current", least);
    if (v1) TakeGroupHeadroom(sources, *v1, "memory.limit_in_bytes", "memory.usage_in_bytes", least);

    if (sources.addressSpaceLimit) {
        rlimit limit{};
        if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
            const auto used =
                KilobyteField(ReadSmallFile(sources.proc + QStringLiteral("/self/status")), QLatin1String("VmSize"))
                    .value_or(0);
            TakeSmaller(least, limit.rlim_cur > used ? limit.rlim_cur - used : 0);
        }
    }

    if (const auto available =
            KilobyteField(ReadSmallFile(sources.proc + QStringLiteral("/meminfo")), QLatin1String("MemAvailable")))
        TakeSmaller(least, *available);
    return least;
}

void SetLargestCheckedBlock(std::uint64_t bytes) { largestBlock = bytes; }

void EnsureMemoryFor(std::uint64_t bytes, const MemorySources& sources) {
    if (bytes < kUncheckedBytes) return;
    if (const std::uint64_t largest = largestBlock; largest != 0 && bytes > largest) throw Error(kOutOfResources);
    const std::optional<std::uint64_t> available = AvailableMemory(sources);
    if (!available) return;
    if (bytes > std::numeric_limits<std::uint64_t>::max() - kReserveBytes || bytes + kReserveBytes > *available)
        throw Error(kOutOfResources);
}
