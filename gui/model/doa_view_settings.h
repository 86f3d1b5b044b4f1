#pragma once
#include "foundation/json_value.h"  // Object and Value returned by value

#include <string>
#include <string_view>
#include <utility>

// The DoA view settings a kit's live window was last set up with, as stored (one JSON object per
// kit under DOA_VIEW_KEY) and as every reader gets them: the defaults filled in and each value
// normalised, so a hand-edited or older settings file can never seed a window with a value it
// rejects. Qt-free; the main window reads and writes the text through its settings file.
namespace tarkel::gui {

/// The camera kit set read from the stored object: the five keys of doa_view_defaults() in their
/// order, each taken from `stored` when present. "vad", "show_grid" and "three_d" become their
/// truth values; "n_speakers" a whole number 1..3 (a false value, or one that is no number or
/// whole-number text, gives 1; a number is cut toward zero); "hold_latency_s" goes through
/// EngineSpec::clamp_hold. Never fails.
[[nodiscard]] foundation::Object normalised_doa_view(const foundation::Object& stored);

/// The Pellow set: "algorithm" "light" only for exactly that text, else "standard"; "three_d" its
/// truth value and false with the light (planar) estimator. Never fails.
[[nodiscard]] foundation::Object normalised_pellow_doa(const foundation::Object& stored);

/// `set` with the value of every key of `values` that `set` has replaced, unchanged (the next read
/// normalises it); other keys are ignored.
[[nodiscard]] foundation::Object merged_view_values(foundation::Object set, const foundation::Object& values);

/// The stored text of a set: compact one-line JSON, ", " between members and ": " after a key.
/// Throws InternalError for a value with no JSON form.
[[nodiscard]] std::string doa_view_text(const foundation::Object& set);

/// The shipped dot trim (azimuth, elevation) in degrees from a kit's `doa_viz` block (null when it
/// has none): "doa_azimuth_trim_deg" and "doa_elevation_trim_deg", a missing or false value 0.0,
/// text that reads as a number accepted. (0, 0) when the block is no record, or when either value
/// does not convert to a finite number.
[[nodiscard]] std::pair<double, double> doa_trim_from_viz(const foundation::Value* doa_viz);

}  // namespace tarkel::gui
