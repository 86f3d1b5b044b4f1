#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

// What the process has mapped: for tests of code that must never map a user's file itself, and of
// code that lets go of the pages of a mapping it has passed.
namespace tarkel::testing {

/// Whether the process maps a file whose path holds `path` (Linux: /proc/self/maps).
inline bool mapped(const std::filesystem::path& path) {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find(path.string()) != std::string::npos) return true;
    return false;
}

/// Pages of this process's page tables, from the page holding `first` for `bytes`, that map memory
/// (bit 63 of /proc/self/pagemap), and how many there are: a file page in the page cache counts
/// only once a fault has mapped it here, and no longer once the process has let go of it.
inline std::pair<std::size_t, std::size_t> mapped_pages(const void* first, std::size_t bytes) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(first) / page;
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(first) + bytes + page - 1) / page;
    std::vector<std::uint64_t> entries(end - start);
    const int fd = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    const auto wanted = static_cast<ssize_t>(entries.size() * sizeof(std::uint64_t));
    const bool read = fd >= 0 && ::pread(fd, entries.data(), static_cast<std::size_t>(wanted),
                                         static_cast<off_t>(start * sizeof(std::uint64_t))) == wanted;
    if (fd >= 0) ::close(fd);
    if (!read) return {0, entries.size()};
    std::size_t present = 0;
    for (std::uint64_t entry : entries) present += entry >> 63;
    return {present, entries.size()};
}

}  // namespace tarkel::testing
