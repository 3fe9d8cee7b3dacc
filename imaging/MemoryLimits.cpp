#include "imaging/MemoryLimits.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Files under /proc and /sys report no size: this reads what they hold, up
// to `limit` bytes. Plain system calls: these files are read again and again.
std::string ReadSmallFile(const QString& name, std::size_t limit = 64 << 10) {
    const int fd = ::open(QFile::encodeName(name).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text;
    char buffer[4096];
    while (text.size() < limit) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
}

std::optional<std::uint64_t> ParseNumber(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data()) return std::nullopt;  // "max" and missing files give none
    return value;
}

std::optional<std::uint64_t> ReadNumber(const QString& name) { return ParseNumber(ReadSmallFile(name, 64)); }

// The value of the line that starts with `name` and then `separator`.
std::optional<std::string_view> Field(std::string_view text, std::string_view name, char separator) {
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(at, end - at);
        if (line.size() > name.size() && line.substr(0, name.size()) == name && line[name.size()] == separator)
            return line.substr(name.size() + 1);
        at = end + 1;
    }
    return std::nullopt;
}

// A "Name:   1234 kB" field of a /proc file, in bytes.
std::optional<std::uint64_t> KilobyteField(const std::string& text, std::string_view name) {
    const auto value = Field(text, name, ':');
    if (!value) return std::nullopt;
    const auto kb = ParseNumber(*value);
    return kb ? std::optional<std::uint64_t>(*kb * 1024) : std::nullopt;
}

void TakeSmaller(std::optional<std::uint64_t>& least, std::uint64_t candidate) {
    if (!least || candidate < *least) least = candidate;
}

QString ReadText(const QString& name) { return QString::fromUtf8(ReadSmallFile(name, 1 << 20)); }

}  // namespace

MemoryLimits::MemoryLimits(MemorySources sources) : sources_(std::move(sources)) { FindHierarchies(); }

// Finds the unified (v2) hierarchy and the v1 hierarchy with the memory
// controller, from /proc/self/cgroup and /proc/self/mountinfo.
void MemoryLimits::FindHierarchies() {
    QString v2Group, v1Group;
    bool haveV2 = false, haveV1 = false;
    for (const QString& line : ReadText(sources_.proc + QStringLiteral("/self/cgroup")).split(QLatin1Char('\n'))) {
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
    for (const QString& line : ReadText(sources_.proc + QStringLiteral("/self/mountinfo")).split(QLatin1Char('\n'))) {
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
        if (type == QLatin1String("cgroup2") && haveV2 && !v2_) {
            if (const auto path = relative(v2Group)) v2_ = Hierarchy{mountPoint, *path};
        } else if (type == QLatin1String("cgroup") && haveV1 && !v1_ &&
                   superOptions.split(QLatin1Char(',')).contains(QLatin1String("memory"))) {
            if (const auto path = relative(v1Group)) v1_ = Hierarchy{mountPoint, *path};
        }
    }
}

// The least headroom (limit less the usage the kernel cannot drop) over the
// group and every group above it inside the mount.
void MemoryLimits::TakeGroupHeadroom(const Hierarchy& hierarchy, bool v2, std::optional<std::uint64_t>& least) const {
    const QLatin1String limitFile(v2 ? "memory.max" : "memory.limit_in_bytes");
    const QLatin1String usageFile(v2 ? "memory.current" : "memory.usage_in_bytes");
    // v1 counts a group's children in the "total_" fields only.
    const std::string_view cacheField = v2 ? "inactive_file" : "total_inactive_file";
    // v1 spells "no limit" as a number near 2^63.
    constexpr std::uint64_t kNoLimit = std::uint64_t{1} << 62;
    QString group = hierarchy.groupPath;
    for (;;) {
        const QString dir = sources_.root + QLatin1Char('/') + hierarchy.mountPoint + QLatin1Char('/') + group;
        const auto limit = ReadNumber(dir + QLatin1Char('/') + limitFile);
        if (limit && *limit < kNoLimit) {
            std::uint64_t usage = ReadNumber(dir + QLatin1Char('/') + usageFile).value_or(0);
            const std::string stat = ReadSmallFile(dir + QLatin1String("/memory.stat"));
            if (const auto cache = Field(stat, cacheField, ' '))
                usage -= std::min(usage, ParseNumber(*cache).value_or(0));
            TakeSmaller(least, *limit > usage ? *limit - usage : 0);
        }
        if (group.isEmpty() || group == QLatin1String("/")) break;
        const qsizetype slash = group.lastIndexOf(QLatin1Char('/'));
        group = slash <= 0 ? QString() : group.left(slash);
    }
}

std::optional<std::uint64_t> MemoryLimits::Available() const {
    std::optional<std::uint64_t> least;
    if (v2_) TakeGroupHeadroom(*v2_, true, least);
    if (v1_) TakeGroupHeadroom(*v1_, false, least);

    if (sources_.addressSpaceLimit) {
        rlimit limit{};
        if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
            const auto used =
                KilobyteField(ReadSmallFile(sources_.proc + QStringLiteral("/self/status")), "VmSize").value_or(0);
            TakeSmaller(least, limit.rlim_cur > used ? limit.rlim_cur - used : 0);
        }
    }

    if (const auto available = KilobyteField(ReadSmallFile(sources_.proc + QStringLiteral("/meminfo")), "MemAvailable"))
        TakeSmaller(least, *available);
    return least;
}

std::optional<std::uint64_t> AvailableMemory(const MemorySources& sources) { return MemoryLimits(sources).Available(); }
