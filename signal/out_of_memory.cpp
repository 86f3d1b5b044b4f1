/*
 * Refuses samples that would not fit in memory, by setting only the bytes still to be taken
 * against what the process may take now.
 */
#include "signal/out_of_memory.h"

#include "foundation/process_memory.h"
#include "foundation/text.h"

#include <optional>

namespace tarkel::signal {

std::string samples_name(std::size_t frames, std::size_t channels) {
    return std::to_string(frames) + " frames \u00d7 " + std::to_string(channels) + " channels";
}

OutOfMemory memory_shortage(std::string_view what, std::uint64_t needed, std::uint64_t held, std::uint64_t free,
                            Need need) {
    using foundation::SizeRounding;
    const auto free_before = static_cast<double>(free) + static_cast<double>(held);
    // Need rounds up and free rounds down, so two close sizes do not read as if the samples would
    // fit.
    return OutOfMemory("not enough memory for " + std::string(what) + ": it needs " +
                       (need == Need::so_far ? "more than " : "") +
                       foundation::size_text(static_cast<double>(needed), SizeRounding::up) + " as samples, " +
                       foundation::size_text(free_before, SizeRounding::down) + " is free");
}

void require_memory(std::string_view what, std::uint64_t needed, std::uint64_t held, Need need) {
    // Also keeps the unsigned needed - held below from wrapping.
    if (needed <= held) return;
    const std::optional<std::uint64_t> free = foundation::free_memory_bytes();
    // An exact fit passes. With 10 needed, 6 held and 3 free, 4 > 3 throws, and the message gives
    // 9 as free.
    if (free && needed - held > *free) throw memory_shortage(what, needed, held, *free, need);
}

}  // namespace tarkel::signal
