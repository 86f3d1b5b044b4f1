#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The token stream of the strict .dod reader. The whole text is cut into tokens at construction,
// before any parsing, so a stray character or a foreign preprocessor line is refused wherever it
// stands. The reader then takes tokens strictly forward and reports every error of its own through
// fail(), so each message has one form: "WHERE:LINE: reason".
//
//     Tokens tk(text, "cal.dod");
//     tk.expect("const");
//     std::string type = tk.ident();
//
// Only the C subset the writer produces is read: no other preprocessor directive, no character or
// octal literal, no plus sign, a minus sign only before a float. White space, digits and word
// characters are those of Unicode text.
namespace tarkel::calibration {

enum class TokenKind { String, Number, Ident, Punct, Eof };

struct Token {
    TokenKind kind = TokenKind::Eof;
    std::string text;       // exactly as written (a string keeps its quotes and escapes); "" at the end
    std::int64_t line = 1;  // 1 + the line feeds before the token's first character
};

/// A non-negative integer of any size, exactly.
struct ExactInt {
    std::string decimal;                 // ASCII decimal digits without leading zeros ("0" for zero)
    std::optional<std::uint64_t> value;  // when it fits 64 bits
    [[nodiscard]] bool equals(std::uint64_t v) const { return value && *value == v; }
};

class Tokens {
public:
    /// Tokenizes `text` (valid UTF-8); `where` heads every message. Throws DodError.
    Tokens(std::string_view text, std::string where);

    /// Throws DodError "WHERE:LINE: msg". Without a line: the current token's, or the last token's at
    /// the end, or 1 when there are no tokens.
    [[noreturn]] void fail(const std::string& msg, std::optional<std::int64_t> line = std::nullopt) const;

    /// The token k places after the current one, or the end token.
    [[nodiscard]] const Token& peek(std::size_t k = 0) const;
    /// Takes the current token; "unexpected end of file" at the end.
    Token next();
    /// Takes the current token, which must read `text`.
    Token expect(std::string_view text);
    /// Takes the current token when it reads `text`.
    bool accept(std::string_view text);
    /// Takes a name.
    std::string ident();
    /// Takes a non-negative integer literal (decimal, or hexadecimal with 0x; optional u suffix).
    ExactInt integer();
    /// Takes an optional minus sign and a number; integers become the nearest double, float literals
    /// their exact float32 value.
    double float_();
    /// Takes one string literal or several adjacent ones and returns the decoded text.
    std::string string();

    [[nodiscard]] const std::vector<Token>& tokens() const noexcept { return toks_; }
    [[nodiscard]] const std::string& where() const noexcept { return where_; }

private:
    std::string where_;
    std::vector<Token> toks_;
    std::size_t i_ = 0;
    Token eof_;
};

}  // namespace tarkel::calibration
