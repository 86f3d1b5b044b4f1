/*
 * Reads a loosely typed engine block into a spec, writes a spec back as a block, and gives specs
 * equality, a hash and a text form. Reading falls back instead of failing on bad content: an
 * unknown array or a refused mic geometry yields the whole default spec, while an unusable single
 * field is dropped or replaced by its default. The kit and take entry points only choose which
 * block to read and then go through the same reader. Equality, hash and text each list every field
 * by hand, so a new field has to be added to all three.
 */
#include "doa/engine_spec.h"

#include "foundation/console.h"
#include "foundation/error.h"
#include "foundation/text.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <span>

namespace tarkel::doa {

namespace {

using foundation::Object;
using foundation::Value;

// ---- the reading rules of an engine block ----

const Value* member(const Value& block, std::string_view key) {
    // A key holding null is treated like a missing key, so the callers need only one test.
    const Value* value = block.get(key);
    return value && !value->is_null() ? value : nullptr;
}

// A value that counts as given (not null, false, zero, empty) as text, else the default.
std::string text_rule(const Value& block, std::string_view key, std::string_view fallback) {
    const Value* value = block.get(key);
    return value && value->truthy() ? value->plain_text() : std::string(fallback);
}

std::optional<double> number_rule(const Value& block, std::string_view key) {
    const Value* value = member(block, key);
    return value ? real_number(*value) : std::nullopt;
}

// Exactly four elements, each an integer by the integer rule; anything else drops the list.
std::optional<std::vector<int>> cardioid_columns(const Value& block) {
    const Value* value = member(block, "cardioid_columns");
    if (!value || !value->is_array() || value->as_array().size() != 4) return std::nullopt;
    std::vector<int> columns;
    // One bad element drops the whole list, since the position in the list matters and a shortened
    // list would shift the columns after it.
    for (const Value& item : value->as_array()) {
        const std::optional<int> column = whole_number(item);
        if (!column) return std::nullopt;
        columns.push_back(*column);
    }
    return columns;
}

// Only reports; the caller itself puts the fallback in place. `fallback` must therefore name what
// the caller really goes on with.
void warn(const std::string& what, std::string_view fallback) {
    foundation::write_err("[doa-engine] " + what + "; using " + foundation::quoted(fallback) + "\n");
}

// ---- literal forms ----

std::string literal(const std::string& text) { return foundation::quoted(text); }
std::string literal(double value) { return foundation::repr_real(value); }
std::string literal(int value) { return foundation::literal_int(value); }
std::string literal(const std::vector<int>& values) { return foundation::literal_int_list(values); }
std::string literal(const MicRecord& mic) {
    // A flat list of seven items: position, direction, then the pattern.
    std::vector<std::string> items;
    for (double value : {mic.x_mm, mic.y_mm, mic.z_mm, mic.dx, mic.dy, mic.dz}) items.push_back(literal(value));
    items.push_back(literal(mic.pattern));
    return foundation::literal_list(items);
}
std::string literal(const std::vector<MicRecord>& mics) {
    std::vector<std::string> items;
    for (const MicRecord& mic : mics) items.push_back(literal(mic));
    return foundation::literal_list(items);
}
// The overloads for numbers, text and integer lists have to stand above this template. Their types
// bring in no lookup by argument from this namespace, so one declared further down would not be
// found here.
template <class T>
std::string literal(const std::optional<T>& value) {
    return value ? literal(*value) : foundation::literal_none();
}

// ---- equality and hashing ----

bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }
// Text, integers and vectors land here and compare by their own ==. A double prefers the plain
// overload above, which treats two NaNs as equal; without that, a spec holding a NaN spacing would
// not equal its own copy.
template <class T>
bool same(const T& a, const T& b) {
    return a == b;
}
template <class T>
bool same(const std::optional<T>& a, const std::optional<T>& b) {
    return a.has_value() == b.has_value() && (!a || same(*a, *b));
}

// The result depends on the order of the calls, so swapping two values, such as the horizontal and
// vertical spacing, normally changes the hash. The added constant makes a part of 0 change a seed
// of 0 as well.
void mix(std::size_t& seed, std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }
// Every NaN hashes alike and 0.0 like -0.0, as equality has them.
std::size_t hash_of(double value) { return std::isnan(value) ? 0x7ff8u : std::hash<double>{}(value); }
std::size_t hash_of(int value) { return std::hash<int>{}(value); }
std::size_t hash_of(const std::string& text) { return std::hash<std::string>{}(text); }
std::size_t hash_of(const MicRecord& mic) {
    std::size_t seed = hash_of(mic.pattern);
    for (double value : {mic.x_mm, mic.y_mm, mic.z_mm, mic.dx, mic.dy, mic.dz}) mix(seed, hash_of(value));
    return seed;
}
template <class T>
std::size_t hash_of(const std::vector<T>& items) {
    // Starting from the length lets a list holding one 0 hash differently from an empty list.
    std::size_t seed = items.size();
    for (const T& item : items) mix(seed, hash_of(item));
    return seed;
}
template <class T>
std::size_t hash_of(const std::optional<T>& value) {
    // The added 1 separates an absent value from a present one that hashes to 0: no list gives 0,
    // an empty list gives 1. Equality tells these two apart as well.
    return value ? hash_of(*value) + 1 : 0;
}

}  // namespace

// ---- derived properties ----

bool EngineSpec::is_generic() const { return array == GENERIC_ARRAY; }

// The channel count is fixed for every array but the generic one, which must bring its own. The
// reader takes it from the parsed geometry; a generic spec put together without it throws here,
// and so does min_channels, which calls this.
int EngineSpec::feed_channels() const {
    if (!is_generic()) return N_INPUT_CHANNELS;
    if (!n_input_channels) throw InternalError("a generic DoA engine description without n_input_channels");
    return *n_input_channels;
}

int EngineSpec::min_channels() const {
    if (is_generic()) return feed_channels();
    // Columns count from 0 and may come in any order, so the highest one decides: columns 0, 1, 5,
    // 2 need 6 channels. An empty list counts as no list.
    if (input_cols && !input_cols->empty()) return *std::max_element(input_cols->begin(), input_cols->end()) + 1;
    return N_INPUT_CHANNELS;
}

// ---- the reader ----

EngineSpec EngineSpec::from_doa_camera(const std::optional<Object>& block) {
    return block ? from_doa_camera(Value(*block)) : DEFAULT_SPEC;
}

EngineSpec EngineSpec::from_doa_camera(const Value& block) {
    if (!block.is_object()) return DEFAULT_SPEC;
    EngineSpec spec;
    spec.array = text_rule(block, "array", DEFAULT_ARRAY);
    // Tested before the other fields are read, because this return discards the rest of the block
    // too, its gain and model included.
    if (!is_known_array(spec.array)) {
        warn("unknown DoA array " + foundation::quoted(spec.array), DEFAULT_ARRAY);
        return DEFAULT_SPEC;
    }
    spec.input_cols = cardioid_columns(block);
    spec.search_grid = text_rule(block, "search_grid", DEFAULT_SEARCH_GRID);
    // Unlike an unknown array, an unknown grid costs only the grid; the block's other fields are
    // still read.
    if (!grid_code(spec.search_grid)) {
        warn("unknown search grid " + foundation::quoted(spec.search_grid), DEFAULT_SEARCH_GRID);
        spec.search_grid = DEFAULT_SEARCH_GRID;
    }
    // A count that is zero, negative or not a whole number leaves `grid_points` unset, without a
    // warning.
    if (const Value* points = member(block, "grid_points"))
        if (const std::optional<int> count = whole_number(*points); count && *count > 0) spec.grid_points = count;
    if (spec.is_generic()) {
        try {
            // Parsed into a local first, so the spec takes over a complete geometry or none. Only
            // MicGeometryError leads to the fallback; other exceptions leave the reader.
            MicGeometry geometry = parse_mic_geometry(block);
            spec.mics = std::move(geometry.mics);
            spec.mic_columns = std::move(geometry.columns);
            spec.n_input_channels = geometry.n_input_channels;
            spec.sound_speed_mps = geometry.sound_speed_mps;
        } catch (const MicGeometryError& refused) {
            warn("unusable mic array (" + std::string(refused.what()) + ")", DEFAULT_ARRAY);
            return DEFAULT_SPEC;
        }
        // A generic array names a column per mic.
        spec.input_cols.reset();
    }
    spec.model = text_rule(block, "rnnoise_model", DEFAULT_SPEC.model);
    spec.h_mm = number_rule(block, "mic_spacing_h_mm");
    spec.v_mm = number_rule(block, "mic_spacing_v_mm");
    spec.tracked_source_rate = number_rule(block, "tracked_source_rate");
    spec.input_gain = number_rule(block, "input_gain").value_or(DEFAULT_INPUT_GAIN);
    // A missing key is passed on as an empty value, so the hold goes through clamp_hold in every
    // case.
    const Value* hold = block.get("hold_latency_s");
    spec.hold_latency_s = clamp_hold(hold ? *hold : Value());
    return spec;
}

EngineSpec EngineSpec::for_kit(std::optional<std::string_view> kit, const DoaCameraLookup& lookup) {
    if (!kit || kit->empty()) return DEFAULT_SPEC;
    try {
        // The try block covers the lookup and the reading of its answer, so any standard exception
        // from either ends in the default spec, with no message from here.
        return from_doa_camera(lookup(*kit));
    } catch (const std::exception&) {
        // A registry that cannot answer leaves the kit on the default tracker.
        return DEFAULT_SPEC;
    }
}

EngineSpec EngineSpec::for_take(const std::optional<TakeEngineFields>& take, const DoaCameraLookup& lookup) {
    if (!take) return DEFAULT_SPEC;
    // The block stored with the take wins over the kit's present one, so a later change to the kit
    // does not alter how the take is read. If the stored block is unusable the result is the
    // default spec; the kit is asked only when the block is empty.
    if (!take->engine.empty()) return from_doa_camera(Value(take->engine));
    return for_kit(take->kit, lookup);
}

double EngineSpec::clamp_hold(const Value& latency_s) {
    const std::optional<double> value = real_number(latency_s);
    return value ? clamp_hold(*value) : 0.0;
}

double EngineSpec::clamp_hold(double latency_s) {
    // NaN and both infinities become 0, so an infinite hold does not turn into the longest one.
    // This has to come before the clamp, which would let NaN through. Finite values are limited:
    // -1 gives 0, and anything above MAX_HOLD_LATENCY_S gives that maximum.
    if (!std::isfinite(latency_s)) return 0.0;
    return std::clamp(latency_s, 0.0, MAX_HOLD_LATENCY_S);
}

// ---- the writer ----

Object EngineSpec::to_sidecar() const {
    Object block;
    block.set("array", array);
    block.set("rnnoise_model", model);
    block.set("input_gain", input_gain);
    // Optional fields are written only when set, so that reading the block back leaves them unset
    // again instead of finding a made-up number.
    if (h_mm) block.set("mic_spacing_h_mm", *h_mm);
    if (v_mm) block.set("mic_spacing_v_mm", *v_mm);
    if (tracked_source_rate) block.set("tracked_source_rate", *tracked_source_rate);
    if (input_cols && !input_cols->empty()) {
        Value::Array columns(input_cols->begin(), input_cols->end());
        block.set("cardioid_columns", Value(std::move(columns)));
    }
    // The default grid is left out, and the reader fills in DEFAULT_SEARCH_GRID for a missing key.
    // The hold below works alike: 0 is not written and a missing one is read as 0.
    if (search_grid != DEFAULT_SPEC.search_grid) block.set("search_grid", search_grid);
    if (grid_points) block.set("grid_points", *grid_points);
    if (hold_latency_s > 0.0) block.set("hold_latency_s", hold_latency_s);
    if (!is_generic()) return block;

    Value::Array mic_list;
    // For a generic spec the mic and column lists are always written, as empty lists when the spec
    // has none.
    for (const MicRecord& mic : mics.value_or(std::vector<MicRecord>{})) {
        Object entry;
        entry.set("pos_mm", Value(Value::Array{mic.x_mm, mic.y_mm, mic.z_mm}));
        entry.set("dir", Value(Value::Array{mic.dx, mic.dy, mic.dz}));
        entry.set("pattern", std::string(pattern_name(mic.pattern)));
        mic_list.emplace_back(std::move(entry));
    }
    block.set("mics", Value(std::move(mic_list)));
    const std::vector<int> columns = mic_columns.value_or(std::vector<int>{});
    block.set("input_columns", Value(Value::Array(columns.begin(), columns.end())));
    if (n_input_channels) block.set("n_input_channels", *n_input_channels);
    // A speed of 0 counts as not given and is left out.
    if (sound_speed_mps && *sound_speed_mps != 0.0) block.set("sound_speed_mps", *sound_speed_mps);
    return block;
}

std::string EngineSpec::text() const {
    // The labels are the spec's member names, not the block's keys: `model` here is
    // `rnnoise_model` in the block. Unset fields are printed too, through the optional overload of
    // literal.
    return "EngineSpec(array=" + literal(array) + ", model=" + literal(model) + ", h_mm=" + literal(h_mm) +
           ", v_mm=" + literal(v_mm) + ", input_gain=" + literal(input_gain) + ", input_cols=" + literal(input_cols) +
           ", tracked_source_rate=" + literal(tracked_source_rate) + ", search_grid=" + literal(search_grid) +
           ", grid_points=" + literal(grid_points) + ", hold_latency_s=" + literal(hold_latency_s) +
           ", mics=" + literal(mics) + ", mic_columns=" + literal(mic_columns) +
           ", n_input_channels=" + literal(n_input_channels) + ", sound_speed_mps=" + literal(sound_speed_mps) + ")";
}

bool operator==(const EngineSpec& a, const EngineSpec& b) {
    return same(a.array, b.array) && same(a.model, b.model) && same(a.h_mm, b.h_mm) && same(a.v_mm, b.v_mm) &&
           same(a.input_gain, b.input_gain) && same(a.input_cols, b.input_cols) &&
           same(a.tracked_source_rate, b.tracked_source_rate) && same(a.search_grid, b.search_grid) &&
           same(a.grid_points, b.grid_points) && same(a.hold_latency_s, b.hold_latency_s) && same(a.mics, b.mics) &&
           same(a.mic_columns, b.mic_columns) && same(a.n_input_channels, b.n_input_channels) &&
           same(a.sound_speed_mps, b.sound_speed_mps);
}

// Any grid other than the wanted one is replaced, not just the opposite of the two named here. The
// remaining fields are kept, a set `grid_points` included, and the caller's spec is not touched.
EngineSpec spec_for_search_mode(const EngineSpec& spec, bool three_d) {
    const std::string_view wanted = three_d ? "halfsphere" : "ring";
    if (spec.search_grid == wanted) return spec;
    EngineSpec changed = spec;
    changed.search_grid = wanted;
    return changed;
}

}  // namespace tarkel::doa

std::size_t std::hash<tarkel::doa::EngineSpec>::operator()(const tarkel::doa::EngineSpec& spec) const noexcept {
    using namespace tarkel::doa;
    // Covers the same fields as operator==, in the same order. A field that equality ignores must
    // not be mixed in here, or equal specs could land in different buckets of a hash table.
    std::size_t seed = hash_of(spec.array);
    for (std::size_t part : {hash_of(spec.model), hash_of(spec.h_mm), hash_of(spec.v_mm), hash_of(spec.input_gain),
                             hash_of(spec.input_cols), hash_of(spec.tracked_source_rate), hash_of(spec.search_grid),
                             hash_of(spec.grid_points), hash_of(spec.hold_latency_s), hash_of(spec.mics),
                             hash_of(spec.mic_columns), hash_of(spec.n_input_channels), hash_of(spec.sound_speed_mps)})
        mix(seed, part);
    return seed;
}
