#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Short forms for one line of text: a text cut to a number of characters, so that a value read
// from a file never turns a diagnostic line or a menu entry into megabytes, and a count with its
// thousands grouped ("2,000,000 rows dropped"). Stateless; any thread.
namespace tarkel::foundation {

/// The first `most` code points of `utf8` followed by "…" when it has more; otherwise `utf8`
/// itself. Code points are counted by their UTF-8 lead bytes, so the text is never decoded and a
/// cut never splits a character of well-formed UTF-8.
[[nodiscard]] std::string cut_text(std::string_view utf8, std::size_t most);

/// `number` in decimal with a comma between groups of three digits: "0", "1,000", "-1,234".
[[nodiscard]] std::string group_thousands(std::int64_t number);

}  // namespace tarkel::foundation
