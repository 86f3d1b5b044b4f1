/*
 * Turns values into JSON text by two routes. The one-line forms walk a Value recursively and
 * append to a string, while the indented form goes through JsonWriter, which a caller can also
 * drive call by call. JsonWriter holds the text so far, a stack of open containers and a flag for
 * a key still waiting for its value, and throws InternalError when a call does not fit that state.
 * Both routes share the escaping of strings and the spelling of real numbers, and both throw on an
 * opaque value.
 */
#include "foundation/json_writer.h"

#include "foundation/error.h"
#include "foundation/json_value.h"
#include "foundation/text.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace tarkel::foundation {
namespace {

void append_u_escape(std::string& out, unsigned unit) {
    std::array<char, 16> buf{};
    std::snprintf(buf.data(), buf.size(), "\\u%04x", unit);
    out += buf.data();
}

// Non-finite numbers are written as bare words, which strict JSON does not have, so a reader must
// accept them as parse_json does NaN and Infinity.
std::string real_literal(double number) {
    if (std::isnan(number)) return "NaN";
    if (std::isinf(number)) return number > 0 ? "Infinity" : "-Infinity";
    return repr_real(number);
}

// The two one-line layouts differ only in what follows an item's comma and a key's colon.
struct LineLayout {
    std::string_view item_separator;
    std::string_view key_separator;
    // Holds for nested records too, since the same layout is handed down the recursion.
    bool sort_keys;
};

// Recurses once per nesting level, so stack use grows with the depth of the value. When it throws,
// out keeps the part already written.
void append_line(std::string& out, const Value& value, const LineLayout& layout) {
    switch (value.kind()) {
        case Value::Kind::null:
            out += "null";
            return;
        case Value::Kind::boolean:
            out += value.as_bool() ? "true" : "false";
            return;
        case Value::Kind::integer:
            out += std::to_string(value.as_int());
            return;
        case Value::Kind::real:
            out += real_literal(value.as_real());
            return;
        case Value::Kind::text:
            out += json_string(value.as_text());
            return;
        case Value::Kind::array: {
            out += '[';
            bool first = true;
            for (const Value& item : value.as_array()) {
                if (!first) out += layout.item_separator;
                first = false;
                append_line(out, item, layout);
            }
            out += ']';
            return;
        }
        case Value::Kind::object: {
            // Sorting pointers leaves the record itself in its own order and copies no members.
            // Keys compare as std::string does, so "B" comes before "a".
            std::vector<const Object::Member*> members;
            for (const Object::Member& member : value.as_object()) members.push_back(&member);
            if (layout.sort_keys)
                std::stable_sort(members.begin(), members.end(),
                                 [](const Object::Member* a, const Object::Member* b) { return a->first < b->first; });
            out += '{';
            bool first = true;
            for (const Object::Member* member : members) {
                if (!first) out += layout.item_separator;
                first = false;
                out += json_string(member->first);
                out += layout.key_separator;
                append_line(out, member->second, layout);
            }
            out += '}';
            return;
        }
        case Value::Kind::opaque:
            break;
    }
    throw InternalError("an opaque value has no JSON form");
}

}  // namespace

// The result includes the quotes and is pure ASCII whatever the input, because anything outside
// 0x20 to 0x7e is escaped.
std::string json_string(std::string_view utf8) {
    std::string out = "\"";
    const auto* data = reinterpret_cast<const uint8_t*>(utf8.data());
    auto length = static_cast<int64_t>(utf8.size());
    int64_t i = 0;
    while (i < length) {
        UChar32 cp = 0;
        U8_NEXT(data, i, length, cp);  // a bad sequence reads as negative, its maximal subpart consumed
        // Each continue goes on with the while loop, skipping the general escaping below; U8_NEXT
        // has already moved i forward.
        switch (cp) {
            case '"':
                out += "\\\"";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\t':
                out += "\\t";
                continue;
            case '\b':
                out += "\\b";
                continue;
            case '\f':
                out += "\\f";
                continue;
            default:
                break;
        }
        // Malformed input does not fail: each bad subpart becomes one U+FFFD escape. This test
        // must precede the range test, which a negative cp would also pass.
        if (cp < 0) {
            append_u_escape(out, 0xfffd);
        } else if (cp < 0x20 || cp >= 0x7f) {
            if (cp >= 0x10000) {
                UChar32 v = cp - 0x10000;
                append_u_escape(out, static_cast<unsigned>(0xd800 + (v >> 10)));
                append_u_escape(out, static_cast<unsigned>(0xdc00 + (v & 0x3ff)));
            } else {
                append_u_escape(out, static_cast<unsigned>(cp));
            }
        } else {
            out += static_cast<char>(cp);
        }
    }
    out += '"';
    return out;
}

void JsonWriter::newline_indent(std::size_t depth) {
    out_ += '\n';
    out_.append(depth * 2, ' ');
}

// Runs ahead of every value and opening bracket to place the separator and check that a value may
// stand here.
void JsonWriter::before_value() {
    if (stack_.empty()) {
        // With no container open, any text already present is a finished top-level value.
        if (!out_.empty()) throw InternalError("JSON document already has a top-level value");
        return;
    }
    Level& level = stack_.back();
    if (level.is_object) {
        // key() has already written the comma, indent and colon, so a member's value only uses up
        // the pending key.
        if (!key_pending_) throw InternalError("JSON object member written without a key");
        key_pending_ = false;
        return;
    }
    // The count also rises for the first item, which is how end_container() later tells an empty
    // container from a filled one.
    if (level.count++ > 0) out_ += ',';
    newline_indent(stack_.size());
}

void JsonWriter::key(std::string_view name) {
    if (stack_.empty() || !stack_.back().is_object || key_pending_)
        throw InternalError("JSON key outside an object or twice in a row");
    Level& level = stack_.back();
    if (level.count++ > 0) out_ += ',';
    newline_indent(stack_.size());
    out_ += json_string(name);
    out_ += ": ";
    key_pending_ = true;
}

void JsonWriter::begin_object() {
    // Must come before the push, so that the comma and indent are those of the enclosing
    // container.
    before_value();
    out_ += '{';
    stack_.push_back({true});
}

void JsonWriter::begin_array() {
    before_value();
    out_ += '[';
    stack_.push_back({false});
}

// A pending key blocks closing, as its member would be left without a value.
void JsonWriter::end_container(bool is_object) {
    if (stack_.empty() || stack_.back().is_object != is_object || key_pending_)
        throw InternalError("JSON container closed out of order");
    // Read before the pop, which discards the level. The indent follows the pop, so the bracket
    // lines up with the container's own start; an empty container stays on one line as [] or {}.
    bool had_items = stack_.back().count > 0;
    stack_.pop_back();
    if (had_items) newline_indent(stack_.size());
    out_ += is_object ? '}' : ']';
}

void JsonWriter::end_object() { end_container(true); }
void JsonWriter::end_array() { end_container(false); }

void JsonWriter::value(std::nullptr_t) {
    before_value();
    out_ += "null";
}

void JsonWriter::value(bool flag) {
    before_value();
    out_ += flag ? "true" : "false";
}

void JsonWriter::value(std::int64_t number) {
    before_value();
    out_ += std::to_string(number);
}

void JsonWriter::value(std::uint64_t number) {
    before_value();
    out_ += std::to_string(number);
}

void JsonWriter::value(double number) {
    before_value();
    out_ += real_literal(number);
}

void JsonWriter::value(std::string_view text) {
    before_value();
    out_ += json_string(text);
}

// Returns a copy with a final newline and leaves the writer unchanged, so a further top-level
// value still throws.
std::string JsonWriter::finish() {
    if (!stack_.empty() || out_.empty()) throw InternalError("JSON document is not complete");
    return out_ + "\n";
}

// Writes at the writer's current position, so inside an object key() must come first. An opaque
// value met within a list or record throws with that container still open in the writer.
void write_value(JsonWriter& json, const Value& value) {
    switch (value.kind()) {
        case Value::Kind::null:
            json.value(nullptr);
            return;
        case Value::Kind::boolean:
            json.value(value.as_bool());
            return;
        case Value::Kind::integer:
            json.value(value.as_int());
            return;
        case Value::Kind::real:
            json.value(value.as_real());
            return;
        case Value::Kind::text:
            json.value(value.as_text());
            return;
        case Value::Kind::array:
            json.begin_array();
            for (const Value& item : value.as_array()) write_value(json, item);
            json.end_array();
            return;
        case Value::Kind::object:
            json.begin_object();
            for (const auto& [name, member] : value.as_object()) {
                json.key(name);
                write_value(json, member);
            }
            json.end_object();
            return;
        case Value::Kind::opaque:
            break;
    }
    throw InternalError("an opaque value has no JSON form");
}

// With sort_keys, a record of b = 1 and a = [2, 3] gives {"a": [2, 3], "b": 1}; without it b stays
// first. No newline is added.
std::string json_line(const Value& value, bool sort_keys) {
    std::string out;
    append_line(out, value, LineLayout{", ", ": ", sort_keys});
    return out;
}

std::string json_compact(const Value& value) {
    std::string out;
    append_line(out, value, LineLayout{",", ":", false});
    return out;
}

// Members keep their record order here, and the text ends in the newline finish() adds.
std::string json_document(const Value& value) {
    JsonWriter json;
    write_value(json, value);
    return json.finish();
}

}  // namespace tarkel::foundation
