/*
 * Translates between named, loosely typed values and the typed members of UBFConfig. The field
 * list expands into one table of setter and getter pairs, and every constructor from overrides,
 * named read, named write and dump of the record goes through it. A write finds its row by name,
 * picks an assign overload by whether the member is optional, and has the value's kind checked
 * before the member changes. The tables are constant once built, so the record itself is the only
 * state a write alters.
 */
#include "dod_calibrator/ubf/config.h"

#include "dod_calibrator/ubf/errors.h"
#include "foundation/text.h"

#include <array>

namespace tarkel::ubf {
namespace {

std::string field_text(std::string_view name) { return "UBFConfig field " + foundation::quoted(name); }

const char* kind_text(ConfigValue::Kind kind) {
    switch (kind) {
        case ConfigValue::Kind::NONE:
            return "none";
        case ConfigValue::Kind::INTEGER:
            return "an integer";
        case ConfigValue::Kind::REAL:
            return "a real";
        case ConfigValue::Kind::BOOLEAN:
            return "a boolean";
        case ConfigValue::Kind::TEXT:
            return "text";
        case ConfigValue::Kind::PAIR:
            return "a pair of reals";
    }
    return "a value";
}

// What a field of member type T holds, and whether it may be none.
template <class T>
struct Slot;
// The primary template stays undefined, so a field of a new member type fails to compile until it
// gets a specialization here and a matching branch in converted().
template <>
struct Slot<std::int64_t> {
    static constexpr ConfigValue::Kind kind = ConfigValue::Kind::INTEGER;
};
template <>
struct Slot<double> {
    static constexpr ConfigValue::Kind kind = ConfigValue::Kind::REAL;
};
template <>
struct Slot<bool> {
    static constexpr ConfigValue::Kind kind = ConfigValue::Kind::BOOLEAN;
};
template <>
struct Slot<std::string> {
    static constexpr ConfigValue::Kind kind = ConfigValue::Kind::TEXT;
};
template <>
struct Slot<PairOfReals> {
    static constexpr ConfigValue::Kind kind = ConfigValue::Kind::PAIR;
};

// The only conversion between kinds is integer to real: -24 for post_floor_db becomes -24.0, but
// 256.0 for hop is refused. The optional flag affects only the error's wording.
template <class T>
T converted(std::string_view name, const ConfigValue& value, bool optional) {
    constexpr ConfigValue::Kind want = Slot<T>::kind;
    if constexpr (std::is_same_v<T, double>) {
        if (value.kind() == ConfigValue::Kind::INTEGER) return static_cast<double>(value.integer());
        if (value.kind() == ConfigValue::Kind::REAL) return value.real();
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        if (value.kind() == want) return value.integer();
    } else if constexpr (std::is_same_v<T, bool>) {
        if (value.kind() == want) return value.boolean();
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (value.kind() == want) return value.text();
    } else {
        if (value.kind() == want) return value.pair();
    }
    throw UbfError(field_text(name) + " takes " + kind_text(want) + (optional ? " or none" : "") + ", not " +
                   kind_text(value.kind()));
}

template <class T>
void assign(T& member, std::string_view name, const ConfigValue& value) {
    // Tested before converting so that the error says none is not allowed, rather than reporting a
    // kind mismatch.
    if (value.is_none()) throw UbfError(field_text(name) + " cannot be none");
    member = converted<T>(name, value, false);
}
// Overload resolution prefers this more specialized form for optional members, so none clears them
// instead of throwing.
template <class T>
void assign(std::optional<T>& member, std::string_view name, const ConfigValue& value) {
    if (value.is_none()) {
        member.reset();
        return;
    }
    member = converted<T>(name, value, true);
}

template <class T>
ConfigValue value_of(const T& member) {
    return ConfigValue(member);
}
template <class T>
ConfigValue value_of(const std::optional<T>& member) {
    return member ? ConfigValue(*member) : ConfigValue();
}

// The typed setter and getter of each field, generated from the one field list.
struct FieldAccess {
    // The name views a string literal made by the macro, so it stays valid for the whole run.
    FieldInfo info;
    void (*set)(UBFConfig&, const ConfigValue&);
    ConfigValue (*get)(const UBFConfig&);
};

#define TARKEL_UBF_ACCESS(name, kind, default_value)                                              \
    FieldAccess{FieldInfo{#name, FieldKind::kind},                                                \
                [](UBFConfig& cfg, const ConfigValue& value) { assign(cfg.name, #name, value); }, \
                [](const UBFConfig& cfg) { return value_of(cfg.name); }},
const auto ACCESS = std::to_array<FieldAccess>({TARKEL_UBF_CONFIG_FIELDS(TARKEL_UBF_ACCESS)});
#undef TARKEL_UBF_ACCESS

// Must stay below ACCESS, which it copies from. The copy exists because fields() returns a span,
// which needs the FieldInfo entries adjacent in memory.
const auto INFOS = [] {
    std::array<FieldInfo, ACCESS.size()> infos{};
    for (std::size_t i = 0; i < ACCESS.size(); ++i) infos[i] = ACCESS[i].info;
    return infos;
}();

// A linear, case-sensitive search for the exact name.
const FieldAccess& access(std::string_view name) {
    for (const FieldAccess& field : ACCESS)
        if (field.info.name == name) return field;
    throw UbfError("UBFConfig has no field " + foundation::quoted(name));
}

}  // namespace

UBFConfig::UBFConfig(const Overrides& overrides) {
    for (const auto& [name, value] : overrides.items()) set(name, value);
}

UBFConfig::UBFConfig(std::initializer_list<std::reference_wrapper<const Overrides>> layers) {
    // Each layer is checked in full, so a bad value in an early map throws even if a later map
    // sets that field correctly.
    for (const Overrides& layer : layers)
        for (const auto& [name, value] : layer.items()) set(name, value);
}

std::span<const FieldInfo> UBFConfig::fields() { return INFOS; }

UBFConfig::Overrides UBFConfig::as_dict() const {
    Overrides out;
    for (const FieldAccess& field : ACCESS) out.set(std::string(field.info.name), field.get(*this));
    return out;
}

ConfigValue UBFConfig::get(std::string_view name) const { return access(name).get(*this); }

void UBFConfig::set(std::string_view name, const ConfigValue& value) { access(name).set(*this, value); }

UBFConfig replaced(const UBFConfig& cfg, const UBFConfig::Overrides& overrides) {
    // Working on a copy keeps cfg intact when a later override throws after earlier ones were
    // applied.
    UBFConfig out = cfg;
    for (const auto& [name, value] : overrides.items()) out.set(name, value);
    return out;
}

}  // namespace tarkel::ubf
