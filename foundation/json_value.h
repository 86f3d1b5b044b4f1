#pragma once
#include "foundation/error.h"  // JsonSyntaxError's base

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// A JSON-shaped value of our own for the documents the programs read (the kit configuration and
// the hardware entries made from it, sidecar files). Keyed records keep their members in document order (the order messages and later
// writers show), and a value can also hold an opaque object, so the kit registry can keep its
// private keys (a loaded kit interface, say) in the very records it got from the loader:
//
//     Value entry = entries[0];
//     entry.as_object().set("_bundled_ifaces", Value(std::move(ifaces)));
//     if (const Value* rate = entry.as_object().find("required_sample_rate")) ...
//
// Values are plain copyable data; an opaque member is shared (shared_ptr) between copies.
namespace tarkel::foundation {

/// Base of anything a keyed record may carry that is not JSON data (the registry's private keys).
class Opaque {
public:
    virtual ~Opaque() = default;
};

class Value;

/// A keyed record: members in insertion order, each key once.
class Object {
public:
    using Member = std::pair<std::string, Value>;

    Object();
    ~Object();
    Object(const Object& other);
    Object(Object&& other) noexcept;
    Object& operator=(const Object& other);
    Object& operator=(Object&& other) noexcept;

    [[nodiscard]] std::size_t size() const;
    [[nodiscard]] bool empty() const;
    [[nodiscard]] std::vector<Member>::const_iterator begin() const;
    [[nodiscard]] std::vector<Member>::const_iterator end() const;
    [[nodiscard]] const std::vector<Member>& members() const { return members_; }

    /// The member's value, or nullptr when the key is absent.
    [[nodiscard]] const Value* find(std::string_view key) const;
    [[nodiscard]] Value* find(std::string_view key);
    [[nodiscard]] bool contains(std::string_view key) const { return find(key) != nullptr; }
    /// Replaces the value of an existing key in its place, or appends a new member.
    void set(std::string key, Value value);
    /// Removes the key when present; true when it was.
    bool erase(std::string_view key);

    friend bool operator==(const Object& a, const Object& b);

private:
    friend class Value;  // takes the members apart when a value goes
    struct Index;        // json_value.cpp
    /// The position of the key's member, or size() when absent.
    [[nodiscard]] std::size_t position_of(std::string_view key) const;

    std::vector<Member> members_;
    // Past a few members, an index of the members' positions by key, so that a record read or
    // built key by key costs at most O(n log n) whatever its keys; none for a small record, which
    // a scan serves faster.
    std::unique_ptr<Index> index_;
};

class Value {
public:
    using Array = std::vector<Value>;
    enum class Kind { null, boolean, integer, real, text, array, object, opaque };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool value) : data_(value) {}
    Value(int value) : data_(static_cast<std::int64_t>(value)) {}
    Value(std::int64_t value) : data_(value) {}
    Value(double value) : data_(value) {}
    Value(std::string value) : data_(std::move(value)) {}
    Value(std::string_view value) : data_(std::string(value)) {}
    Value(const char* value) : data_(std::string(value)) {}
    Value(Array value) : data_(std::move(value)) {}
    Value(Object value) : data_(std::move(value)) {}
    Value(std::shared_ptr<const Opaque> value) : data_(std::move(value)) {}

    // Taking a tree apart never recurses, so a tree of any depth goes without exhausting the
    // stack; an assignment takes apart what it replaces the same way.
    ~Value();
    Value(const Value&) = default;
    Value(Value&&) noexcept = default;
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;

    [[nodiscard]] Kind kind() const { return static_cast<Kind>(data_.index()); }
    [[nodiscard]] bool is_null() const { return kind() == Kind::null; }
    [[nodiscard]] bool is_bool() const { return kind() == Kind::boolean; }
    [[nodiscard]] bool is_int() const { return kind() == Kind::integer; }
    [[nodiscard]] bool is_real() const { return kind() == Kind::real; }
    [[nodiscard]] bool is_number() const { return is_int() || is_real(); }
    [[nodiscard]] bool is_text() const { return kind() == Kind::text; }
    [[nodiscard]] bool is_array() const { return kind() == Kind::array; }
    [[nodiscard]] bool is_object() const { return kind() == Kind::object; }
    [[nodiscard]] bool is_opaque() const { return kind() == Kind::opaque; }

    /// Typed access; each throws InternalError when the value is of another kind (as_real also
    /// takes an integer).
    [[nodiscard]] bool as_bool() const;
    [[nodiscard]] std::int64_t as_int() const;
    [[nodiscard]] double as_real() const;
    [[nodiscard]] const std::string& as_text() const;
    [[nodiscard]] const Array& as_array() const;
    [[nodiscard]] Array& as_array();
    [[nodiscard]] const Object& as_object() const;
    [[nodiscard]] Object& as_object();
    [[nodiscard]] const std::shared_ptr<const Opaque>& as_opaque() const;

    /// The member of a keyed record, or nullptr when this is no record or lacks the key.
    [[nodiscard]] const Value* get(std::string_view key) const;

    /// Whether the value counts as true: null, false, a number equal to zero, the empty text, the
    /// empty list and the empty record count as false; everything else (NaN, opaque objects) as true.
    [[nodiscard]] bool truthy() const;

    /// The literal form used in messages: None, True, False, 12, 12.0, 'text', [..], {..}.
    /// An opaque object reads <object>.
    [[nodiscard]] std::string literal() const;
    /// A text unchanged, any other value in its literal form.
    [[nodiscard]] std::string plain_text() const;
    /// A short name of the kind for messages: "null", "a boolean", "a number", "a text", ...
    [[nodiscard]] std::string_view kind_name() const;

    friend bool operator==(const Value& a, const Value& b);

private:
    /// Whether this is a list or record holding a list or record: only such a value has a
    /// subtree to take apart.
    bool holds_containers() const;
    /// Empties this list or record, and its nested ones, one level at a time.
    void dismantle() noexcept;

    std::variant<std::monostate, bool, std::int64_t, double, std::string, Array, Object, std::shared_ptr<const Opaque>>
        data_;
};

inline std::size_t Object::size() const { return members_.size(); }
inline bool Object::empty() const { return members_.empty(); }
inline std::vector<Object::Member>::const_iterator Object::begin() const { return members_.cbegin(); }
inline std::vector<Object::Member>::const_iterator Object::end() const { return members_.cend(); }

/// The document text is not one valid JSON document; the message is the parser's description,
/// with line, column and character offset.
class JsonSyntaxError : public tarkel::Error {
public:
    using Error::Error;
};

/// Deepest nesting of lists and records parse_json reads.
inline constexpr std::size_t MAX_JSON_DEPTH = 512;

/// Parses one JSON document (NaN and Infinity accepted, duplicate keys keep their first place and
/// last value). The text must be valid UTF-8. A byte-order mark is a syntax error, as is an empty
/// text; nesting deeper than MAX_JSON_DEPTH throws JsonTooDeep (json_too_deep.h), a syntax error.
[[nodiscard]] Value parse_json(std::string_view text);

/// For tests of the records' cost: the work their indexes have done on the calling thread so far,
/// slots probed and keys compared.
[[nodiscard]] std::uint64_t _record_index_work();

}  // namespace tarkel::foundation
