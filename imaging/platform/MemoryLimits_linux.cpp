#include "imaging/platform/MemoryLimits.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

int openFile(const std::string& name) { return ::open(name.c_str(), O_RDONLY | O_CLOEXEC); }

std::string filePath(const QString& name) { return QFile::encodeName(name).toStdString(); }

// What an open file under /proc or /sys holds now, up to `limit` bytes: read
// from the start again, these files are made afresh (they report no size).
std::string readFromStart(int fd, std::size_t limit = 64 << 10) {
    std::string text;
    if (fd < 0) return text;
    char buffer[4096];
    while (text.size() < limit) {
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

std::string readSmallFile(const QString& name, std::size_t limit) {
    const int fd = openFile(filePath(name));
    std::string text = readFromStart(fd, limit);
    if (fd >= 0) ::close(fd);
    return text;
}

std::optional<std::uint64_t> parseNumber(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data()) return std::nullopt;  // "max" and missing files give none
    return value;
}

// The value of the line that starts with `name` and then `separator`.
std::optional<std::string_view> field(std::string_view text, std::string_view name, char separator) {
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
std::optional<std::uint64_t> kilobyteField(const std::string& text, std::string_view name) {
    const auto value = field(text, name, ':');
    if (!value) return std::nullopt;
    const auto kb = parseNumber(*value);
    return kb ? std::optional<std::uint64_t>(*kb * 1024) : std::nullopt;
}

void takeSmaller(std::optional<std::uint64_t>& least, std::uint64_t candidate) {
    if (!least || candidate < *least) least = candidate;
}

QString readText(const QString& name) { return QString::fromUtf8(readSmallFile(name, 1 << 20)); }

}  // namespace

// The files of the process's groups and of /proc, open between readings.
struct MemoryLimits::Files {
    explicit Files(MemorySources sources);
    ~Files();
    Files(const Files&) = delete;
    Files& operator=(const Files&) = delete;

    std::optional<std::uint64_t> available();

    // The files of one group in a hierarchy, the process's own or one above it.
    struct Group {
        std::string limitPath, usagePath, statPath;
        int limit = -1, usage = -1, stat = -1;
        bool v2 = false;
    };
    void findGroups();
    void openFiles();
    void closeFiles();
    static void takeGroupHeadroom(const Group& group, std::optional<std::uint64_t>& least);

    MemorySources sources_;
    std::vector<Group> groups_;
    std::string meminfoPath_, statusPath_;
    int meminfo_ = -1, status_ = -1;
    int openedBy_ = 0;  // the process that opened the files: a forked child opens its own
};

MemoryLimits::Files::Files(MemorySources sources)
    : sources_(std::move(sources)), meminfoPath_(filePath(sources_.proc + QStringLiteral("/meminfo"))),
      statusPath_(filePath(sources_.proc + QStringLiteral("/self/status"))) {
    findGroups();
    openFiles();
}

MemoryLimits::Files::~Files() { closeFiles(); }

// Finds the unified (v2) hierarchy and the v1 hierarchy with the memory
// controller, from /proc/self/cgroup and /proc/self/mountinfo, and in each
// the process's group and every group above it inside the mount.
void MemoryLimits::Files::findGroups() {
    QString v2Group, v1Group;
    bool haveV2 = false, haveV1 = false;
    for (const QString& line : readText(sources_.proc + QStringLiteral("/self/cgroup")).split(QLatin1Char('\n'))) {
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
    for (const QString& line : readText(sources_.proc + QStringLiteral("/self/mountinfo")).split(QLatin1Char('\n'))) {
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
        auto addGroups = [&](const QString& path, bool v2) {
            QString group = path;
            for (;;) {
                const QString dir = sources_.root + QLatin1Char('/') + mountPoint + QLatin1Char('/') + group;
                const QString limit = v2 ? QStringLiteral("/memory.max") : QStringLiteral("/memory.limit_in_bytes");
                const QString usage = v2 ? QStringLiteral("/memory.current") : QStringLiteral("/memory.usage_in_bytes");
                groups_.push_back(Group{filePath(dir + limit), filePath(dir + usage),
                                        filePath(dir + QStringLiteral("/memory.stat")), -1, -1, -1, v2});
                if (group.isEmpty() || group == QLatin1String("/")) break;
                const qsizetype slash = group.lastIndexOf(QLatin1Char('/'));
                group = slash <= 0 ? QString() : group.left(slash);
            }
        };
        if (type == QLatin1String("cgroup2") && haveV2) {
            if (const auto path = relative(v2Group)) {
                addGroups(*path, true);
                haveV2 = false;  // the first mount that holds the group
            }
        } else if (type == QLatin1String("cgroup") && haveV1 &&
                   superOptions.split(QLatin1Char(',')).contains(QLatin1String("memory"))) {
            if (const auto path = relative(v1Group)) {
                addGroups(*path, false);
                haveV1 = false;
            }
        }
    }
}

void MemoryLimits::Files::openFiles() {
    for (Group& group : groups_) {
        group.limit = openFile(group.limitPath);
        group.usage = openFile(group.usagePath);
        group.stat = openFile(group.statPath);
    }
    meminfo_ = openFile(meminfoPath_);
    status_ = openFile(statusPath_);
    openedBy_ = ::getpid();
}

void MemoryLimits::Files::closeFiles() {
    for (Group& group : groups_)
        for (int* fd : {&group.limit, &group.usage, &group.stat})
            if (*fd >= 0) ::close(std::exchange(*fd, -1));
    for (int* fd : {&meminfo_, &status_})
        if (*fd >= 0) ::close(std::exchange(*fd, -1));
}

// The group's headroom: its limit less the usage the kernel cannot drop.
void MemoryLimits::Files::takeGroupHeadroom(const Group& group, std::optional<std::uint64_t>& least) {
    // v1 spells "no limit" as a number near 2^63, v2 as "max".
    constexpr std::uint64_t kNoLimit = std::uint64_t{1} << 62;
    const auto limit = parseNumber(readFromStart(group.limit, 64));
    if (!limit || *limit >= kNoLimit) return;
    std::uint64_t usage = parseNumber(readFromStart(group.usage, 64)).value_or(0);
    // v1 counts a group's children in the "total_" fields only.
    const std::string stat = readFromStart(group.stat);
    if (const auto cache = field(stat, group.v2 ? "inactive_file" : "total_inactive_file", ' '))
        usage -= std::min(usage, parseNumber(*cache).value_or(0));
    takeSmaller(least, *limit > usage ? *limit - usage : 0);
}

std::optional<std::uint64_t> MemoryLimits::Files::available() {
    if (openedBy_ != ::getpid()) {
        // Forked: /proc/self named the parent when the files were opened.
        closeFiles();
        openFiles();
    }
    std::optional<std::uint64_t> least;
    for (const Group& group : groups_) takeGroupHeadroom(group, least);

    if (sources_.addressSpaceLimit) {
        rlimit limit{};
        if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
            const auto used = kilobyteField(readFromStart(status_), "VmSize").value_or(0);
            takeSmaller(least, limit.rlim_cur > used ? limit.rlim_cur - used : 0);
        }
    }

    if (const auto available = kilobyteField(readFromStart(meminfo_), "MemAvailable")) takeSmaller(least, *available);
    return least;
}

MemoryLimits::MemoryLimits(MemorySources sources) : files_(std::make_unique<Files>(std::move(sources))) {}

MemoryLimits::~MemoryLimits() = default;

std::optional<std::uint64_t> MemoryLimits::available() { return files_->available(); }

std::optional<std::uint64_t> availableMemory(const MemorySources& sources) { return MemoryLimits(sources).available(); }
