#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The one writer of the JSON documents the programs print and store (reports, dumps, sidecars).
// Its layout is fixed so that documents compare byte for byte between runs and tools: two blanks
// of indent per level, one member or item per line, ": " after a key, "," ending a line, empty
// containers as [] and {}, reals in their shortest round-trip form, NaN/Infinity/-Infinity as
// bare words, every non-ASCII character as a lower-case \u escape (a surrogate pair beyond
// U+FFFF). Usage:
//
//     JsonWriter json;
//     json.begin_object();
//     json.key("schema"); json.value(1);
//     json.key("outputs"); json.begin_array(); json.value("left"); json.end_array();
//     json.end_object();
//     std::string text = json.finish();  // ends with a line break
namespace tarkel::foundation {

class Value;

class JsonWriter {
public:
    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    /// The next member's key; only inside an object, once before each value.
    void key(std::string_view name);

    void value(std::nullptr_t);
    void value(bool flag);
    void value(int number) { value(static_cast<std::int64_t>(number)); }
    void value(std::int64_t number);
    void value(std::uint64_t number);
    void value(double number);
    void value(std::string_view text);
    void value(const char* text) { value(std::string_view(text)); }
    void value(const std::string& text) { value(std::string_view(text)); }

    /// The document followed by a line break. Throws InternalError when a container is still open.
    [[nodiscard]] std::string finish();

private:
    struct Level {
        bool is_object;
        std::size_t count = 0;
    };
    void before_value();
    void end_container(bool is_object);
    void newline_indent(std::size_t depth);

    std::string out_;
    std::vector<Level> stack_;
    bool key_pending_ = false;
};

/// Writes `value` as the writer's next value: records with their members in order, lists, texts,
/// numbers (an integer as an integer, a real in its shortest form), booleans and null. Throws
/// InternalError for an opaque member, which is no JSON data.
void write_value(JsonWriter& json, const Value& value);

/// The document `value` in the writer's layout, ending with a line break. Throws as write_value.
[[nodiscard]] std::string json_document(const Value& value);

/// `value` on one line in the compact form of data files that embed JSON in a field: ", " between
/// items and members, ": " after a key, no line break; texts, numbers and the escapes as above.
/// With `sort_keys` every record's members are written in ascending key order (by code point),
/// at every level. Throws as write_value.
[[nodiscard]] std::string json_line(const Value& value, bool sort_keys = false);

/// `value` on one line with no blank between tokens ("," and ":"), members in their order; texts,
/// numbers and the escapes as above. Throws as write_value.
[[nodiscard]] std::string json_compact(const Value& value);

/// A text as a JSON string literal with the escapes described above. Each ill-formed UTF-8
/// sequence (its maximal subpart) becomes one \ufffd.
[[nodiscard]] std::string json_string(std::string_view utf8);

}  // namespace tarkel::foundation
