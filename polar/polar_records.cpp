/*
 * Reduces a polar request to a key that can be compared and hashed. PolarRequest::key freezes each
 * configuration value into a FrozenParam, which stores it under a kind tag, and a calibration is
 * stored as a text of its fields. Integers and reals compare by exact value across the two kinds,
 * so FrozenParam::hash has to give equal numbers equal hashes. The std::hash specialisation at the
 * end folds the key's fields and those value hashes into one number.
 */
#include "polar/polar_records.h"

#include "calibration/dod_calib.h"
#include "foundation/text.h"

#include <bit>
#include <cmath>
#include <type_traits>
#include <variant>

namespace tarkel::polar {
namespace {

// Updates seed in place and mixes its old value in, so the order of the calls counts: folding the
// same two values the other way round generally gives another hash.
void hash_combine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
}

// ---- the canonical text of a calibration: every field, reals in their shortest exact form ----

std::string real_text(double v) { return foundation::repr_real(v); }

std::string int_list(const std::vector<std::int64_t>& values) { return foundation::literal_int_list(values); }

// The shape is written beside the values, so a 2 x 3 and a 3 x 2 array of the same six numbers
// give different texts. An absent array gives the none literal, which is distinct from an empty
// array.
std::string float_array(const std::optional<calibration::FloatArray>& array) {
    if (!array) return foundation::literal_none();
    std::vector<std::string> extents;
    for (std::size_t e : array->shape) extents.push_back(std::to_string(e));
    std::vector<std::string> values;
    for (float v : array->values) values.push_back(real_text(v));
    return "FloatArray(shape=" + foundation::literal_list(extents) + ", values=" + foundation::literal_list(values) +
           ")";
}

std::string optional_int(const std::optional<std::int64_t>& v) {
    return v ? foundation::literal_int(*v) : foundation::literal_none();
}

// This text is what equality and hashing see of a calibration: a field left out here would make
// two calibrations that differ only in it count as the same configuration. A new calibration field
// that affects a run therefore has to be added here too.
std::string calibration_text(const calibration::Calibration& cal) {
    std::vector<std::pair<std::string, std::string>> tuning;
    for (const auto& [name, value] : cal.tuning) tuning.emplace_back(foundation::quoted(name), real_text(value));
    std::string wind = foundation::literal_none();
    if (cal.wind)
        wind = "Wind(lf_ref_db=" + real_text(cal.wind->lf_ref_db) + ", gain=" + real_text(cal.wind->gain) +
               ", lf_ref_db_per_channel=" + float_array(cal.wind->lf_ref_db_per_channel) +
               ", gain_per_channel=" + float_array(cal.wind->gain_per_channel) + ")";
    std::string front = foundation::literal_none();
    if (cal.front)
        front = "Front(omni_channel=" + optional_int(cal.front->omni_channel) +
                ", gradients=" + int_list(cal.front->gradients) + ", sign=" + float_array(cal.front->sign) +
                ", lobe=" + float_array(cal.front->lobe) + ")";
    return "Calibration(name=" + foundation::quoted(cal.name) + ", channels=" + int_list(cal.channels) +
           ", block_size=" + foundation::literal_int(cal.block_size) +
           ", sample_rate=" + foundation::literal_int(cal.sample_rate) + ", w=" + float_array(cal.w) +
           ", d=" + float_array(cal.d) + ", nb=" + float_array(cal.nb) +
           ", description=" + (cal.description ? foundation::quoted(*cal.description) : foundation::literal_none()) +
           ", nb_take_channels=" + foundation::literal_int(cal.nb_take_channels) +
           ", ref_channel=" + foundation::literal_int(cal.ref_channel) +
           ", omni_channel=" + optional_int(cal.omni_channel) + ", eq=" + float_array(cal.eq) +
           ", kappa=" + float_array(cal.kappa) + ", phi_prior=" + float_array(cal.phi_prior) +
           ", gate_thresholds=" + float_array(cal.gate_thresholds) + ", tuning=" + foundation::literal_record(tuning) +
           ", wind=" + wind + ", front=" + front + ")";
}

// Whether the real equals the integer exactly (not after rounding either to the other's type).
bool same_number(std::int64_t i, double d) {
    // The range test comes before the cast, since converting an out-of-range real to an integer is
    // undefined; its negated form also turns NaN away. The upper bound is exclusive because 2^63
    // itself does not fit. Example: 9007199254740993 against 9007199254740992.0 is unequal here,
    // while casting the integer to double would round it to a match.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0) || std::trunc(d) != d) return false;
    return static_cast<std::int64_t>(d) == i;
}

}  // namespace

bool PolarEntry::runs() const { return measurement_id.has_value(); }

// ---- frozen configuration values ----

FrozenParam::FrozenParam(const kits::ParamValue& value) {
    // The branch is picked at compile time from the type held. The last one takes whatever the
    // others leave, so a new alternative in ParamValue needs its own branch above it.
    std::visit(
        [this](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, double>) {
                kind_ = Kind::real;
                real_ = v;
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                kind_ = Kind::integer;
                integer_ = v;
            } else if constexpr (std::is_same_v<T, std::string>) {
                kind_ = Kind::text;
                content_ = v;
            } else if constexpr (std::is_same_v<T, calibration::Bytes>) {
                kind_ = Kind::bytes;
                // Bytes share the string member with text; only kind_ tells the two apart.
                content_.assign(v.begin(), v.end());
            } else if constexpr (std::is_same_v<T, calibration::Eq>) {
                kind_ = Kind::eq;
                eq_ = v;
            } else {
                // A calibration has no hash of its own: it stands in the key as its text.
                kind_ = Kind::text;
                content_ = calibration_text(v);
            }
        },
        value);
}

// Integers beyond 2^53 may be rounded here, which is why operator== compares the stored members
// instead.
double FrozenParam::number() const noexcept { return kind_ == Kind::integer ? static_cast<double>(integer_) : real_; }

// Has to agree with operator==: whatever compares equal there must hash equally here, or lookups
// in a hashed container would miss.
std::size_t FrozenParam::hash() const noexcept {
    switch (kind_) {
        case Kind::integer:
            return std::hash<std::int64_t>{}(integer_);
        case Kind::real:
            // An integral real hashes as the integer it equals; zeros of both signs and every NaN alike.
            if (std::isnan(real_)) return 0x7ff8u;
            // 3.0 takes the hash of the integer 3, and -0.0 that of 0. Infinities pass the trunc
            // test but fail the range test, so they are never cast.
            if (std::trunc(real_) == real_ && real_ >= -9223372036854775808.0 && real_ < 9223372036854775808.0)
                return std::hash<std::int64_t>{}(static_cast<std::int64_t>(real_));
            // Only fractional or out-of-range reals get this far, and equal ones among them have
            // identical bits.
            return std::hash<std::uint64_t>{}(std::bit_cast<std::uint64_t>(real_));
        case Kind::text:
            return std::hash<std::string>{}(content_) ^ 0x1u;
        case Kind::bytes:
            return std::hash<std::string>{}(content_) ^ 0x2u;
        case Kind::eq:
            return std::hash<calibration::Eq>{}(*eq_);
    }
    return 0;
}

// NaN equals NaN here, unlike plain doubles, so a key holding one still equals its own copy. Mixed
// pairs go through same_number, which keeps equality transitive: with rounding, 2^53 and 2^53 + 1
// would both equal the real 2^53 yet differ from each other.
bool operator==(const FrozenParam& a, const FrozenParam& b) noexcept {
    using Kind = FrozenParam::Kind;
    const bool a_number = a.kind_ == Kind::integer || a.kind_ == Kind::real;
    const bool b_number = b.kind_ == Kind::integer || b.kind_ == Kind::real;
    if (a_number && b_number) {
        if (a.kind_ == Kind::integer && b.kind_ == Kind::integer) return a.integer_ == b.integer_;
        if (a.kind_ == Kind::real && b.kind_ == Kind::real)
            return a.real_ == b.real_ || (std::isnan(a.real_) && std::isnan(b.real_));
        return a.kind_ == Kind::integer ? same_number(a.integer_, b.real_) : same_number(b.integer_, a.real_);
    }
    if (a.kind_ != b.kind_) return false;
    if (a.kind_ == Kind::eq) return *a.eq_ == *b.eq_;
    return a.content_ == b.content_;
}

// Pairs keep the order in which the configuration iterates, and the key's hash depends on that
// order.
std::vector<std::pair<std::string, FrozenParam>> _freeze(const kits::ParamConfig& config) {
    std::vector<std::pair<std::string, FrozenParam>> frozen;
    frozen.reserve(config.size());
    for (const auto& [name, value] : config) frozen.emplace_back(name, FrozenParam(value));
    return frozen;
}

// ---- the request's operations ----

PolarKey PolarRequest::key() const {
    // Of the entry only the measurement id goes into the key, so requests that differ just in its
    // other fields yield the same key.
    return PolarKey{.tarkel = tarkel,
                    .mode = mode,
                    .out_sr = out_sr,
                    .measurement_id = entry.measurement_id,
                    .stimulus = stimulus,
                    .config = _freeze(config)};
}

PolarRequest PolarRequest::with_stimulus(std::string new_stimulus) const {
    PolarRequest copy = *this;
    copy.stimulus = std::move(new_stimulus);
    return copy;
}

}  // namespace tarkel::polar

std::size_t std::hash<tarkel::polar::PolarKey>::operator()(const tarkel::polar::PolarKey& key) const noexcept {
    std::size_t seed = std::hash<std::string>{}(key.tarkel);
    tarkel::polar::hash_combine(seed, std::hash<std::string>{}(key.mode));
    tarkel::polar::hash_combine(seed, std::hash<std::int64_t>{}(key.out_sr));
    // A missing id hashes as a fixed number. A real id of that value would hash alike, which costs
    // a collision but does not make the keys equal.
    tarkel::polar::hash_combine(seed, key.measurement_id ? std::hash<std::int64_t>{}(*key.measurement_id) : 0x5eedu);
    tarkel::polar::hash_combine(seed, std::hash<std::string>{}(key.stimulus));
    for (const auto& [name, value] : key.config) {
        tarkel::polar::hash_combine(seed, std::hash<std::string>{}(name));
        tarkel::polar::hash_combine(seed, value.hash());
    }
    return seed;
}
