#include "dod_calibrator/ubf/calfile.h"

#include "foundation/error.h"
#include "foundation/json_writer.h"
#include "foundation/npz.h"
#include "foundation/text.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <numeric>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace tarkel::ubf {
namespace {

using foundation::NpyArray;
using foundation::Value;

// The seven metadata keys a stored calibration must hold, in the order load reads them.
constexpr std::array<std::string_view, 7> REQUIRED_KEYS = {"channels", "ref",      "nfft",     "hop",
                                                           "sr",       "wpe_taps", "wpe_delay"};

std::vector<std::size_t> dims_of(const signal::Shape& shape) { return {shape.dims().begin(), shape.dims().end()}; }

NpyArray single_complex(const NdArray<cd>& a) {
    std::vector<cf> values(a.size());
    std::transform(a.values().begin(), a.values().end(), values.begin(), [](cd v) { return cf(v); });
    return NpyArray::from_c8(dims_of(a.shape()), values);
}

NpyArray single_real(const NdArray<double>& a) {
    std::vector<float> values(a.size());
    std::transform(a.values().begin(), a.values().end(), values.begin(),
                   [](double v) { return static_cast<float>(v); });
    return NpyArray::from_f4(dims_of(a.shape()), values);
}

// The archive's members in the order of the file table, each only when present.
std::vector<std::pair<std::string, NpyArray>> array_members(const CalFile& cal) {
    std::vector<std::pair<std::string, NpyArray>> members;
    if (cal.w) members.emplace_back("w", single_complex(*cal.w));
    if (cal.nb) members.emplace_back("nb", single_real(*cal.nb));
    if (cal.g_wpe) members.emplace_back("g_wpe", single_complex(*cal.g_wpe));
    if (cal.eq) members.emplace_back("eq", single_real(*cal.eq));
    if (cal.d) members.emplace_back("d", single_complex(*cal.d));
    if (cal.kappa) members.emplace_back("kappa", single_real(*cal.kappa));
    if (cal.gate_thr) members.emplace_back("gate_thr", single_real(*cal.gate_thr));
    return members;
}

Value integer_list(const std::vector<std::int64_t>& values) {
    Value::Array items(values.begin(), values.end());
    return Value(std::move(items));
}

// A metadata value as a summary shows it: a text bare, a whole number in decimal, anything else
// as compact JSON so the summary stays on one line.
std::string shown(const Value& value) {
    if (value.is_text()) return value.as_text();
    if (value.is_int()) return std::to_string(value.as_int());
    return foundation::json_compact(value);
}

std::string channel_list(const std::vector<std::int64_t>& channels) { return foundation::literal_int_list(channels); }

// The largest calibration file read: calibrations are a few megabytes; the cap leaves room for far
// larger arrays and stops a device or an endless file (FileRefusedError).
constexpr std::uint64_t MAX_CALFILE_BYTES = std::uint64_t{512} << 20;

// The sizes a calibration is read within, so that what a file makes the reader inflate follows
// from plausible sizes, never from the file alone. The enhancer writes nfft 1024 with hop 512, 1 to
// 8 capsules, 10 taps and 1 or 4 gate bands (about 345,000 values at 8 capsules); these bounds leave
// room far beyond that.
constexpr std::int64_t MAX_NFFT = std::int64_t{1} << 16;
constexpr std::size_t MAX_CAPSULES = 64;
constexpr std::int64_t MAX_WPE_TAPS = 64;
constexpr std::size_t MAX_GATE_BANDS = 64;
// Every array together, in values: 128 MiB in double precision.
constexpr std::uint64_t MAX_CALIBRATION_VALUES = std::uint64_t{1} << 23;
// The metadata text as stored (4 bytes a character in the form the writer uses): the enhancer's
// takes a kilobyte or two.
constexpr std::uint64_t MAX_META_BYTES = std::uint64_t{4} << 20;

bool finite(double v) { return std::isfinite(v); }
bool finite(cd v) { return std::isfinite(v.real()) && std::isfinite(v.imag()); }

class Loader {
public:
    explicit Loader(const std::filesystem::path& path) : path_(path.string()), npz_(path, MAX_CALFILE_BYTES) {}

    CalFile load() {
        const Value stored = metadata();
        const Value* format = stored.get("format");
        if (!format || !format->is_text() ||
            std::find(CalFile::ACCEPTED.begin(), CalFile::ACCEPTED.end(), format->as_text()) == CalFile::ACCEPTED.end())
            throw UbfError(path_ + ": not a " + std::string(CalFile::FORMAT) + " calibration");
        for (std::string_view key : REQUIRED_KEYS)
            if (!stored.get(key)) throw UbfError(path_ + ": calibration metadata lacks " + foundation::quoted(key));

        CalFile cal;
        const Value& channels = *stored.get("channels");
        if (!channels.is_array()) throw UbfError(path_ + ": calibration metadata 'channels' is not a list");
        for (const Value& channel : channels.as_array()) cal.channels.push_back(integer("channels", channel));
        cal.ref = integer("ref", *stored.get("ref"));
        cal.nfft = integer("nfft", *stored.get("nfft"));
        cal.hop = integer("hop", *stored.get("hop"));
        cal.sr = integer("sr", *stored.get("sr"));
        cal.wpe_taps = integer("wpe_taps", *stored.get("wpe_taps"));
        cal.wpe_delay = integer("wpe_delay", *stored.get("wpe_delay"));
        if (const Value* gain = stored.get("gain_db")) {
            if (!gain->is_number() && !gain->is_bool())
                throw UbfError(path_ + ": calibration metadata 'gain_db' is not a number (" + gain->literal() + ")");
            cal.gain_db = gain->is_bool() ? (gain->as_bool() ? 1.0 : 0.0) : gain->as_real();
        }
        require_sizes(cal);
        // Every stored array has the shape the calibration's own framing, channels and taps give
        // it, so that a member is refused from its header, before its elements are inflated.
        const auto F = static_cast<std::size_t>(cal.nfft / 2 + 1);
        const std::size_t M = cal.channels.size();
        const auto taps = static_cast<std::size_t>(cal.wpe_taps);
        const std::string framing = "nfft " + std::to_string(cal.nfft);
        const std::string with_channels = framing + " and " + std::to_string(M) + " channels";
        const Expected w{"w", {F, M}, with_channels}, nb{"nb", {F}, framing},
            g_wpe{"g_wpe",
                  {F, taps * M, M},
                  framing + ", " + std::to_string(M) + " channels and " + std::to_string(taps) + " taps"},
            eq{"eq", {F}, framing}, d{"d", {F, M}, with_channels}, kappa{"kappa", {F}, framing},
            gate_thr{"gate_thr", {MAX_GATE_BANDS}, "", true};
        require_total({w, nb, g_wpe, eq, d, kappa, gate_thr});
        cal.w = complex_entry(w);
        cal.nb = real_entry(nb);
        cal.g_wpe = complex_entry(g_wpe);
        cal.eq = real_entry(eq);
        cal.d = complex_entry(d);
        cal.kappa = real_entry(kappa);
        cal.gate_thr = real_entry(gate_thr);
        cal.meta = stored.as_object();
        return cal;
    }

private:
    // The shape a stored array must have, and what gives it that shape. The gate thresholds, one
    // per gate band, are counted nowhere else: theirs is one axis of at most as many as the bound.
    struct Expected {
        std::string_view name;
        std::vector<std::size_t> shape;
        std::string source;
        bool at_most = false;  // the one extent is a bound, not the extent itself

        [[nodiscard]] std::uint64_t values() const {
            return std::accumulate(shape.begin(), shape.end(), std::uint64_t{1}, std::multiplies<>());
        }
    };

    Value metadata() const {
        if (!npz_.contains("meta")) throw UbfError(path_ + ": calibration lacks the entry 'meta'");
        const std::string label = entry_label("meta");
        const std::vector<std::string> texts =
            npz_.read(
                    "meta",
                    [&](const foundation::NpyHeader& header) {
                        if (!header.is_text()) throw foundation::NpzError(label + " holds numbers, not text");
                        if (header.count != 1)
                            throw UbfError(label + " holds " + std::to_string(header.count) + " texts, not one");
                        if (header.item_size > MAX_META_BYTES)
                            throw UbfError(label + " holds " + std::to_string(header.item_size) +
                                           " bytes of text, more than the " + std::to_string(MAX_META_BYTES) +
                                           " calibration metadata may take");
                    },
                    label)
                .to_texts();
        Value stored;
        try {
            stored = foundation::parse_json(texts[0]);
        } catch (const foundation::JsonSyntaxError& e) {
            throw UbfError(path_ + ": " + e.what());
        }
        if (!stored.is_object()) throw UbfError(path_ + ": calibration metadata is not a keyed record");
        return stored;
    }

    // The framing, the capsules and the taps within the bounds above, before any array is looked at.
    void require_sizes(const CalFile& cal) const {
        const auto refuse = [&](std::string_view key, std::int64_t value, const std::string& range) {
            throw UbfError(path_ + ": calibration metadata " + foundation::quoted(key) + " holds " +
                           std::to_string(value) + ", not " + range);
        };
        if (cal.nfft < 1 || cal.nfft > MAX_NFFT) refuse("nfft", cal.nfft, "1 to " + std::to_string(MAX_NFFT));
        if (cal.hop < 1 || cal.hop > cal.nfft) refuse("hop", cal.hop, "1 to its nfft " + std::to_string(cal.nfft));
        if (cal.channels.size() > MAX_CAPSULES)
            throw UbfError(path_ + ": calibration metadata 'channels' lists " + std::to_string(cal.channels.size()) +
                           " channels, more than the " + std::to_string(MAX_CAPSULES) + " a calibration may have");
        if (cal.wpe_taps < 0 || cal.wpe_taps > MAX_WPE_TAPS)
            refuse("wpe_taps", cal.wpe_taps, "0 to " + std::to_string(MAX_WPE_TAPS));
    }

    // What the present arrays need in all, from their expected shapes alone.
    void require_total(std::initializer_list<Expected> arrays) const {
        std::uint64_t total = 0;
        for (const Expected& a : arrays)
            if (npz_.contains(a.name)) total += a.values();
        if (total > MAX_CALIBRATION_VALUES)
            throw UbfError(path_ + ": the calibration's arrays need " + std::to_string(total) +
                           " values, more than the " + std::to_string(MAX_CALIBRATION_VALUES) +
                           " a calibration may hold");
    }

    std::string entry_label(std::string_view name) const { return path_ + ": entry " + foundation::quoted(name); }

    // The array `name`, its header checked against its axes and `expected` before its elements
    // are inflated.
    NpyArray entry(const Expected& expected) const {
        const std::string label = entry_label(expected.name);
        return npz_.read(
            expected.name,
            [&](const foundation::NpyHeader& header) {
                check_axes(label, header.shape);
                if (expected.at_most) {
                    if (header.shape.size() != 1 || header.shape[0] > expected.shape[0])
                        throw UbfError(label + " has shape " + shape_text(header.shape) +
                                       ", not one value for each of at most " + std::to_string(expected.shape[0]) +
                                       " gate bands");
                } else if (header.shape != expected.shape) {
                    throw UbfError(label + " has shape " + shape_text(header.shape) + ", its " + expected.source +
                                   " need " + shape_text(expected.shape));
                }
                if (header.is_text()) throw UbfError(label + " holds text, not numbers");
            },
            label);
    }

    static std::string shape_text(const std::vector<std::size_t>& shape) {
        return signal::Shape(std::span<const std::size_t>(shape)).text();
    }

    // The stored scalar as an integer, as a numeric conversion takes it: a boolean as 0 or 1, a
    // finite real truncated toward zero.
    std::int64_t integer(std::string_view key, const Value& value) const {
        if (value.is_int()) return value.as_int();
        if (value.is_bool()) return value.as_bool() ? 1 : 0;
        if (value.is_real() && std::isfinite(value.as_real()) && std::abs(value.as_real()) < 9.2e18)
            return static_cast<std::int64_t>(value.as_real());
        throw UbfError(path_ + ": calibration metadata " + foundation::quoted(key) + " holds " + value.literal() +
                       ", not an integer");
    }

    static void check_axes(const std::string& label, const std::vector<std::size_t>& shape) {
        if (shape.empty() || shape.size() > signal::Shape::MAX_RANK)
            throw UbfError(label + " has " + std::to_string(shape.size()) + " axes; calibration arrays have 1 to 4");
    }

    // A calibration is applied as stored: one value that is not finite silences the whole output
    // of a run, so it is refused where it is read, at its first index.
    template <class T>
    std::optional<NdArray<T>> finite_array(std::string_view name, NdArray<T> a) const {
        const std::span<const T> values = a.values();
        const auto bad = std::find_if(values.begin(), values.end(), [](T v) { return !finite(v); });
        if (bad == values.end()) return a;
        std::vector<std::size_t> index(a.rank());
        for (auto rest = static_cast<std::size_t>(bad - values.begin()), axis = a.rank(); axis-- > 0;) {
            index[axis] = rest % a.dim(axis);
            rest /= a.dim(axis);
        }
        throw UbfError(entry_label(name) + " holds a non-finite value at " + foundation::literal_int_list(index));
    }

    std::optional<NdArray<cd>> complex_entry(const Expected& expected) const {
        if (!npz_.contains(expected.name)) return std::nullopt;
        const NpyArray a = entry(expected);
        return finite_array(expected.name,
                            NdArray<cd>(signal::Shape(std::span<const std::size_t>(a.shape())), a.to_c128()));
    }

    std::optional<NdArray<double>> real_entry(const Expected& expected) const {
        if (!npz_.contains(expected.name)) return std::nullopt;
        const NpyArray a = entry(expected);
        return finite_array(expected.name,
                            NdArray<double>(signal::Shape(std::span<const std::size_t>(a.shape())), a.to_f64()));
    }

    std::string path_;
    foundation::NpzReader npz_;
};

}  // namespace

std::time_t system_now() { return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()); }

std::string local_time_text(std::time_t t) {
    std::tm local{};
    if (!localtime_r(&t, &local)) throw UbfError("the time " + std::to_string(t) + " has no local form");
    char text[64];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return std::string(text, n);
}

std::int64_t CalFile::ref_channel() const noexcept {
    if (ref >= 0 && static_cast<std::uint64_t>(ref) < channels.size()) return channels[static_cast<std::size_t>(ref)];
    return ref;
}

CalFile CalFile::eq_only() const {
    CalFile out;
    out.channels = channels;
    out.ref = ref;
    out.nfft = nfft;
    out.hop = hop;
    out.sr = sr;
    out.eq = eq;
    out.meta = meta;
    out.meta.set("eq_only", true);
    return out;
}

std::string CalFile::describe() const {
    const auto set_entry = [&](std::string_view key) -> const Value* {
        const Value* value = meta.find(key);
        return value && value->truthy() ? value : nullptr;
    };
    const auto device_suffix = [&] {
        const Value* device = set_entry("device");
        return device ? ", device=" + shown(*device) : std::string();
    };
    const std::string mics = std::to_string(channels.size()) + " mics " + channel_list(channels);
    const std::string framing = std::to_string(nfft) + "/" + std::to_string(hop) + " @ " + std::to_string(sr) + " Hz";
    if (!w && !eq) {
        const Value* lobe = meta.find("lobe");
        return "talker side only (" + (lobe ? shown(*lobe) : std::string("?")) + "), " + mics + device_suffix();
    }
    if (is_eq_only()) return "EQ only, " + mics + ", " + framing + device_suffix();
    const auto state = [](bool present) { return present ? "stored" : "none"; };
    std::string out = mics + ", ref ch" + std::to_string(ref) + ", " + framing + ", dereverb " +
                      state(g_wpe.has_value()) + ", EQ " + state(eq.has_value()) + ", dynamic stages " +
                      state(d.has_value());
    for (std::string_view key : {"device", "preset", "source", "created"})
        if (const Value* value = set_entry(key)) out += ", " + std::string(key) + "=" + shown(*value);
    return out;
}

std::filesystem::path CalFile::file_for(const std::filesystem::path& path) {
    std::filesystem::path target = path;
    if (!target.native().ends_with(".npz")) target += ".npz";
    return target;
}

std::filesystem::path CalFile::save(const std::filesystem::path& path, const CalClock& now) const {
    foundation::Object stored = meta;
    if (gain_db) stored.set("gain_db", *gain_db);
    stored.set("ref_ch", ref_channel());
    stored.set("format", std::string(FORMAT));
    stored.set("channels", integer_list(channels));
    stored.set("ref", ref);
    stored.set("nfft", nfft);
    stored.set("hop", hop);
    stored.set("sr", sr);
    stored.set("wpe_taps", wpe_taps);
    stored.set("wpe_delay", wpe_delay);
    stored.set("created", local_time_text(now()));
    for (const auto& [key, value] : stored) {
        try {
            (void)foundation::json_compact(value);
        } catch (const InternalError&) {
            throw UbfError("calibration metadata " + foundation::quoted(key) + " has no JSON form");
        }
    }
    const std::string text = foundation::json_line(Value(std::move(stored)));

    std::vector<std::pair<std::string, NpyArray>> members;
    members.emplace_back("meta", NpyArray::from_texts({}, std::span(&text, 1)));
    for (auto& member : array_members(*this)) members.push_back(std::move(member));

    const std::filesystem::path target = file_for(path);
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path());
    foundation::write_npz(target, members);
    return target;
}

CalFile CalFile::load(const std::filesystem::path& path) {
    try {
        return Loader(path).load();
    } catch (const foundation::NpzError& e) {
        // The archive layer's refusals name the file and the entry already; callers of the
        // enhancer catch one kind of refusal.
        throw UbfError(e.what());
    }
}

}  // namespace tarkel::ubf
