#pragma once
#include "foundation/error.h"  // EqError's base

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

// Output EQ designer: an output equaliser of up to MAX_STAGES biquad stages plus a master gain,
// its text form (parse_spec / format_spec), its cookbook biquad sections, its magnitude response,
// and the coefficient block ("biquads blob") that a kit parameter of sub-type BLOB_TYPE_BIQUADS
// receives: N x 5 little-endian float32 b0, b1, b2, a1, a2 with a0 = 1, master gain folded into
// the first section.
//
//     Eq eq = parse_spec("gain:-2;highpass:80::0.707");
//     Bytes blob = eq.to_bytes(48000.0);          // what the kit gets
//     auto curve = eq.response_db(freqs, 48000.0);  // what the EQ editor plots
//
// Every value here is immutable and every operation pure, so anything may run on any thread.
// Qt-free.
namespace tarkel::calibration {

/// The invalid-argument error of the EQ text form and the design: one line for the user.
class EqError : public tarkel::Error {
public:
    using Error::Error;
};

using Bytes = std::vector<std::uint8_t>;

struct Range {
    double lo;
    double hi;
};

struct Kind {
    std::string_view key;    ///< what Stage::kind holds and the text form writes
    std::string_view label;  ///< what describe_stage shows
};

inline constexpr int BLOB_TYPE_BIQUADS = 2;
inline constexpr int MAX_STAGES = 10;
inline constexpr std::array<Kind, 7> KINDS{{
    {"peaking", "Peaking"},
    {"lowshelf", "Low shelf"},
    {"highshelf", "High shelf"},
    {"lowpass", "Low-pass"},
    {"highpass", "High-pass"},
    {"notch", "Notch"},
    {"bandpass", "Band-pass"},
}};
inline constexpr std::array<std::string_view, 7> KIND_KEYS{"peaking",  "lowshelf", "highshelf", "lowpass",
                                                           "highpass", "notch",    "bandpass"};
/// Kinds whose gain takes effect; the others carry a gain that does nothing.
inline constexpr std::array<std::string_view, 3> WITH_GAIN{"peaking", "lowshelf", "highshelf"};
inline constexpr double FREQ_MIN_HZ = 10.0;
inline constexpr Range GAIN_RANGE_DB{-24.0, 24.0};
inline constexpr Range MASTER_RANGE_DB{-24.0, 24.0};
inline constexpr Range Q_RANGE{0.1, 30.0};

/// True when `kind` is in WITH_GAIN.
[[nodiscard]] bool has_gain(std::string_view kind);

/// One filter stage, an immutable value. Holds any values: ranges are the text form's and the
/// editor's business.
class Stage {
public:
    explicit Stage(std::string kind = "peaking", double freq_hz = 1000.0, double gain_db = 0.0, double q = 0.707)
        : kind_(std::move(kind)), freq_hz_(freq_hz), gain_db_(gain_db), q_(q) {}

    const std::string& kind() const { return kind_; }
    double freq_hz() const { return freq_hz_; }
    double gain_db() const { return gain_db_; }
    double q() const { return q_; }

    bool operator==(const Stage&) const = default;

private:
    std::string kind_;
    double freq_hz_;
    double gain_db_;
    double q_;
};

/// The stages of a new EQ: ten peaking stages, 0 dB, Q 1.41, from 31.5 Hz to 16 kHz.
[[nodiscard]] const std::vector<Stage>& DEFAULT_STAGES();

using Section = std::array<double, 5>;   ///< b0, b1, b2, a1, a2 (a0 = 1)
using SectionF = std::array<float, 5>;   ///< a Section as the kit runs it
using Sections = std::vector<SectionF>;  ///< sections in series, first row first

/// The fixed words of Eq::summary(): English, or a window's language's.
struct EqSummaryWords {
    std::string off = "Off";
    std::string one_stage = "1 stage";
    std::string stages = "{n} stages";  ///< {n}: the count of running stages, 2 or more
    std::string gain = "{gain} dB";     ///< {gain}: the master gain, its sign always written
};

/// One output EQ, an immutable value: the first n_active stages run in order, then the master
/// gain. The stages after them are kept, so raising n_active brings them back.
class Eq {
public:
    /// A flat EQ: DEFAULT_STAGES, n_active 0, master 0 dB.
    Eq();
    explicit Eq(std::vector<Stage> stages, int n_active = 0, double master_db = 0.0);

    const std::vector<Stage>& stages() const { return stages_; }
    int n_active() const { return n_active_; }
    double master_db() const { return master_db_; }

    /// The running stages: the first n_active of stages (all of them when n_active exceeds their number).
    [[nodiscard]] std::span<const Stage> active() const;
    /// True exactly when n_active is 0 and master_db is 0.0 (stage gains are not looked at).
    [[nodiscard]] bool is_flat() const;
    /// "Off", "3 stages, -2 dB", "1 stage", "+1.5 dB": a settings line in `words`.
    [[nodiscard]] std::string summary(const EqSummaryWords& words = {}) const;

    /// One float32 row per active stage (designed in double, converted last), the master gain
    /// folded into b0..b2 of the first row, or a gain-only row when no stage runs; empty for a
    /// flat EQ. Throws EqError for an unknown kind or a sample rate that is not positive and finite.
    [[nodiscard]] Sections sections(double sample_rate) const;
    /// The biquads blob: sections() written row by row as little-endian float32, 20 bytes a row.
    [[nodiscard]] Bytes to_bytes(double sample_rate) const;
    /// Magnitude in dB at each frequency (Hz) of the whole EQ, master gain included, or with
    /// `stage` = i of the i-th active stage alone, without the master gain. Throws
    /// std::out_of_range for a stage index outside the active stages.
    [[nodiscard]] std::vector<double> response_db(std::span<const double> freqs, double sample_rate,
                                                  std::optional<int> stage = std::nullopt) const;
    /// True when every float32 section is stable (a flat EQ is).
    [[nodiscard]] bool stable(double sample_rate) const;

    bool operator==(const Eq&) const = default;

private:
    std::vector<Stage> stages_;
    int n_active_;
    double master_db_;
};

/// The printable form: "Eq('gain:-2;highpass:80::0.707')", "Eq('flat')".
[[nodiscard]] std::string repr(const Eq& eq);
std::ostream& operator<<(std::ostream& out, const Eq& eq);
std::ostream& operator<<(std::ostream& out, const Stage& stage);

// ---- text form ----

/// Reads the EQ text form ("gain:-2;peaking:1000:3:1.4;highpass:80::0.707"). The result always
/// holds ten stages: the parsed ones, then DEFAULT_STAGES from that position on. Throws EqError
/// with a one-line message naming the bad field.
[[nodiscard]] Eq parse_spec(std::string_view text);
/// The shortest text form of `eq`: master gain first, then the running stages; "flat" when empty.
[[nodiscard]] std::string format_spec(const Eq& eq);
/// "Peaking 1000 Hz, +3 dB, Q 1.4"; never translated. Throws std::out_of_range for an unknown kind.
[[nodiscard]] std::string describe_stage(const Stage& s);

/// New values for any subset of a stage's fields.
struct StageChanges {
    std::optional<std::string> kind = std::nullopt;
    std::optional<double> freq_hz = std::nullopt;
    std::optional<double> gain_db = std::nullopt;
    std::optional<double> q = std::nullopt;
};
/// A copy of `eq` with the stage at `index` changed; nothing is range-tested. Throws
/// std::out_of_range for an index outside the stages.
[[nodiscard]] Eq with_stage(const Eq& eq, int index, const StageChanges& changes);

/// The KIND_KEYS entry that a typed type names ("Low Shelf", "low-shelf", "LOW_SHELF"); throws EqError.
[[nodiscard]] std::string_view _kind_key(std::string_view text);
/// The decimal number `text` holds when lo <= value <= hi; throws EqError naming `what`.
[[nodiscard]] double _num(std::string_view text, std::string_view what, double lo, double hi);

// ---- design ----

/// One cookbook biquad for `stage` at `sample_rate` Hz, in double, normalised by a0. The
/// frequency is raised to FREQ_MIN_HZ then capped at 0.49 x sample_rate; Q is clamped to Q_RANGE.
/// Throws EqError for an unknown kind or a sample rate that is not positive and finite.
[[nodiscard]] Section design(const Stage& stage, double sample_rate);

/// Magnitude in dB of the sections in series at each frequency (Hz), floored at -240 dB; 0 dB
/// everywhere for no sections. Throws EqError for a sample rate that is not positive and finite.
[[nodiscard]] std::vector<double> response_db(std::span<const SectionF> sections, std::span<const double> freqs,
                                              double sample_rate);
[[nodiscard]] std::vector<double> response_db(std::span<const Section> sections, std::span<const double> freqs,
                                              double sample_rate);

/// True when the section is finite and its poles lie strictly inside the unit circle.
[[nodiscard]] bool _stable(const Section& sec);
[[nodiscard]] bool _stable(const SectionF& sec);

/// C source of the sections for firmware, e.g. "const float eq_biquads[2][5] = {" ... "};",
/// one commented row per section, no line feed at the end.
[[nodiscard]] std::string c_array(const Eq& eq, double sample_rate, std::string_view name = "eq_biquads");

// ---- configuration values ----
//
// A stream's configuration maps parameter names to values (numbers, byte blocks, calibrations,
// or an Eq until the stream's rate is known). The plug-in hosts own that value type; these
// templates need only that it is a std::variant holding Eq and Bytes among its alternatives.

/// What resolve_config needs of a kit parameter's description.
struct ParamShape {
    std::string name;
    std::string kind;              ///< "blob" for a BLOB parameter
    std::optional<int> blob_type;  ///< the BLOB sub-type, when the parameter has one
};

template <class Value>
concept EqConfigValue = requires(const Value& v) {
    std::get_if<Eq>(&v);
    std::get_if<Bytes>(&v);
};

/// An Eq value becomes its biquads blob at `sample_rate`; any other value comes back unchanged.
template <EqConfigValue Value>
[[nodiscard]] Value blob_bytes(const Value& value, double sample_rate) {
    if (const Eq* eq = std::get_if<Eq>(&value)) return Value(eq->to_bytes(sample_rate));
    return value;
}

/// A copy of `config` in which every Eq stored under a BIQUADS blob parameter is replaced by its
/// blob at `sample_rate`; the caller's map keeps its Eq values, so a later stream at another rate
/// designs afresh. An absent or empty configuration comes back as it is. Design errors (EqError)
/// pass through.
template <class Config>
requires EqConfigValue<typename Config::mapped_type>
[[nodiscard]] std::optional<Config> resolve_config(std::span<const ParamShape> params,
                                                   const std::optional<Config>& config, double sample_rate) {
    if (!config || config->empty()) return config;
    Config resolved = *config;
    for (const ParamShape& param : params) {
        if (param.kind != "blob" || param.blob_type != BLOB_TYPE_BIQUADS) continue;
        auto entry = resolved.find(param.name);
        if (entry == resolved.end()) continue;
        if (const Eq* eq = std::get_if<Eq>(&entry->second)) entry->second = eq->to_bytes(sample_rate);
    }
    return resolved;
}

}  // namespace tarkel::calibration

template <>
struct std::hash<tarkel::calibration::Stage> {
    std::size_t operator()(const tarkel::calibration::Stage& s) const noexcept;
};
template <>
struct std::hash<tarkel::calibration::Eq> {
    std::size_t operator()(const tarkel::calibration::Eq& eq) const noexcept;
};
