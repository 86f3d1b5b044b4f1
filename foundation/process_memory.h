#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>

// What the system says about memory: the machine's physical memory, which bounds the largest
// buffer worth asking for, the memory it could still give, what this process may still take of
// it now (free_memory_bytes), against which whatever is sized from a file is checked before it is
// asked for and as it grows, and the resident set of this process, which the GUI's once-a-minute
// memory report shows, with its peak, which tests and benchmarks measure by; and a cap on the
// memory the process may take. Any thread.
//
//     if (const auto free = free_memory_bytes(); free && needed > *free) refuse(...);
//     ...
//     const FreeMemoryStandIn tight(std::uint64_t{256} << 20);  // a test: 256 MB free from here
namespace tarkel::foundation {

/// Bytes of physical memory of the machine (read once, then remembered); none when the system
/// does not say.
[[nodiscard]] std::optional<std::uint64_t> physical_memory_bytes();

/// Bytes the system could still give without swapping: the MemAvailable line of `meminfo`
/// (Linux's /proc/meminfo, in kB), read with no allocation, so a large allocation may
/// ask before it chooses how. None when the file is missing or unreadable or has no such line;
/// the available physical memory on Windows.
[[nodiscard]] std::optional<std::uint64_t> available_memory_bytes(
    const std::filesystem::path& meminfo = "/proc/meminfo");

/// What free_memory_bytes() keeps back of the memory the machine could still give, for the rest
/// of the system and this process's own smaller allocations: a tenth of the machine's `physical`
/// memory or 512 MB, whichever is larger.
[[nodiscard]] std::uint64_t memory_margin_bytes(std::uint64_t physical);

/// The files free_memory_bytes() reads: the system's own by default, a test's stand-ins otherwise.
struct MemorySources {
    std::filesystem::path meminfo = "/proc/meminfo";
    /// The process's control groups, one "id:controllers:path" line each.
    std::filesystem::path cgroups = "/proc/self/cgroup";
    /// Where the control-group hierarchies are mounted: the unified one itself, the older ones
    /// as its "memory" folder.
    std::filesystem::path cgroup_mount = "/sys/fs/cgroup";
    std::filesystem::path statm = "/proc/self/statm";
};

/// Bytes this process may still take now without the system swapping or ending it: the memory
/// the machine could still give (available_memory_bytes) less memory_margin_bytes, and no more than
/// the process's own limits leave it: its control group's (memory.max less memory.current, of its
/// group and each one above it; memory.limit_in_bytes less memory.usage_in_bytes in the older
/// hierarchy, a group the mount does not show being the mount's own), its data limit (RLIMIT_DATA
/// less the data it holds) and its address-space limit (RLIMIT_AS less its address space). None
/// when the system says none of these. While a FreeMemoryStandIn lives, its figure instead, less
/// what the resident set has grown by since it was made. Reads a few small files: meant before a
/// large allocation and at each step of one that grows, not per sample.
[[nodiscard]] std::optional<std::uint64_t> free_memory_bytes(const MemorySources& from = {});

/// While it lives, free_memory_bytes() answers `bytes` less what the process's resident set has
/// grown by since, on every thread, whatever the system says: how a test proves that something
/// sized from a file is refused, or stops growing, without taking the memory. One at a time.
class FreeMemoryStandIn {
public:
    /// What the figure follows: the resident set's growth, so that a buffer that grows meets its
    /// end; or nothing, for a refusal whose line quotes the figure, which the growth of a busy
    /// process (a sanitizer's quarantine holding what it frees) would move.
    enum class Figure { less_growth, fixed };
    explicit FreeMemoryStandIn(std::uint64_t bytes, Figure figure = Figure::less_growth);
    ~FreeMemoryStandIn();
    FreeMemoryStandIn(const FreeMemoryStandIn&) = delete;
    FreeMemoryStandIn& operator=(const FreeMemoryStandIn&) = delete;
};

/// Bytes of this process's resident set: the second field of `statm` (Linux's
/// /proc/self/statm, in pages) times the page size. None when the file is missing or unreadable or
/// does not hold that field, and on systems without it.
[[nodiscard]] std::optional<std::uint64_t> resident_set_bytes(const std::filesystem::path& statm = "/proc/self/statm");

/// Bytes of this process's peak resident set since it started or since reset_peak_resident_set():
/// the VmHWM line of `status` (Linux's /proc/self/status, in kB). None when the file is missing or
/// unreadable or has no such line, and on systems without it.
[[nodiscard]] std::optional<std::uint64_t> peak_resident_set_bytes(
    const std::filesystem::path& status = "/proc/self/status");

/// Starts peak_resident_set_bytes() afresh from the resident set of now, where the system lets it
/// (Linux's clear_refs); how a measure tells what one piece of work took in a process that ran
/// others before it. Nothing elsewhere.
void reset_peak_resident_set();

/// Caps what this process may still take to `bytes` beyond the data it holds now, by the data
/// limit (Linux's RLIMIT_DATA: the heap and private writable mappings; mapped files and address
/// space reserved without access do not count, so a WebAssembly kit's reservation costs only the
/// pages it grows to, and what a sanitizer maps at start is left out). Past the cap an allocation
/// fails: std::bad_alloc in the program, a null malloc() in a native kit. A tighter limit already
/// in place stays; throws Error when the system refuses. Nothing on systems without it.
void cap_data_growth(std::uint64_t bytes);

}  // namespace tarkel::foundation
