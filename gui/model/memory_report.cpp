/*
 * Turns memory figures, or the exception that stopped their gathering, into one log line; both
 * functions only build the string and leave writing it to the caller.
 */
#include "gui/model/memory_report.h"

#include "foundation/placeholders.h"
#include "foundation/stack_trace.h"

#include <vector>

namespace tarkel::gui {
namespace {

double mib(std::uint64_t bytes) { return static_cast<double>(bytes) / 1048576.0; }
double mib(std::int64_t bytes) { return static_cast<double>(bytes) / 1048576.0; }

}  // namespace

std::string memory_snapshot_line(const MemorySnapshot& snapshot) {
    using foundation::Placeholder;
    // Formatted on its own first because the rss slot must also take the text "n/a"; the 0
    // standing in for a missing figure is never shown.
    const std::vector<Placeholder> rss{{"mib", mib(snapshot.rss_bytes.value_or(0))}};
    const std::vector<Placeholder> values{
        {"rss", snapshot.rss_bytes ? foundation::fill_placeholders("{mib:.1f}M", rss) : std::string("n/a")},
        {"files", snapshot.files},
        {"audio", mib(snapshot.audio_bytes)},
        {"entries", snapshot.proc_cache},
        {"cache", mib(snapshot.cache_bytes)},
        {"partial", mib(snapshot.partial_bytes)},
    };
    return foundation::fill_placeholders(
        "[mem] rss={rss} files={files} audio={audio:.1f}M proc_cache={entries} cache_bytes={cache:.1f}M "
        "partial={partial:.1f}M\n",
        values);
}

std::string memory_snapshot_failure_line(const std::exception_ptr& error) {
    std::string description;
    try {
        // Rethrowing gives access to the exception's type; a null error is undefined behaviour
        // here.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        description = foundation::describe_error(e);
    } catch (...) {
        // Anything not derived from std::exception has no what() to quote, so nothing follows the
        // colon.
        description = foundation::exception_type_name(error) + ": ";
    }
    return "[mem] snapshot failed: " + description + "\n";
}

}  // namespace tarkel::gui
