/*
 * Turns exceptions into short text for a user. error_text() picks the wording by the exception's
 * dynamic type, and error_line() folds that wording into one line. without_path() works on a
 * finished message, taking out a file name that the caller shows elsewhere.
 */
#include "foundation/error_text.h"

#include "foundation/file_io.h"
#include "foundation/process_memory.h"
#include "foundation/text.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <new>
#include <optional>

namespace tarkel::foundation {

std::string error_text(const std::exception& error) {
    // The allocator's own name for it says nothing a user can act on.
    if (dynamic_cast<const std::bad_alloc*>(&error)) {
        const std::optional<std::uint64_t> free = free_memory_bytes();
        return free ? "not enough memory: " + size_text(static_cast<double>(*free), SizeRounding::down) + " is free"
                    : "not enough memory";
    }
    const auto* file = dynamic_cast<const std::filesystem::filesystem_error*>(&error);
    if (!file || file->path1().empty()) return error.what();
    // Built from the first path and the system's reason alone, leaving out the library's own
    // prefix and any second path.
    return file->path1().string() + ": " + file->code().message();
}

std::string error_line(const std::exception& error) {
    const std::string text = error_text(error);
    std::string line;
    for (std::string_view rest = text; !rest.empty();) {
        const std::size_t end = rest.find_first_of("\r\n");
        // Blank pieces are skipped, so "a\r\nb", which splits into "a", "" and "b", becomes "a b"
        // with a single space.
        if (const std::string_view part = strip(rest.substr(0, end)); !part.empty()) {
            if (!line.empty()) line += ' ';
            line += part;
        }
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return line;
}

std::string without_path(std::string_view message, const std::filesystem::path& path) {
    // The full path goes first, then its last component; the first form that matches returns, so
    // at most one mention is removed.
    for (const std::string& name : {path.string(), final_component(path)}) {
        if (name.empty()) continue;
        const std::string lead = name + ": ";
        if (message.starts_with(lead)) return std::string(message.substr(lead.size()));
        // "cal.dod:12: reason", where a reader of text names the line too
        if (message.starts_with(name + ":")) {
            const std::string_view rest = message.substr(name.size() + 1);
            const std::size_t digits = std::min(rest.find_first_not_of("0123456789"), rest.size());
            if (digits > 0 && rest.substr(digits).starts_with(": "))
                return "line " + std::string(rest.substr(0, digits)) + std::string(rest.substr(digits));
        }
        const std::string tail = ": " + name;
        if (message.ends_with(tail)) return std::string(message.substr(0, message.size() - tail.size()));
        // "couldn't read exports of x.vmp: read of ..."
        const std::string inner = " of " + name + ": ";
        // Cuts the name from the middle and keeps both sides: the example becomes "couldn't read
        // exports: read of ...".
        if (const std::size_t at = message.find(inner); at != std::string_view::npos)
            return std::string(message.substr(0, at)) + ": " + std::string(message.substr(at + inner.size()));
    }
    return std::string(message);
}

}  // namespace tarkel::foundation
