#include "foundation/process_memory.h"

#include "foundation/error.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <string_view>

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

// Field `index` (from 0) of a `statm` file, in pages, as bytes.
std::optional<std::uint64_t> statm_bytes(const std::filesystem::path& statm, int index) {
    std::ifstream in(statm);
    std::string field;
    for (int i = 0; i <= index; ++i)
        if (!(in >> field)) return std::nullopt;
    std::uint64_t pages = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), pages);
    if (error != std::errc() || end != field.data() + field.size()) return std::nullopt;
    const std::optional<std::uint64_t> page_size = page_size_bytes();
    if (!page_size || pages > std::numeric_limits<std::uint64_t>::max() / *page_size) return std::nullopt;
    return pages * *page_size;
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
    char text[4096];
    const int fd = ::open(meminfo.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    const ssize_t got = ::read(fd, text, sizeof text);
    ::close(fd);
    if (got <= 0) return std::nullopt;
    const std::string_view lines(text, static_cast<std::size_t>(got));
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

std::optional<std::uint64_t> resident_set_bytes(const std::filesystem::path& statm) { return statm_bytes(statm, 1); }

void cap_data_growth(std::uint64_t bytes) {
#if defined(_WIN32)
    (void)bytes;
#else
    const std::optional<std::uint64_t> held = statm_bytes("/proc/self/statm", 5);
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
