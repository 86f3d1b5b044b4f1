/*
 * Walks a pattern once from left to right, copying plain text and swapping placeholders for
 * formatted values. fill_placeholders and placeholders_of share token_at, which decides what
 * counts as a placeholder, and both test for doubled braces before calling it. Their loops must
 * keep the same escape rule, or the listed placeholders would differ from those that get filled.
 */
#include "foundation/placeholders.h"

#include "foundation/text.h"

#include <charconv>
#include <optional>

namespace tarkel::foundation {
namespace {

// The views point into the pattern passed to token_at, so a Token must not outlive that text.
struct Token {
    std::string_view name;
    std::string_view spec;   // after the colon; empty without one
    bool repr = false;       // "!r" after the name: a text in its quoted form
    std::size_t length = 0;  // braces included
};

// The placeholder starting at `pattern[at]` == '{', or none when the brace opens no placeholder.
std::optional<Token> token_at(std::string_view pattern, std::size_t at) {
    const std::size_t close = pattern.find('}', at + 1);
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view inside = pattern.substr(at + 1, close - at - 1);
    // A second '{' before the '}' rules out the first: in "{a {b}" the brace at 0 stays literal
    // and the scan goes on to find "{b}".
    if (inside.empty() || inside.find('{') != std::string_view::npos) return std::nullopt;
    Token token;
    token.length = close - at + 1;
    const std::size_t colon = inside.find(':');
    token.name = inside.substr(0, colon);
    if (colon != std::string_view::npos) token.spec = inside.substr(colon + 1);
    // Tested after the colon split, so "!r" counts only before the spec: "{x!r:.2f}" gives name
    // "x" and spec ".2f".
    if (token.name.ends_with("!r")) {
        token.name.remove_suffix(2);
        token.repr = true;
    }
    // Reached by "{:.2f}" and "{!r}", which name nothing.
    if (token.name.empty()) return std::nullopt;
    return token;
}

// The N of a ".Nf" spec, or none for any other spec.
std::optional<int> fixed_decimals(std::string_view spec) {
    if (spec.size() < 3 || spec.front() != '.' || spec.back() != 'f') return std::nullopt;
    int decimals = 0;
    const char* first = spec.data() + 1;
    const char* last = spec.data() + spec.size() - 1;
    auto [end, error] = std::from_chars(first, last, decimals);
    // The digits must fill the whole gap between '.' and 'f': ".2f" gives 2, while ".2xf" stops at
    // 'x' and gives none.
    if (error != std::errc() || end != last || decimals > 100) return std::nullopt;
    return decimals;
}

std::string formatted(const PlaceholderValue& value, std::string_view spec, bool repr) {
    if (const auto* text = std::get_if<std::string>(&value)) return repr ? quoted(*text) : *text;
    const std::optional<int> decimals = fixed_decimals(spec);
    if (const auto* integer = std::get_if<std::int64_t>(&value))
        return decimals ? format_fixed(static_cast<double>(*integer), *decimals) : std::to_string(*integer);
    // Only double is left here; another type in the variant needs its own branch above.
    const double real = std::get<double>(value);
    return decimals ? format_fixed(real, *decimals) : repr_real(real);
}

}  // namespace

std::string fill_placeholders(std::string_view pattern, std::span<const Placeholder> values) {
    std::string out;
    out.reserve(pattern.size());
    std::size_t at = 0;
    while (at < pattern.size()) {
        const char c = pattern[at];
        // "{{{x}}}" with x = 5 becomes "{5}": an escaped pair, the placeholder, then another pair.
        if ((c == '{' || c == '}') && at + 1 < pattern.size() && pattern[at + 1] == c) {
            out += c;
            at += 2;
            continue;
        }
        if (c == '{') {
            if (auto token = token_at(pattern, at)) {
                const Placeholder* match = nullptr;
                for (const auto& value : values)
                    if (value.name == token->name) {
                        // With duplicate names the first entry wins.
                        match = &value;
                        break;
                    }
                if (match) {
                    out += formatted(match->value, token->spec, token->repr);
                    at += token->length;
                    continue;
                }
            }
        }
        // For a brace that opens nothing or a name without a value, only this one character is
        // copied, and the scan resumes right behind it.
        out += c;
        ++at;
    }
    return out;
}

std::vector<std::string> placeholders_of(std::string_view pattern) {
    std::vector<std::string> found;
    std::size_t at = 0;
    while (at < pattern.size()) {
        const char c = pattern[at];
        if ((c == '{' || c == '}') && at + 1 < pattern.size() && pattern[at + 1] == c) {
            at += 2;
            continue;
        }
        if (c == '{') {
            if (auto token = token_at(pattern, at)) {
                // A placeholder that occurs twice is listed twice.
                found.emplace_back(pattern.substr(at, token->length));
                at += token->length;
                continue;
            }
        }
        ++at;
    }
    return found;
}

}  // namespace tarkel::foundation
