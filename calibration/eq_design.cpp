/*
 * Turns an output EQ into its text form, its float32 filter coefficients, its magnitude curve and
 * C source, and back from text. parse_spec builds an Eq from text. Eq::sections then designs each
 * active stage in double through design(), folds the master gain into the first row and rounds to
 * float32 last. to_bytes, stable, c_array and the whole-EQ curve start from those same rows, so
 * they agree on the coefficients. Nothing changes an Eq in place: with_stage returns a new one.
 */
#include "calibration/eq_design.h"

#include "foundation/placeholders.h"
#include "foundation/text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <complex>
#include <numbers>
#include <ostream>
#include <stdexcept>

namespace tarkel::calibration {
namespace {

using foundation::format_g;
using foundation::quoted;
using foundation::strip;

// Bounds only what parse_spec accepts. design() caps the frequency again by the sample rate, so a
// typed 1000000 Hz parses and at 48000 Hz is designed at 23520 Hz.
constexpr double FREQ_MAX_HZ = 1000000.0;

// %+g: the sign always written, "-0" kept for negative zero, "+nan" for not-a-number.
std::string format_signed_g(double value) {
    std::string text = format_g(value);
    if (text.front() != '-') text.insert(text.begin(), '+');
    return text;
}

std::string remove_chars(std::string_view text, std::string_view drop) {
    std::string out;
    for (char c : text)
        if (drop.find(c) == std::string_view::npos) out += c;
    return out;
}

// Returns at least one part, even for empty text, so parse_spec may read fields[0] untested. Empty
// parts are kept because position carries meaning: "80::0.707" gives "80", "" and "0.707". The
// parts are views into `text` and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t at = text.find(sep, start);
        if (at == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

void check_rate(double sample_rate) {
    if (!(std::isfinite(sample_rate) && sample_rate > 0.0))
        throw EqError("EQ sample rate " + format_g(sample_rate) + " Hz is not a positive finite number");
}

[[noreturn]] void unknown_kind(std::string_view text) {
    std::string known;
    for (std::string_view key : KIND_KEYS) {
        if (!known.empty()) known += ", ";
        known += key;
    }
    throw EqError("unknown EQ stage type " + quoted(text) + "; known: " + known);
}

const Kind* find_kind(std::string_view key) {
    for (const Kind& kind : KINDS)
        if (kind.key == key) return &kind;
    return nullptr;
}

// Evaluates each section's transfer function on the unit circle and multiplies the results, as
// sections in series do. The work is in double for both row types, so float32 rows show the
// response of their rounded coefficients.
template <class T>
std::vector<double> response_of(std::span<const std::array<T, 5>> sections, std::span<const double> freqs,
                                double sample_rate) {
    check_rate(sample_rate);
    // Starting at 1 makes an empty list of sections come out as 0 dB.
    std::vector<std::complex<double>> h(freqs.size(), 1.0);
    std::vector<std::complex<double>> z1(freqs.size());
    // This is z^-1 at each frequency, computed once and reused for all sections.
    for (std::size_t k = 0; k < freqs.size(); ++k)
        z1[k] = std::exp(std::complex<double>(0.0, -2.0 * std::numbers::pi * freqs[k] / sample_rate));
    for (const auto& row : sections) {
        const double b0 = row[0], b1 = row[1], b2 = row[2], a1 = row[3], a2 = row[4];
        for (std::size_t k = 0; k < freqs.size(); ++k) {
            const std::complex<double> z = z1[k];
            h[k] = (h[k] * (b0 + b1 * z + b2 * z * z)) / (1.0 + a1 * z + a2 * z * z);
        }
    }
    std::vector<double> db(freqs.size());
    // The floor keeps log10 away from zero, which a notch can reach at its centre: 20 *
    // log10(1e-12) is -240 dB.
    for (std::size_t k = 0; k < freqs.size(); ++k) db[k] = 20.0 * std::log10(std::max(std::abs(h[k]), 1e-12));
    return db;
}

SectionF to_float(const Section& row) {
    SectionF out{};
    for (std::size_t i = 0; i < 5; ++i) out[i] = static_cast<float>(row[i]);
    return out;
}

// A coefficient as C source: 9 significant digits (enough to give back the same float32), a
// ".0" where the text would otherwise read as an integer, then the float suffix.
std::string c_float(float value) {
    std::string text = format_g(static_cast<double>(value), 9);
    if (text.find('.') == std::string::npos && text.find('e') == std::string::npos) text += ".0";
    return text + "f";
}

// The seed is mixed with shifted copies of itself, so the order of the calls matters: the same
// stages in another order generally hash differently.
void hash_combine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace

bool has_gain(std::string_view kind) { return std::find(WITH_GAIN.begin(), WITH_GAIN.end(), kind) != WITH_GAIN.end(); }

// Built on the first call and kept for the life of the program, so callers may hold the reference.
// Initialisation of a local static is thread-safe.
const std::vector<Stage>& DEFAULT_STAGES() {
    static const std::vector<Stage> stages = [] {
        std::vector<Stage> out;
        for (double freq : {31.5, 63.0, 125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0, 16000.0})
            out.emplace_back("peaking", freq, 0.0, 1.41);
        return out;
    }();
    return stages;
}

// ---- Eq ----

Eq::Eq() : Eq(DEFAULT_STAGES()) {}

// Stores what it is given, without checks. n_active may be negative or larger than the number of
// stages; active() does the clamping, while is_flat() and summary() read the raw value.
Eq::Eq(std::vector<Stage> stages, int n_active, double master_db)
    : stages_(std::move(stages)), n_active_(n_active), master_db_(master_db) {}

// With ten stages, an n_active of 12 gives all ten and -1 gives none. The span points into this
// Eq's own vector, so it must not be used after the Eq is gone.
std::span<const Stage> Eq::active() const {
    auto count = static_cast<std::size_t>(std::clamp(n_active_, 0, static_cast<int>(stages_.size())));
    return std::span<const Stage>(stages_).first(count);
}

bool Eq::is_flat() const { return n_active_ == 0 && master_db_ == 0.0; }

std::string Eq::summary(const EqSummaryWords& words) const {
    if (is_flat()) return words.off;
    std::string text;
    if (n_active_ == 1) {
        text = words.one_stage;
    } else if (n_active_ != 0) {
        const std::array<foundation::Placeholder, 1> n{{{"n", std::int64_t{n_active_}}}};
        text = foundation::fill_placeholders(words.stages, n);
    }
    // With no stage running the text is still empty here, so the gain stands alone without a
    // leading comma.
    if (master_db_ != 0.0) {
        if (!text.empty()) text += ", ";
        const std::array<foundation::Placeholder, 1> gain{{{"gain", format_signed_g(master_db_)}}};
        text += foundation::fill_placeholders(words.gain, gain);
    }
    return text;
}

Sections Eq::sections(double sample_rate) const {
    check_rate(sample_rate);
    std::vector<Section> rows;
    for (const Stage& stage : active()) rows.push_back(design(stage, sample_rate));
    // The master gain is an amplitude ratio, hence the divisor 20: -6 dB gives about 0.501.
    const double g = std::pow(10.0, master_db_ / 20.0);
    // The test is on g, not on master_db: a master gain too small to move g off 1.0 adds nothing.
    if (g != 1.0) {
        // With no stage to carry the gain, a row with b0 = g and zeros elsewhere simply multiplies
        // the signal by g.
        if (rows.empty()) {
            rows.push_back({g, 0.0, 0.0, 0.0, 0.0});
        } else {
            // Scaling b0, b1 and b2 scales the output alone. a1 and a2 must stay as they are,
            // since they place the poles and so decide stability.
            rows[0][0] *= g;
            rows[0][1] *= g;
            rows[0][2] *= g;
        }
    }
    Sections out;
    out.reserve(rows.size());
    for (const Section& row : rows) out.push_back(to_float(row));
    return out;
}

Bytes Eq::to_bytes(double sample_rate) const {
    Bytes blob;
    for (const SectionF& row : sections(sample_rate)) {
        for (float value : row) {
            auto bits = std::bit_cast<std::uint32_t>(value);
            // Shifting out the lowest byte first gives little-endian output on any host: 1.0f,
            // bits 0x3f800000, becomes 00 00 80 3f.
            for (int shift = 0; shift < 32; shift += 8) blob.push_back(static_cast<std::uint8_t>(bits >> shift));
        }
    }
    return blob;
}

std::vector<double> Eq::response_db(std::span<const double> freqs, double sample_rate, std::optional<int> stage) const {
    if (!stage) {
        Sections rows = sections(sample_rate);
        return calibration::response_db(std::span<const SectionF>(rows), freqs, sample_rate);
    }
    std::span<const Stage> running = active();
    // The index counts active stages only; a stage kept past n_active is refused although it
    // exists in stages().
    if (*stage < 0 || static_cast<std::size_t>(*stage) >= running.size())
        throw std::out_of_range("EQ stage index " + std::to_string(*stage) + " is not an active stage");
    // Rounded to float32 as sections() does, so the single-stage curve comes from the same
    // precision as the whole one.
    const SectionF row = to_float(design(running[static_cast<std::size_t>(*stage)], sample_rate));
    return calibration::response_db(std::span<const SectionF>(&row, 1), freqs, sample_rate);
}

bool Eq::stable(double sample_rate) const {
    Sections rows = sections(sample_rate);
    return std::all_of(rows.begin(), rows.end(), [](const SectionF& row) { return _stable(row); });
}

std::string repr(const Eq& eq) { return "Eq(" + quoted(format_spec(eq)) + ")"; }

std::ostream& operator<<(std::ostream& out, const Eq& eq) { return out << repr(eq); }

std::ostream& operator<<(std::ostream& out, const Stage& s) {
    return out << "Stage(" << quoted(s.kind()) << ", " << format_g(s.freq_hz()) << ", " << format_g(s.gain_db()) << ", "
               << format_g(s.q()) << ")";
}

// ---- text form ----

std::string_view _kind_key(std::string_view text) {
    // Case, spaces, hyphens and underscores are dropped before comparing, so "Low Shelf" and
    // "LOW_SHELF" both become "lowshelf". The result is a view of the constant key in KINDS, not
    // of `text`, so it stays valid after the input is gone.
    const std::string wanted = remove_chars(foundation::ascii_lower(strip(text)), " -_");
    for (const Kind& kind : KINDS) {
        if (kind.key == wanted || remove_chars(foundation::ascii_lower(kind.label), " -") == wanted) return kind.key;
    }
    unknown_kind(text);
}

double _num(std::string_view text, std::string_view what, double lo, double hi) {
    // Parsing never goes through the C locale; hexadecimal, "nan(...)", digit groups and partial
    // numbers such as "1e" are refused.
    std::optional<double> value = foundation::parse_real(text, foundation::NumberText::ascii);
    if (!value) throw EqError("EQ " + std::string(what) + " " + quoted(text) + " is not a number");
    // Written as a negated "inside" test so that a NaN, for which both comparisons are false, is
    // refused as well.
    if (!(lo <= *value && *value <= hi))
        throw EqError("EQ " + std::string(what) + " " + format_g(*value) + " is outside " + format_g(lo) + " to " +
                      format_g(hi));
    return *value;
}

// Reads items in order. Empty items and the words "flat", "off" and "none" add nothing, so empty
// text or a trailing semicolon is accepted. A repeated "gain" item replaces the earlier value, and
// its position among the stages has no effect.
Eq parse_spec(std::string_view text) {
    std::vector<Stage> stages;
    double master_db = 0.0;
    for (std::string_view raw : split(text, ';')) {
        const std::string_view item = strip(raw);
        const std::string lowered = foundation::ascii_lower(item);
        if (item.empty() || lowered == "flat" || lowered == "off" || lowered == "none") continue;

        const std::size_t colon = item.find(':');
        const std::string_view head = item.substr(0, colon);
        const std::string_view rest = colon == std::string_view::npos ? std::string_view{} : item.substr(colon + 1);
        if (foundation::ascii_lower(strip(head)) == "gain") {
            master_db = _num(rest, "master gain", MASTER_RANGE_DB.lo, MASTER_RANGE_DB.hi);
            continue;
        }

        // For "highpass:80::0.707" the fields are "80", "" and "0.707": the empty gain stays 0 and
        // Q is read from the third. An item without a colon has one empty field and is refused
        // below.
        const std::vector<std::string_view> fields = split(rest, ':');
        if (strip(fields[0]).empty() || fields.size() > 3)
            throw EqError("EQ stage " + quoted(item) + ": expected <type>:<Hz>[:<gain dB>[:<Q>]]");
        const std::string_view kind = _kind_key(head);
        const double freq = _num(fields[0], "frequency", FREQ_MIN_HZ, FREQ_MAX_HZ);
        double gain = 0.0;
        if (fields.size() > 1 && !strip(fields[1]).empty())
            gain = _num(fields[1], "gain", GAIN_RANGE_DB.lo, GAIN_RANGE_DB.hi);
        double q = 0.707;
        if (fields.size() > 2 && !strip(fields[2]).empty()) q = _num(fields[2], "Q", Q_RANGE.lo, Q_RANGE.hi);
        stages.emplace_back(std::string(kind), freq, gain, q);
    }
    // Counted only after every item has been read, so a malformed item is reported first.
    if (stages.size() > static_cast<std::size_t>(MAX_STAGES))
        throw EqError("EQ has " + std::to_string(stages.size()) + " stages; at most " + std::to_string(MAX_STAGES));
    // Taken before the padding, so the added stages stay inactive. Two parsed stages give n_active
    // 2, followed by the defaults from 125 Hz on.
    const auto n_active = static_cast<int>(stages.size());
    const std::vector<Stage>& defaults = DEFAULT_STAGES();
    for (std::size_t i = stages.size(); i < defaults.size(); ++i) stages.push_back(defaults[i]);
    return Eq(std::move(stages), n_active, master_db);
}

// Stages past the active ones are not written; reading the text back puts DEFAULT_STAGES in their
// places.
std::string format_spec(const Eq& eq) {
    std::vector<std::string> items;
    if (eq.master_db() != 0.0) items.push_back("gain:" + format_g(eq.master_db()));
    for (const Stage& s : eq.active()) {
        // A gain that is zero or has no effect leaves its field empty, but the colon stays so that
        // Q remains the third field.
        const std::string gain = has_gain(s.kind()) && s.gain_db() != 0.0 ? format_g(s.gain_db()) : "";
        items.push_back(s.kind() + ":" + format_g(s.freq_hz()) + ":" + gain + ":" + format_g(s.q()));
    }
    if (items.empty()) return "flat";
    std::string text;
    for (const std::string& item : items) {
        if (!text.empty()) text += ";";
        text += item;
    }
    return text;
}

std::string describe_stage(const Stage& s) {
    const Kind* kind = find_kind(s.kind());
    if (kind == nullptr) throw std::out_of_range("no EQ stage type " + quoted(s.kind()));
    std::string text = std::string(kind->label) + " " + format_g(s.freq_hz()) + " Hz";
    if (has_gain(s.kind())) text += ", " + format_signed_g(s.gain_db()) + " dB";
    return text + ", Q " + format_g(s.q());
}

Eq with_stage(const Eq& eq, int index, const StageChanges& changes) {
    // Checked against all stages, not just the active ones, so an idle stage can be edited before
    // it is switched on.
    if (index < 0 || static_cast<std::size_t>(index) >= eq.stages().size())
        throw std::out_of_range("EQ stage index " + std::to_string(index) + " is out of range");
    std::vector<Stage> stages = eq.stages();
    // `old` refers to the element about to be replaced. The new Stage is complete before the
    // assignment, so its fields are still intact when read.
    const Stage& old = stages[static_cast<std::size_t>(index)];
    stages[static_cast<std::size_t>(index)] =
        Stage(changes.kind.value_or(old.kind()), changes.freq_hz.value_or(old.freq_hz()),
              changes.gain_db.value_or(old.gain_db()), changes.q.value_or(old.q()));
    return Eq(std::move(stages), eq.n_active(), eq.master_db());
}

// ---- design ----

Section design(const Stage& stage, double sample_rate) {
    check_rate(sample_rate);
    const double fs = sample_rate;
    // The cap is applied last and wins over the minimum at very low rates. Staying below half the
    // sample rate keeps sin(w0), and so alpha, above zero.
    const double f = std::min(std::max(stage.freq_hz(), FREQ_MIN_HZ), 0.49 * fs);
    const double q = std::min(std::max(stage.q(), Q_RANGE.lo), Q_RANGE.hi);
    const double w0 = (2.0 * std::numbers::pi * f) / fs;
    const double cw = std::cos(w0);
    const double sw = std::sin(w0);
    const double alpha = sw / (2.0 * q);
    // A is the square root of the amplitude gain, hence 40 and not 20. A peaking stage reaches A *
    // A at its centre: 6 dB gives A of about 1.413 and a peak of about 1.995.
    const double A = std::pow(10.0, stage.gain_db() / 40.0);

    double b0 = 0, b1 = 0, b2 = 0, a0 = 0, a1 = 0, a2 = 0;
    const std::string& kind = stage.kind();
    if (kind == "peaking") {
        // At 0 dB A is 1 and the numerator equals the denominator, so the stage passes the signal
        // unchanged.
        b0 = 1 + alpha * A, b1 = -2 * cw, b2 = 1 - alpha * A;
        a0 = 1 + alpha / A, a1 = -2 * cw, a2 = 1 - alpha / A;
    } else if (kind == "lowshelf" || kind == "highshelf") {
        // The two shelves differ only in the signs that s flips, so one set of formulas serves
        // both.
        const double s = kind == "lowshelf" ? 1.0 : -1.0;
        const double sq = 2 * std::sqrt(A) * alpha;
        b0 = A * ((A + 1) - s * (A - 1) * cw + sq);
        b1 = 2 * s * A * ((A - 1) - s * (A + 1) * cw);
        b2 = A * ((A + 1) - s * (A - 1) * cw - sq);
        a0 = (A + 1) + s * (A - 1) * cw + sq;
        a1 = -2 * s * ((A - 1) + s * (A + 1) * cw);
        a2 = (A + 1) + s * (A - 1) * cw - sq;
    } else if (kind == "lowpass" || kind == "highpass") {
        const bool low = kind == "lowpass";
        // This k gives a gain of 1 at 0 Hz for the low-pass and at half the sample rate for the
        // high-pass.
        const double k = low ? (1 - cw) / 2 : (1 + cw) / 2;
        b0 = k, b1 = low ? 2 * k : -2 * k, b2 = k;
        a0 = 1 + alpha, a1 = -2 * cw, a2 = 1 - alpha;
    } else if (kind == "notch") {
        // The numerator is zero exactly at w0, which makes the notch.
        b0 = 1, b1 = -2 * cw, b2 = 1;
        a0 = 1 + alpha, a1 = -2 * cw, a2 = 1 - alpha;
    } else if (kind == "bandpass") {
        // The gain at w0 is 1, whatever the Q.
        b0 = alpha, b1 = 0, b2 = -alpha;
        a0 = 1 + alpha, a1 = -2 * cw, a2 = 1 - alpha;
    } else {
        unknown_kind(kind);
    }
    // Dividing by a0 makes it 1, so it need not be stored; the order here is the one the blob and
    // _stable rely on.
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

std::vector<double> response_db(std::span<const SectionF> sections, std::span<const double> freqs, double sample_rate) {
    return response_of(sections, freqs, sample_rate);
}

std::vector<double> response_db(std::span<const Section> sections, std::span<const double> freqs, double sample_rate) {
    return response_of(sections, freqs, sample_rate);
}

bool _stable(const Section& sec) {
    // Tested on all five values, because the pole conditions below would not notice a NaN or
    // infinity in b0, b1 or b2.
    if (!std::all_of(sec.begin(), sec.end(), [](double v) { return std::isfinite(v); })) return false;
    const double a1 = sec[3], a2 = sec[4];
    // Both poles lie inside the unit circle exactly when these two hold. With a2 = 0.95, a1 = -1.9
    // passes (1.9 < 1.95) and a1 = -1.96 does not.
    return std::abs(a2) < 1.0 && std::abs(a1) < 1.0 + a2;
}

bool _stable(const SectionF& sec) {
    Section wide{};
    // Widening is exact, so the verdict is on the rounded coefficients, which can differ from the
    // double design near the limit.
    for (std::size_t i = 0; i < 5; ++i) wide[i] = sec[i];
    return _stable(wide);
}

std::string c_array(const Eq& eq, double sample_rate, std::string_view name) {
    const Sections rows = eq.sections(sample_rate);
    std::vector<std::string> notes;
    for (const Stage& s : eq.active()) notes.push_back(describe_stage(s));
    // Labels the gain-only row and guarantees that notes[0] exists.
    if (notes.empty()) notes.emplace_back("master gain");
    if (eq.master_db() != 0.0 && eq.n_active() != 0)
        notes[0] += ", with the " + format_signed_g(eq.master_db()) + " dB master gain";

    std::string text = "/* " + std::to_string(eq.n_active()) + " stage(s), master " + format_signed_g(eq.master_db()) +
                       " dB, at " + foundation::format_fixed(std::trunc(sample_rate), 0) + " Hz */\n";
    // C has no zero-length arrays, so a flat EQ still declares one row, filled with a pass-through
    // section below.
    text +=
        "const float " + std::string(name) + "[" + std::to_string(std::max<std::size_t>(rows.size(), 1)) + "][5] = {\n";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        text += "    { ";
        for (std::size_t k = 0; k < 5; ++k) {
            if (k) text += ", ";
            text += c_float(rows[i][k]);
        }
        text += " },  /* " + (i < notes.size() ? notes[i] : std::string()) + " */\n";
    }
    if (rows.empty()) text += "    { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f },  /* flat: use 0 sections */\n";
    text += "};";
    return text;
}

}  // namespace tarkel::calibration

std::size_t std::hash<tarkel::calibration::Stage>::operator()(const tarkel::calibration::Stage& s) const noexcept {
    // std::hash<double> maps 0.0 and -0.0 alike, as equality does.
    std::size_t seed = std::hash<std::string>{}(s.kind());
    tarkel::calibration::hash_combine(seed, std::hash<double>{}(s.freq_hz()));
    tarkel::calibration::hash_combine(seed, std::hash<double>{}(s.gain_db()));
    tarkel::calibration::hash_combine(seed, std::hash<double>{}(s.q()));
    return seed;
}

// Covers the inactive stages too, matching operator==, which compares the whole vector.
std::size_t std::hash<tarkel::calibration::Eq>::operator()(const tarkel::calibration::Eq& eq) const noexcept {
    std::size_t seed = std::hash<int>{}(eq.n_active());
    tarkel::calibration::hash_combine(seed, std::hash<double>{}(eq.master_db()));
    for (const auto& stage : eq.stages())
        tarkel::calibration::hash_combine(seed, std::hash<tarkel::calibration::Stage>{}(stage));
    return seed;
}
