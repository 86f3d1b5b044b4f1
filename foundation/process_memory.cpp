#include "foundation/process_memory.h"

#include <charconv>
#include <fstream>
#include <limits>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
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

}  // namespace

std::optional<std::uint64_t> physical_memory_bytes() {
    // Asked once: every buffer allocation checks against it, some on the audio thread.
    static const std::optional<std::uint64_t> bytes = query_physical_memory();
    return bytes;
}

std::optional<std::uint64_t> resident_set_bytes(const std::filesystem::path& statm) {
    std::ifstream in(statm);
    std::string total, resident;
    if (!(in >> total >> resident)) return std::nullopt;
    std::uint64_t pages = 0;
    const auto [end, error] = std::from_chars(resident.data(), resident.data() + resident.size(), pages);
    if (error != std::errc() || end != resident.data() + resident.size()) return std::nullopt;
    const std::optional<std::uint64_t> page_size = page_size_bytes();
    if (!page_size || pages > std::numeric_limits<std::uint64_t>::max() / *page_size) return std::nullopt;
    return pages * *page_size;
}

}  // namespace tarkel::foundation
