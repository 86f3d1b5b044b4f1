#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The token stream of the strict .dod reader. The whole text is scanned at construction, before
// any parsing, so a stray character or a foreign preprocessor line is refused wherever it stands.
// The reader then takes tokens strictly forward and reports every error of its own through fail(),
// so each message has one form: "WHERE:LINE: reason".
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
    std::string_view text;  // exactly as written (a string keeps its quotes and escapes); "" at the end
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
    /// Scans all of `text` (valid UTF-8), which must outlive the stream: the tokens are views of
    /// it. `where` heads every message. Throws DodError for the first lexical error.
    Tokens(std::string_view text, std::string where);

    /// Throws DodError "WHERE:LINE: msg". Without a line: the current token's, or the last token's at
    /// the end, or 1 when there are no tokens.
    [[noreturn]] void fail(const std::string& msg, std::optional<std::int64_t> line = std::nullopt) const;

    /// The current token, or the end token.
    [[nodiscard]] const Token& peek() const noexcept { return current_; }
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

    [[nodiscard]] const std::string& where() const noexcept { return where_; }

private:
    struct Scanned {
        std::size_t length;             // bytes, at least one
        std::optional<TokenKind> kind;  // none for white space, a comment or the include line
    };
    /// What stands at `pos`, on line `line`; throws DodError for a character that starts nothing.
    [[nodiscard]] Scanned scan(std::size_t pos, std::int64_t line) const;
    /// Makes the next token after the scan position the current one (or the end token).
    void advance();

    // The tokens are cut from the text as they are taken, one ahead of the reader: a stream holds
    // none of them, so reading a file costs little beyond the file itself.
    std::string where_;
    std::string_view text_;
    std::size_t pos_ = 0;         // where the scan goes on
    std::int64_t line_ = 1;       // the line at pos_
    std::int64_t last_line_ = 1;  // the last token's (1 when there is none): the end token's
    Token current_;
};

}  // namespace tarkel::calibration
