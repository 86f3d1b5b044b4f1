#include "foundation/process_memory.h"

#include "foundation/error.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace tarkel::foundation {
namespace {

std::optional<std::uint64_t> query_physical_memory() {
#if defined(_WIN32)
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return std::nullopt;
    return static_cast<std::uint64_t>(status.ullTotalPhys);
#else
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return std::nullopt;
    const auto p = static_cast<std::uint64_t>(pages), size = static_cast<std::uint64_t>(page_size);
    if (p > std::numeric_limits<std::uint64_t>::max() / size) return std::numeric_limits<std::uint64_t>::max();
    return p * size;
#endif
}

std::optional<std::uint64_t> page_size_bytes() {
#if defined(_WIN32)
    return std::nullopt;
#else
    const long size = sysconf(_SC_PAGESIZE);
    if (size <= 0) return std::nullopt;
    return static_cast<std::uint64_t>(size);
#endif
}

// Fields 0 to N - 1 of a `statm` file, in pages, as bytes, read at one moment: each none where the
// file does not hold it as a count.
template <std::size_t N>
std::array<std::optional<std::uint64_t>, N> statm_bytes(const std::filesystem::path& statm) {
    std::array<std::optional<std::uint64_t>, N> bytes;
    const std::optional<std::uint64_t> page_size = page_size_bytes();
    std::ifstream in(statm);
    std::string field;
    for (std::size_t i = 0; i < N && in >> field; ++i) {
        std::uint64_t pages = 0;
        const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), pages);
        if (error != std::errc() || end != field.data() + field.size()) continue;
        if (!page_size || pages > std::numeric_limits<std::uint64_t>::max() / *page_size) continue;
        bytes[i] = pages * *page_size;
    }
    return bytes;
}

// A limit of the older control-group hierarchy at or past this is none: it writes "no limit" as
// the largest page-aligned 64-bit count.
constexpr std::uint64_t NO_GROUP_LIMIT = std::uint64_t{1} << 62;

// The whole of a small file (at most `text`'s size), or empty where it cannot be read.
template <std::size_t N>
std::string_view read_small_file(const std::filesystem::path& path, std::array<char, N>& text) {
#if defined(_WIN32)
    (void)path;
    (void)text;
    return {};
#else
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return {text.data(), got};
#endif
}

// A file holding one decimal count and a line break; none for "max" or anything else.
std::optional<std::uint64_t> count_in(const std::filesystem::path& path) {
    std::array<char, 64> text{};
    std::string_view line = read_small_file(path, text);
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.remove_suffix(1);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
    if (line.empty() || error != std::errc() || end != line.data() + line.size()) return std::nullopt;
    return value;
}

// What the control group at `group` (a path in the hierarchy mounted at `mount`) and every group
// above it leave: the least of their limits less their use. A group the mount does not show is
// the mount's own (a container sees its group as the hierarchy's root).
std::optional<std::uint64_t> group_room(const std::filesystem::path& mount, std::string_view group,
                                        const char* limit_file, const char* usage_file) {
    std::vector<std::filesystem::path> folders{mount};
    for (const auto& part : std::filesystem::path(group).relative_path()) folders.push_back(folders.back() / part);
    std::error_code ignored;
    if (!std::filesystem::is_directory(folders.back(), ignored)) folders.resize(1);
    std::optional<std::uint64_t> least;
    for (const std::filesystem::path& folder : folders) {
        const std::optional<std::uint64_t> limit = count_in(folder / limit_file);
        const std::optional<std::uint64_t> usage = count_in(folder / usage_file);
        if (!limit || *limit >= NO_GROUP_LIMIT || !usage) continue;
        const std::uint64_t room = *limit > *usage ? *limit - *usage : 0;
        least = std::min(least.value_or(room), room);
    }
    return least;
}

// What the process's control groups leave it, from its "id:controllers:path" lines: the unified
// hierarchy's line has no controllers, the older memory hierarchy's names "memory" among them.
std::optional<std::uint64_t> cgroup_room(const MemorySources& from) {
    std::array<char, 4096> text{};
    std::string_view lines = read_small_file(from.cgroups, text);
    std::optional<std::uint64_t> least;
    const auto take = [&least](std::optional<std::uint64_t> room) {
        if (room) least = std::min(least.value_or(*room), *room);
    };
    while (!lines.empty()) {
        const std::size_t end = std::min(lines.find('\n'), lines.size());
        const std::string_view line = lines.substr(0, end);
        lines.remove_prefix(std::min(end + 1, lines.size()));
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string_view group = line.substr(second + 1);
        if (controllers.empty()) {
            take(group_room(from.cgroup_mount, group, "memory.max", "memory.current"));
            continue;
        }
        for (std::string_view rest = controllers; !rest.empty();) {
            const std::size_t comma = std::min(rest.find(','), rest.size());
            if (rest.substr(0, comma) == "memory")
                take(group_room(from.cgroup_mount / "memory", group, "memory.limit_in_bytes", "memory.usage_in_bytes"));
            rest.remove_prefix(std::min(comma + 1, rest.size()));
        }
    }
    return least;
}

// What the limit `resource` leaves beyond `held`; none without a limit or a figure for `held`.
std::optional<std::uint64_t> limit_room(int resource, std::optional<std::uint64_t> held) {
#if defined(_WIN32)
    (void)resource;
    (void)held;
    return std::nullopt;
#else
    rlimit limit{};
    if (!held || ::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
    const auto cap = static_cast<std::uint64_t>(limit.rlim_cur);
    return cap > *held ? cap - *held : 0;
#endif
}

// The stand-in figure of free_memory_bytes(), and the resident set when it was set.
struct StandIn {
    std::atomic<bool> set{false};
    std::atomic<bool> fixed{false};
    std::atomic<std::uint64_t> bytes{0};
    std::atomic<std::uint64_t> resident_then{0};
};

StandIn& stand_in() {
    static StandIn figure;
    return figure;
}

}  // namespace

std::optional<std::uint64_t> physical_memory_bytes() {
    // Asked once: every buffer allocation checks against it, some on the audio thread.
    static const std::optional<std::uint64_t> bytes = query_physical_memory();
    return bytes;
}

std::optional<std::uint64_t> available_memory_bytes(const std::filesystem::path& meminfo) {
#if defined(_WIN32)
    (void)meminfo;
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return std::nullopt;
    return static_cast<std::uint64_t>(status.ullAvailPhys);
#else
    // The line is among the first few of a file of about 1.5 kB.
    std::array<char, 4096> text{};
    const std::string_view lines = read_small_file(meminfo, text);
    constexpr std::string_view key = "MemAvailable:";
    std::size_t at = lines.find(key);
    if (at == std::string_view::npos || (at != 0 && lines[at - 1] != '\n')) return std::nullopt;
    at = lines.find_first_not_of(' ', at + key.size());
    if (at == std::string_view::npos) return std::nullopt;
    std::uint64_t kib = 0;
    const auto [end, error] = std::from_chars(lines.data() + at, lines.data() + lines.size(), kib);
    if (error != std::errc() || lines.substr(static_cast<std::size_t>(end - lines.data())).rfind(" kB", 0) != 0 ||
        kib > std::numeric_limits<std::uint64_t>::max() / 1024)
        return std::nullopt;
    return kib * 1024;
#endif
}

std::optional<std::uint64_t> resident_set_bytes(const std::filesystem::path& statm) { return statm_bytes<2>(statm)[1]; }

std::optional<std::uint64_t> peak_resident_set_bytes(const std::filesystem::path& status) {
    std::ifstream in(status);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("VmHWM:", 0) != 0) continue;
        const std::size_t at = line.find_first_not_of(" \t", 6);
        std::uint64_t kib = 0;
        if (at == std::string::npos) return std::nullopt;
        const auto [end, error] = std::from_chars(line.data() + at, line.data() + line.size(), kib);
        if (error != std::errc() || kib > std::numeric_limits<std::uint64_t>::max() / 1024) return std::nullopt;
        return kib * 1024;
    }
    return std::nullopt;
}

void reset_peak_resident_set() {
#if !defined(_WIN32)
    std::ofstream("/proc/self/clear_refs") << "5";  // 5: the peak only, the pages' other marks kept
#endif
}

std::uint64_t memory_margin_bytes(std::uint64_t physical) { return std::max(physical / 10, std::uint64_t{512} << 20); }

std::optional<std::uint64_t> free_memory_bytes(const MemorySources& from) {
    StandIn& figure = stand_in();
    if (figure.set.load()) {
        const std::uint64_t then = figure.resident_then.load();
        if (figure.fixed.load()) return figure.bytes.load();
        const std::uint64_t now = resident_set_bytes(from.statm).value_or(then);
        const std::uint64_t grown = now > then ? now - then : 0;
        const std::uint64_t bytes = figure.bytes.load();
        return bytes > grown ? bytes - grown : 0;
    }
    std::optional<std::uint64_t> least;
    const auto take = [&least](std::optional<std::uint64_t> room) {
        if (room) least = std::min(least.value_or(*room), *room);
    };
    if (const std::optional<std::uint64_t> available = available_memory_bytes(from.meminfo)) {
        const std::uint64_t margin = memory_margin_bytes(physical_memory_bytes().value_or(*available));
        take(*available > margin ? *available - margin : 0);
    }
    take(cgroup_room(from));
#if !defined(_WIN32)
    const auto statm = statm_bytes<6>(from.statm);
    take(limit_room(RLIMIT_DATA, statm[5]));
    take(limit_room(RLIMIT_AS, statm[0]));
#endif
    return least;
}

FreeMemoryStandIn::FreeMemoryStandIn(std::uint64_t bytes, Figure follows) {
    StandIn& figure = stand_in();
    figure.bytes.store(bytes);
    figure.fixed.store(follows == Figure::fixed);
    figure.resident_then.store(resident_set_bytes().value_or(0));
    figure.set.store(true);
}

FreeMemoryStandIn::~FreeMemoryStandIn() { stand_in().set.store(false); }

void cap_data_growth(std::uint64_t bytes) {
#if defined(_WIN32)
    (void)bytes;
#else
    const std::optional<std::uint64_t> held = statm_bytes<6>("/proc/self/statm")[5];
    if (!held) throw Error("cannot cap the process's memory: /proc/self/statm gives no data size");
    rlimit limit{};
    if (::getrlimit(RLIMIT_DATA, &limit) != 0)
        throw Error(std::string("cannot read the data limit: ") + std::strerror(errno));
    const std::uint64_t wanted = bytes > std::numeric_limits<std::uint64_t>::max() - *held
                                     ? std::numeric_limits<std::uint64_t>::max()
                                     : *held + bytes;
    if (limit.rlim_max != RLIM_INFINITY && wanted > limit.rlim_max) return;  // a tighter cap stands already
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur <= wanted) return;
    limit.rlim_cur = wanted >= RLIM_INFINITY ? RLIM_INFINITY : static_cast<rlim_t>(wanted);
    if (::setrlimit(RLIMIT_DATA, &limit) != 0)
        throw Error(std::string("cannot cap the process's memory: ") + std::strerror(errno));
#endif
}

}  // namespace tarkel::foundation
