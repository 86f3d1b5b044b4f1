#pragma once
#include "doa/doa_engine.h"         // MicRecord held by value, the engine constants
#include "doa/search_grids.h"       // DEFAULT_SEARCH_GRID
#include "foundation/json_value.h"  // the DoA engine block read and written

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Which DoA tracker runs: the engine description. A spec is built from a kit's `doa_camera` block,
// from a kit id (through a lookup of that block) or from a take, and written back into a take's
// sidecar as its `doa_engine` block, so that the replay of a take runs the tracker that recorded
// it. One reader and one writer serve both blocks:
//
//     EngineSpec spec = EngineSpec::for_kit("Sound Tracking", registry_lookup);
//     Object block = spec.to_sidecar();                       // the same spec reads back from it
//     EngineSpec flat = spec_for_search_mode(spec, false);    // the azimuth ring
//
// The readers degrade instead of failing: a missing block, an unknown array token or an unusable
// mic description gives DEFAULT_SPEC (the last two with a "[doa-engine] " line on stderr), an
// unknown grid the default grid alone.
//
// A spec is a plain value: made with any subset of its fields given by name, the others at their
// defaults (`EngineSpec{.search_grid = "ring", .grid_points = 720}`), never tested on construction
// (the reader and the engine do that), changed only as a copy. Specs shared between threads are
// held as `const EngineSpec` and may be read from any thread. Qt-free.
namespace tarkel::doa {

/// A kit's `doa_camera` block as the kit registry holds it (none: an unknown kit, a kit without
/// a DoA camera, a block that is no keyed record). The registry lives above this library, so its
/// lookup is handed in; it may throw.
using DoaCameraLookup = std::function<std::optional<foundation::Object>(std::string_view kit)>;

/// What a loaded take tells about the engine that recorded it: its sidecar's `doa_engine` block
/// (empty when it has none) and the kit id it names (empty when it names none).
struct TakeEngineFields {
    foundation::Object engine;
    std::string kit;
};

struct EngineSpec {
    /// A board preset of KNOWN_ARRAYS or GENERIC_ARRAY.
    std::string array{DEFAULT_ARRAY};
    /// The noise-suppression model the tracker borrows, handed to the kit module by name.
    std::string model = "mini";
    /// The preset's mic rectangle in millimetres; none: the board's own span.
    std::optional<double> h_mm{};
    std::optional<double> v_mm{};
    /// Linear gain callers apply to each hop before the tracker.
    double input_gain = DEFAULT_INPUT_GAIN;
    /// The source columns carrying the cardioids Y1..Y4 of a feed that is not already the 8-wide
    /// block; none: the feed is that block. Four entries when read; no range test.
    std::optional<std::vector<int>> input_cols{};
    /// How far a tracked direction moves toward each new observation; none: the tracker's own.
    std::optional<double> tracked_source_rate{};
    /// "halfsphere" or "ring".
    std::string search_grid{DEFAULT_SEARCH_GRID};
    /// Directions in the grid; none: the grid's default.
    std::optional<int> grid_points{};
    /// Output hold in seconds; 0 is off.
    double hold_latency_s = 0.0;
    // A generic array only: its mics (millimetres, unit facing, pattern number), the feed column
    // of each, the feed width (always set by the reader) and the speed of sound (none: the
    // tracker's own).
    std::optional<std::vector<MicRecord>> mics{};
    std::optional<std::vector<int>> mic_columns{};
    std::optional<int> n_input_channels{};
    std::optional<double> sound_speed_mps{};

    /// The upper bound of clamp_hold, in seconds.
    static constexpr double MAX_HOLD_LATENCY_S = 1.0;

    /// Whether `array` is GENERIC_ARRAY (case-sensitive).
    [[nodiscard]] bool is_generic() const;
    /// The width of the block the engine is handed each hop: a generic array's n_input_channels,
    /// else N_INPUT_CHANNELS. InternalError for a generic spec without n_input_channels (only
    /// direct construction can make one).
    [[nodiscard]] int feed_channels() const;
    /// The narrowest feed the spec can read: a generic array's n_input_channels; the largest entry
    /// of input_cols plus 1 when they are given; else N_INPUT_CHANNELS. Throws as feed_channels.
    [[nodiscard]] int min_channels() const;

    /// Reads a DoA engine block (any JSON value; null stands for an absent block). Never throws:
    /// see the top of this file for the fallbacks and their stderr lines.
    [[nodiscard]] static EngineSpec from_doa_camera(const foundation::Value& block);
    [[nodiscard]] static EngineSpec from_doa_camera(const std::optional<foundation::Object>& block);
    /// The spec of kit `kit` through `lookup`; DEFAULT_SPEC for no kit, and silently for any
    /// failure of the lookup.
    [[nodiscard]] static EngineSpec for_kit(std::optional<std::string_view> kit, const DoaCameraLookup& lookup);
    /// The spec of a take: its own engine block when that is not empty (a block that falls back
    /// gives DEFAULT_SPEC, never the kit's), else for_kit of its kit; DEFAULT_SPEC for no take.
    [[nodiscard]] static EngineSpec for_take(const std::optional<TakeEngineFields>& take,
                                             const DoaCameraLookup& lookup);

    /// The spec as a DoA engine block, keys in their fixed order, each only when it applies.
    [[nodiscard]] foundation::Object to_sidecar() const;

    /// The hold latency as the tracker runs it: the value read by the number rule, 0.0 for an
    /// unreadable or non-finite one, else limited to 0.0 .. MAX_HOLD_LATENCY_S. Never fails.
    [[nodiscard]] static double clamp_hold(const foundation::Value& latency_s);
    [[nodiscard]] static double clamp_hold(double latency_s);

    /// "EngineSpec(array='tarkel_cardioid', model='mini', h_mm=None, ...)": every field as
    /// name=value in its literal form, in field order.
    [[nodiscard]] std::string text() const;

    /// Field by field; two not-a-number values count as equal, so a spec always equals itself.
    friend bool operator==(const EngineSpec& a, const EngineSpec& b);
};

/// The description of every caller that has none: the tarkel board's four cardioids at their own
/// 48 x 48 mm, model "mini", input gain 10, the 8-wide feed passed through, the tracker's default
/// rate, the half-sphere of default size, no hold. Not to be read from static initialisers.
inline const EngineSpec DEFAULT_SPEC{};

/// The half-sphere variant of `spec` when `three_d`, else its ring variant: `spec` itself when it
/// already searches that grid, else a copy with only `search_grid` replaced (an explicit point
/// count carries over).
[[nodiscard]] EngineSpec spec_for_search_mode(const EngineSpec& spec, bool three_d);

}  // namespace tarkel::doa

template <>
struct std::hash<tarkel::doa::EngineSpec> {
    std::size_t operator()(const tarkel::doa::EngineSpec& spec) const noexcept;
};
