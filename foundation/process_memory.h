#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>

// What the system says about memory: the machine's physical memory, which bounds the largest
// buffer worth asking for, the memory it could still give, and the resident set of this process, which the GUI's once-a-minute
// memory report shows; and a cap on the memory the process may take. Any thread.
namespace tarkel::foundation {

/// Bytes of physical memory of the machine (read once, then remembered); none when the system
/// does not say.
[[nodiscard]] std::optional<std::uint64_t> physical_memory_bytes();

/// Bytes the system could still give without swapping: the MemAvailable line of `meminfo`
/// (Linux's /proc/meminfo, in kB), read in one call with no allocation, so a large allocation may
/// ask before it chooses how. None when the file is missing or unreadable or has no such line;
/// the available physical memory on Windows.
[[nodiscard]] std::optional<std::uint64_t> available_memory_bytes(
    const std::filesystem::path& meminfo = "/proc/meminfo");

/// Bytes of this process's resident set: the second field of `statm` (Linux's
/// /proc/self/statm, in pages) times the page size. None when the file is missing or unreadable or
/// does not hold that field, and on systems without it.
[[nodiscard]] std::optional<std::uint64_t> resident_set_bytes(const std::filesystem::path& statm = "/proc/self/statm");

/// Caps what this process may still take to `bytes` beyond the data it holds now, by the data
/// limit (Linux's RLIMIT_DATA: the heap and private writable mappings; mapped files and address
/// space reserved without access do not count, so a WebAssembly kit's reservation costs only the
/// pages it grows to, and what a sanitizer maps at start is left out). Past the cap an allocation
/// fails: std::bad_alloc in the program, a null malloc() in a native kit. A tighter limit already
/// in place stays; throws Error when the system refuses. Nothing on systems without it.
void cap_data_growth(std::uint64_t bytes);

}  // namespace tarkel::foundation
