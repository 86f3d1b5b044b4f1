#pragma once
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

// The once-a-minute memory report of the main window: one standard-error line that breaks the
// program's memory down by what dominates it (the loaded buffers, the render cache, the buffers of
// renders in flight), so growth over a long session can be read from the log:
//
//     [mem] rss=812.2M files=2 audio=219.7M proc_cache=5 cache_bytes=96.1M partial=0.0M
//
// Sizes are MiB (1048576 bytes) correctly rounded to one decimal. The window gathers the figures;
// this only writes them.
namespace tarkel::gui {

struct MemorySnapshot {
    /// The process's resident set; none when the system would not say ("n/a").
    std::optional<std::uint64_t> rss_bytes;
    /// Registry records and the bytes of their buffers, a buffer that records share (a duplicate's)
    /// once.
    std::int64_t files = 0;
    std::int64_t audio_bytes = 0;
    /// Render cache entries and their bytes.
    std::int64_t proc_cache = 0;
    std::int64_t cache_bytes = 0;
    /// Bytes of the partial buffers of renders in flight.
    std::int64_t partial_bytes = 0;
};

/// The report line, newline included.
[[nodiscard]] std::string memory_snapshot_line(const MemorySnapshot& snapshot);

/// The line written instead when gathering the figures failed: "[mem] snapshot failed: " with the
/// error's class name (foundation's describe_error: "OutOfMemory: ..."), newline included.
[[nodiscard]] std::string memory_snapshot_failure_line(const std::exception_ptr& error);

}  // namespace tarkel::gui
