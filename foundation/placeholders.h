#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Named placeholders in user-visible texts: "Loaded {basename}.", "Loading {basename}… {pct:.0f}%".
// A text is looked up in its translation first and filled afterwards, so translators move and keep
// the placeholders; numbers are written without the C locale, the same in every language.
namespace tarkel::foundation {

using PlaceholderValue = std::variant<std::string, std::int64_t, double>;

struct Placeholder {
    std::string name;
    PlaceholderValue value;
};

/// `pattern` with each "{name}" or "{name:spec}" replaced by the value of that name and "{{" / "}}"
/// by single braces. Specs: ".Nf" writes a number in fixed notation with N decimals (correctly
/// rounded); no spec writes an integer in decimal, a real in its shortest form (repr_real) and a
/// text unchanged; any other spec, or a spec on a text, is ignored. "{name!r}" writes a text in its
/// quoted form (foundation/text.h's quoted: "'Pellow'"), a number as without it. A placeholder with no value,
/// or an unmatched brace, stays as written. Values are never scanned again.
[[nodiscard]] std::string fill_placeholders(std::string_view pattern, std::span<const Placeholder> values);

/// Every placeholder of `pattern` as written, braces and spec included ("{pct:.0f}"), in order of
/// appearance, escapes left out: what a translation must keep.
[[nodiscard]] std::vector<std::string> placeholders_of(std::string_view pattern);

}  // namespace tarkel::foundation
