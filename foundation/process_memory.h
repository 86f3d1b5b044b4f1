#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>

// What the system says about memory: the machine's physical memory, which bounds the largest
// buffer worth asking for, and the resident set of this process, which the GUI's once-a-minute
// memory report shows. Any thread.
namespace tarkel::foundation {

/// Bytes of physical memory of the machine (read once, then remembered); none when the system
/// does not say.
[[nodiscard]] std::optional<std::uint64_t> physical_memory_bytes();

/// Bytes of this process's resident set: the second field of `statm` (Linux's
/// /proc/self/statm, in pages) times the page size. None when the file is missing or unreadable or
/// does not hold that field, and on systems without it.
[[nodiscard]] std::optional<std::uint64_t> resident_set_bytes(const std::filesystem::path& statm = "/proc/self/statm");

}  // namespace tarkel::foundation
