#include "foundation/json_value.h"

#include "foundation/json_too_deep.h"
#include "foundation/keyed_hash.h"
#include "foundation/text.h"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>

namespace tarkel::foundation {

// ---- Object ----

namespace {

/// Records up to this many members have no index: comparing a few keys beats hashing one.
constexpr std::size_t INDEXED_PAST = 16;

// A slot of the hashed index holds a member's position plus one in its low half (zero: a free
// slot) and the high half of the key's hash in its high half, which also gives the key's own slot:
// a probe past another key's slot reads the table alone, not that member's key elsewhere in memory
// (in a record of 10^6 keys each such read was a cache miss, and every new key's look-up ends past
// several), and the table doubles from its slots alone, without hashing or reading a key again.
constexpr std::size_t POSITION_BITS = 32;
constexpr std::uint64_t POSITION_MASK = (std::uint64_t{1} << POSITION_BITS) - 1;

// No key lies this many slots or more past its own slot, so a look-up reads at most this many.
// Under the keyed hash the farthest key of 10^6 at the table's fullest lies about 40 slots past
// its own; keys that share slots all the same (chosen by someone who could see the hash) switch
// their record to the ordered index instead of lengthening the run.
constexpr std::size_t PROBE_BOUND = 128;

// The index's work on this thread: slots probed and keys compared (_record_index_work()).
thread_local std::uint64_t index_work = 0;

/// Key order of the ordered index, each comparison counted as work.
struct CountedLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const {
        ++index_work;
        return a < b;
    }
};

using Members = std::vector<Object::Member>;

}  // namespace

// One of two forms: hashed (slots, at most half full, each key within PROBE_BOUND of its own
// slot) or, for a record whose keys would not keep that bound, or one too large for a slot's
// position, ordered (a search tree of the keys; a copy of each key, paid only by such a record).
struct Object::Index {
    std::vector<std::uint64_t> slots;  // empty in the ordered form
    std::map<std::string, std::size_t, CountedLess> ordered;

    [[nodiscard]] bool hashed() const { return !slots.empty(); }

    /// The member's position, or members.size(); `hash` is the key's (unused when ordered).
    std::size_t find(const Members& members, std::string_view key, std::uint64_t hash) const {
        if (!hashed()) {
            const auto found = ordered.find(key);
            return found == ordered.end() ? members.size() : found->second;
        }
        const std::size_t mask = slots.size() - 1;  // the size is a power of two
        const std::uint64_t fingerprint = hash >> POSITION_BITS;
        std::size_t slot = fingerprint & mask;
        std::size_t probes = 0;
        std::size_t position = members.size();
        while (probes < PROBE_BOUND) {
            ++probes;
            const std::uint64_t entry = slots[slot];
            if (entry == 0) break;
            if (entry >> POSITION_BITS == fingerprint && members[(entry & POSITION_MASK) - 1].first == key) {
                position = (entry & POSITION_MASK) - 1;
                break;
            }
            slot = (slot + 1) & mask;
        }
        index_work += probes;
        return position;
    }

    /// Puts a slot's entry into the first free slot within PROBE_BOUND of its own; false (and
    /// nothing changed) when there is none.
    bool place_entry(std::uint64_t entry) {
        const std::size_t mask = slots.size() - 1;
        std::size_t slot = (entry >> POSITION_BITS) & mask;
        for (std::size_t probes = 1; probes <= PROBE_BOUND; ++probes, slot = (slot + 1) & mask) {
            if (slots[slot] != 0) continue;
            index_work += probes;
            slots[slot] = entry;
            return true;
        }
        index_work += PROBE_BOUND;
        return false;
    }

    /// The same for the member at `position`, whose key hashes to `hash`.
    bool place(std::size_t position, std::uint64_t hash) {
        return place_entry((hash >> POSITION_BITS << POSITION_BITS) | (position + 1));
    }

    /// Twice the slots for the same members; false when a member would lie past the bound.
    bool grow() {
        const std::vector<std::uint64_t> old = std::move(slots);
        slots.assign(2 * old.size(), 0);
        for (const std::uint64_t entry : old)
            if (entry != 0 && !place_entry(entry)) return false;
        return true;
    }

    /// The ordered form of every member.
    void order(const Members& members) {
        slots = {};
        ordered.clear();
        for (std::size_t position = 0; position < members.size(); ++position)
            ordered.emplace(members[position].first, position);
    }

    /// The index of the members as they stand (hashed when every key keeps the bound, else
    /// ordered), or none for a small record.
    static std::unique_ptr<Index> of(const Members& members) {
        if (members.size() <= INDEXED_PAST) return nullptr;
        auto index = std::make_unique<Index>();
        if (members.size() < POSITION_MASK) {
            std::size_t size = 1;
            while (size < 2 * members.size()) size *= 2;
            index->slots.assign(size, 0);
            std::size_t position = 0;
            while (position < members.size() && index->place(position, keyed_hash(members[position].first))) ++position;
            if (position == members.size()) return index;
        }
        index->order(members);
        return index;
    }
};

Object::Object() = default;
Object::~Object() = default;
Object::Object(const Object& other)
    : members_(other.members_), index_(other.index_ ? std::make_unique<Index>(*other.index_) : nullptr) {}
Object::Object(Object&& other) noexcept = default;
Object& Object::operator=(const Object& other) {
    if (this != &other) *this = Object(other);
    return *this;
}
Object& Object::operator=(Object&& other) noexcept = default;

std::size_t Object::position_of(std::string_view key) const {
    if (index_) return index_->find(members_, key, index_->hashed() ? keyed_hash(key) : 0);
    std::size_t position = 0;
    while (position < members_.size() && members_[position].first != key) ++position;
    index_work += position;
    return position;
}

const Value* Object::find(std::string_view key) const {
    const std::size_t position = position_of(key);
    return position < members_.size() ? &members_[position].second : nullptr;
}

Value* Object::find(std::string_view key) {
    const std::size_t position = position_of(key);
    return position < members_.size() ? &members_[position].second : nullptr;
}

void Object::set(std::string key, Value value) {
    const std::uint64_t hash = index_ && index_->hashed() ? keyed_hash(key) : 0;
    const std::size_t found = index_ ? index_->find(members_, key, hash) : position_of(key);
    if (found < members_.size()) {
        members_[found].second = std::move(value);
        return;
    }
    members_.emplace_back(std::move(key), std::move(value));
    const std::size_t position = members_.size() - 1;
    if (!index_) {
        index_ = Index::of(members_);
    } else if (!index_->hashed()) {
        index_->ordered.emplace(members_.back().first, position);
    } else if ((2 * members_.size() > index_->slots.size() && !index_->grow()) || !index_->place(position, hash)) {
        index_->order(members_);
    }
}

bool Object::erase(std::string_view key) {
    const std::size_t position = position_of(key);
    if (position == members_.size()) return false;
    members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(position));
    if (index_) index_ = Index::of(members_);  // the members after it moved down
    return true;
}

bool operator==(const Object& a, const Object& b) { return a.members_ == b.members_; }

std::uint64_t _record_index_work() { return index_work; }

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
            record->index_.reset();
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
        stack_.emplace_back().container = std::move(container);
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
