#include "foundation/json_value.h"
#include "foundation/json_too_deep.h"

#include "foundation/text.h"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>

namespace tarkel::foundation {

// ---- Object ----

namespace {

/// Records up to this many members have no index: comparing a few keys beats hashing one.
constexpr std::size_t INDEXED_PAST = 16;

using Members = std::vector<Object::Member>;

// A slot of the index holds a member's position plus one in its low half (zero: a free slot) and
// the high half of the key's hash in its high half, so that a probe past another key's slot reads
// the table alone, not that member's key elsewhere in memory: in a record of 10^6 keys each such
// read was a cache miss, and every new key's look-up ends past several. A record of more members
// than the low half counts is not indexed past them (scanned instead).
constexpr std::size_t POSITION_BITS = 32;
constexpr std::size_t POSITION_MASK = (std::size_t{1} << POSITION_BITS) - 1;

std::size_t hash_of(std::string_view key) { return std::hash<std::string_view>{}(key); }

std::size_t fingerprint_of(std::size_t hash) { return hash >> POSITION_BITS; }

/// Puts the member at `position`, whose key hashes to `hash`, into a table with room for it.
void add_to_index(std::vector<std::size_t>& index, std::size_t position, std::size_t hash) {
    std::size_t slot = hash & (index.size() - 1);  // the size is a power of two
    while (index[slot] != 0) slot = (slot + 1) & (index.size() - 1);
    index[slot] = (fingerprint_of(hash) << POSITION_BITS) | (position + 1);
}

/// Builds the table afresh for the members as they stand, at most half full, or none for a
/// small record or one too large to index.
void rebuild_index(const Members& members, std::vector<std::size_t>& index) {
    index.clear();
    if (members.size() <= INDEXED_PAST || members.size() >= POSITION_MASK) return;
    std::size_t slots = 1;
    while (slots < 2 * members.size()) slots *= 2;
    index.assign(slots, 0);
    for (std::size_t position = 0; position < members.size(); ++position)
        add_to_index(index, position, hash_of(members[position].first));
}

/// The position of the key's member, or members.size() when absent; `hash` is the key's.
std::size_t position_of(const Members& members, const std::vector<std::size_t>& index, std::string_view key,
                        std::size_t hash) {
    if (index.empty()) {
        for (std::size_t position = 0; position < members.size(); ++position)
            if (members[position].first == key) return position;
        return members.size();
    }
    const std::size_t fingerprint = fingerprint_of(hash);
    for (std::size_t slot = hash & (index.size() - 1); index[slot] != 0; slot = (slot + 1) & (index.size() - 1)) {
        const std::size_t entry = index[slot];
        if (entry >> POSITION_BITS == fingerprint && members[(entry & POSITION_MASK) - 1].first == key)
            return (entry & POSITION_MASK) - 1;
    }
    return members.size();
}

std::size_t position_of(const Members& members, const std::vector<std::size_t>& index, std::string_view key) {
    return position_of(members, index, key, index.empty() ? 0 : hash_of(key));
}

}  // namespace

const Value* Object::find(std::string_view key) const {
    const std::size_t position = position_of(members_, index_, key);
    return position < members_.size() ? &members_[position].second : nullptr;
}

Value* Object::find(std::string_view key) {
    const std::size_t position = position_of(members_, index_, key);
    return position < members_.size() ? &members_[position].second : nullptr;
}

void Object::set(std::string key, Value value) {
    const std::size_t hash = members_.size() >= INDEXED_PAST ? hash_of(key) : 0;
    if (const std::size_t position = position_of(members_, index_, key, hash); position < members_.size()) {
        members_[position].second = std::move(value);
        return;
    }
    members_.emplace_back(std::move(key), std::move(value));
    if (members_.size() <= INDEXED_PAST) return;
    if (2 * members_.size() > index_.size())
        rebuild_index(members_, index_);  // doubles the table, so each member is rehashed O(1) times
    else
        add_to_index(index_, members_.size() - 1, hash);
}

bool Object::erase(std::string_view key) {
    const std::size_t position = position_of(members_, index_, key);
    if (position == members_.size()) return false;
    members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(position));
    if (!index_.empty()) rebuild_index(members_, index_);  // the members after it moved down
    return true;
}

bool operator==(const Object& a, const Object& b) { return a.members_ == b.members_; }

// ---- Value ----

Value::~Value() {
    if (holds_containers()) dismantle();
}

Value& Value::operator=(const Value& other) {
    if (this != &other) *this = Value(other);
    return *this;
}

Value& Value::operator=(Value&& other) noexcept {
    if (this != &other) {
        Value replaced(std::move(*this));  // taken apart when it goes, below
        data_ = std::move(other.data_);
    }
    return *this;
}

bool Value::holds_containers() const {
    const auto nested = [](const Value& v) { return v.is_array() || v.is_object(); };
    if (const auto* items = std::get_if<Array>(&data_)) return std::any_of(items->begin(), items->end(), nested);
    if (const auto* record = std::get_if<Object>(&data_))
        return std::any_of(record->members_.begin(), record->members_.end(),
                           [&](const Object::Member& m) { return nested(m.second); });
    return false;
}

void Value::dismantle() noexcept {
    // The nested containers move to a list of their own before their parent goes, so each one is
    // destroyed holding no container.
    std::vector<Value> pending;
    const auto take_children = [&pending](Value& value) {
        const auto keep = [&pending](Value& child) {
            if (child.is_array() || child.is_object()) pending.push_back(std::move(child));
        };
        if (auto* items = std::get_if<Array>(&value.data_)) {
            for (Value& item : *items) keep(item);
            items->clear();
        } else if (auto* record = std::get_if<Object>(&value.data_)) {
            for (Object::Member& member : record->members_) keep(member.second);
            record->members_.clear();
            record->index_.clear();
        }
    };
    take_children(*this);
    while (!pending.empty()) {
        Value next = std::move(pending.back());
        pending.pop_back();
        take_children(next);
    }
}

namespace {

[[noreturn]] void wrong_kind(const Value& value, std::string_view wanted) {
    throw InternalError("value is " + std::string(value.kind_name()) + ", not " + std::string(wanted));
}

}  // namespace

bool Value::as_bool() const {
    if (!is_bool()) wrong_kind(*this, "a boolean");
    return std::get<bool>(data_);
}

std::int64_t Value::as_int() const {
    if (!is_int()) wrong_kind(*this, "an integer");
    return std::get<std::int64_t>(data_);
}

double Value::as_real() const {
    if (is_int()) return static_cast<double>(std::get<std::int64_t>(data_));
    if (!is_real()) wrong_kind(*this, "a number");
    return std::get<double>(data_);
}

const std::string& Value::as_text() const {
    if (!is_text()) wrong_kind(*this, "a text");
    return std::get<std::string>(data_);
}

const Value::Array& Value::as_array() const {
    if (!is_array()) wrong_kind(*this, "a list");
    return std::get<Array>(data_);
}

Value::Array& Value::as_array() {
    if (!is_array()) wrong_kind(*this, "a list");
    return std::get<Array>(data_);
}

const Object& Value::as_object() const {
    if (!is_object()) wrong_kind(*this, "an object");
    return std::get<Object>(data_);
}

Object& Value::as_object() {
    if (!is_object()) wrong_kind(*this, "an object");
    return std::get<Object>(data_);
}

const std::shared_ptr<const Opaque>& Value::as_opaque() const {
    if (!is_opaque()) wrong_kind(*this, "an opaque object");
    return std::get<std::shared_ptr<const Opaque>>(data_);
}

const Value* Value::get(std::string_view key) const {
    return is_object() ? std::get<Object>(data_).find(key) : nullptr;
}

bool Value::truthy() const {
    switch (kind()) {
        case Kind::null:
            return false;
        case Kind::boolean:
            return std::get<bool>(data_);
        case Kind::integer:
            return std::get<std::int64_t>(data_) != 0;
        case Kind::real:
            return std::get<double>(data_) != 0.0;  // NaN != 0: true
        case Kind::text:
            return !std::get<std::string>(data_).empty();
        case Kind::array:
            return !std::get<Array>(data_).empty();
        case Kind::object:
            return !std::get<Object>(data_).empty();
        case Kind::opaque:
            return true;
    }
    return true;
}

std::string Value::literal() const {
    switch (kind()) {
        case Kind::null:
            return literal_none();
        case Kind::boolean:
            return literal_bool(std::get<bool>(data_));
        case Kind::integer:
            return literal_int(std::get<std::int64_t>(data_));
        case Kind::real:
            return repr_real(std::get<double>(data_));
        case Kind::text:
            return quoted(std::get<std::string>(data_));
        case Kind::array: {
            std::vector<std::string> items;
            for (const auto& item : std::get<Array>(data_)) items.push_back(item.literal());
            return literal_list(items);
        }
        case Kind::object: {
            std::vector<std::pair<std::string, std::string>> pairs;
            for (const auto& [key, value] : std::get<Object>(data_)) pairs.emplace_back(quoted(key), value.literal());
            return literal_record(pairs);
        }
        case Kind::opaque:
            return "<object>";
    }
    return {};
}

std::string Value::plain_text() const { return is_text() ? as_text() : literal(); }

std::string_view Value::kind_name() const {
    switch (kind()) {
        case Kind::null:
            return "null";
        case Kind::boolean:
            return "a boolean";
        case Kind::integer:
        case Kind::real:
            return "a number";
        case Kind::text:
            return "a text";
        case Kind::array:
            return "a list";
        case Kind::object:
            return "an object";
        case Kind::opaque:
            return "an opaque object";
    }
    return "a value";
}

bool operator==(const Value& a, const Value& b) { return a.data_ == b.data_; }

// ---- parsing ----

namespace {

constexpr unsigned PARSE_FLAGS = rapidjson::kParseIterativeFlag | rapidjson::kParseNanAndInfFlag;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

/// Where the first significant digit of a decimal number's digits stands, as a power of ten
/// (12.5 gives 2, 0.05 gives -1); none when every digit is zero. Saturates far beyond what a
/// double reaches, so an exponent of any length is safe.
std::optional<std::int64_t> decimal_magnitude(std::string_view digits_and_exponent) {
    std::string_view mantissa = digits_and_exponent;
    std::int64_t exponent = 0;
    if (const auto e = mantissa.find_first_of("eE"); e != std::string_view::npos) {
        std::string_view text = mantissa.substr(e + 1);
        mantissa = mantissa.substr(0, e);
        const bool negative = !text.empty() && text.front() == '-';
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
        for (char c : text) exponent = std::min<std::int64_t>(exponent * 10 + (c - '0'), 1'000'000'000);
        if (negative) exponent = -exponent;
    }
    std::int64_t place = 0;  // the power of ten of the digit before the point, plus one
    for (char c : mantissa) {
        if (c == '.') break;
        if (is_digit(c)) ++place;
    }
    for (char c : mantissa) {
        if (c == '.') continue;
        if (c != '0') return place + exponent;
        --place;
    }
    return std::nullopt;
}

/// The value of one number token: an integer when it has no fraction or exponent and fits in 64
/// signed bits, else the nearest double (infinite past the largest, zero below the smallest, as
/// a reader of decimal text rounds). NaN and Infinity as the reader accepts them.
Value number_value(std::string_view token) {
    const bool negative = token.starts_with('-');
    if (token.find('N') != std::string_view::npos) return Value(std::numeric_limits<double>::quiet_NaN());
    if (token.find('I') != std::string_view::npos)
        return Value(negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity());
    const char* first = token.data();
    const char* last = token.data() + token.size();
    if (token.find_first_of(".eE") == std::string_view::npos) {
        std::int64_t integer = 0;
        if (std::from_chars(first, last, integer).ec == std::errc()) return Value(integer);
    }
    double real = 0.0;
    const auto [end, error] = std::from_chars(first, last, real);
    if (error == std::errc::result_out_of_range) {
        const auto magnitude = decimal_magnitude(token.substr(negative ? 1 : 0));
        real = magnitude && *magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
        if (negative) real = -real;
    } else if (error != std::errc() || end != last) {
        throw InternalError("a scanned JSON number did not convert: " + std::string(token));
    }
    return Value(real);
}

// Builds Values from the reader's events. Containers under construction sit on a stack; a
// record's pending key waits beside it until its value arrives.
class Builder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Builder> {
public:
    bool Null() { return put(Value()); }
    bool Bool(bool b) { return put(Value(b)); }
    /// A number token, as the reader's number step below scanned it.
    bool Number(std::string_view token) { return put(number_value(token)); }
    bool String(const char* text, rapidjson::SizeType length, bool) { return put(Value(std::string(text, length))); }
    bool Key(const char* text, rapidjson::SizeType length, bool) {
        stack_.back().key = std::string(text, length);
        return true;
    }
    bool StartObject() { return open(Value(Object())); }
    bool EndObject(rapidjson::SizeType) { return close(); }
    bool StartArray() { return open(Value(Value::Array())); }
    bool EndArray(rapidjson::SizeType) { return close(); }

    Value take() { return std::move(root_); }
    /// Whether the parse stopped at a container nested past MAX_JSON_DEPTH.
    bool too_deep() const { return too_deep_; }

private:
    struct Open {
        Value container;
        std::string key;
    };

    bool put(Value value) {
        if (stack_.empty()) {
            root_ = std::move(value);
        } else if (auto& top = stack_.back(); top.container.is_array()) {
            top.container.as_array().push_back(std::move(value));
        } else {
            top.container.as_object().set(std::move(top.key), std::move(value));
        }
        return true;
    }

    bool open(Value container) {
        if (stack_.size() >= MAX_JSON_DEPTH) {
            too_deep_ = true;
            return false;  // stops the reader here
        }
        stack_.push_back({std::move(container), {}});
        return true;
    }

    bool close() {
        Value done = std::move(stack_.back().container);
        stack_.pop_back();
        return put(std::move(done));
    }

    std::vector<Open> stack_;
    Value root_;
    bool too_deep_ = false;
};

std::string position_text(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    std::size_t line = 1, column = 1, chars = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) == 0x80) continue;  // continuation byte: same character
        ++chars;
        if (byte == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return ": line " + std::to_string(line) + " column " + std::to_string(column) + " (char " + std::to_string(chars) +
           ")";
}

}  // namespace
}  // namespace tarkel::foundation

// RapidJSON's own number step misreads some texts (0.000...0e310 as -1.7e153, 0e111 as -1e-16,
// 2.2250738585072011e-308 as the double below its nearest) and refuses others that are plain
// numbers (0.0e400, from an undefined bit count of zero inside), whatever its flags. So for the
// one reader parse_json uses, that step is this one: the token is scanned by JSON's grammar, with
// NaN, Inf and Infinity as the reader took them, and converted from its text with from_chars.
// The reader's own structure, strings, errors and offsets stay as they are.
template <>
template <>
void rapidjson::Reader::ParseNumber<tarkel::foundation::PARSE_FLAGS>(MemoryStream& is,
                                                                     tarkel::foundation::Builder& handler) {
    using tarkel::foundation::is_digit;
    const std::size_t start = is.Tell();
    std::string token;
    const auto take = [&] { token.push_back(is.Take()); };
    const auto take_digits = [&] {
        while (is_digit(is.Peek())) take();
    };
    if (is.Peek() == '-') take();
    const auto take_word = [&](std::string_view word) {
        for (char c : word) {
            if (is.Peek() != c) return false;
            take();
        }
        return true;
    };
    if (is.Peek() == 'N' || is.Peek() == 'I') {
        const bool known =
            is.Peek() == 'N' ? take_word("NaN") : take_word("Inf") && (is.Peek() != 'i' || take_word("inity"));
        if (!known) RAPIDJSON_PARSE_ERROR(kParseErrorValueInvalid, is.Tell());
    } else {
        if (is.Peek() == '0') {
            take();
        } else if (is_digit(is.Peek())) {
            take_digits();
        } else {
            RAPIDJSON_PARSE_ERROR(kParseErrorValueInvalid, is.Tell());
        }
        if (is.Peek() == '.') {
            take();
            if (!is_digit(is.Peek())) RAPIDJSON_PARSE_ERROR(kParseErrorNumberMissFraction, is.Tell());
            take_digits();
        }
        if (is.Peek() == 'e' || is.Peek() == 'E') {
            take();
            if (is.Peek() == '+' || is.Peek() == '-') take();
            if (!is_digit(is.Peek())) RAPIDJSON_PARSE_ERROR(kParseErrorNumberMissExponent, is.Tell());
            take_digits();
        }
    }
    if (!handler.Number(token)) RAPIDJSON_PARSE_ERROR(kParseErrorTermination, start);
}

namespace tarkel::foundation {

Value parse_json(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        throw JsonSyntaxError("Unexpected UTF-8 byte-order mark" + position_text(text, 0));
    Builder builder;
    rapidjson::Reader reader;
    rapidjson::MemoryStream stream(text.data(), text.size());
    rapidjson::ParseResult result = reader.Parse<PARSE_FLAGS>(stream, builder);
    if (result.IsError()) {
        if (builder.too_deep())
            throw JsonTooDeep("JSON nested deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels" +
                              position_text(text, result.Offset()));
        std::string message = rapidjson::GetParseError_En(result.Code());
        if (!message.empty() && message.back() == '.') message.pop_back();
        throw JsonSyntaxError(message + position_text(text, result.Offset()));
    }
    return builder.take();
}

}  // namespace tarkel::foundation
