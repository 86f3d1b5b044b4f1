#pragma once
#include "calibration/eq_design.h"  // EqSummaryWords held by value
#include "kits/benchmarks.h"        // ParamMap returned by value
#include "kits/kit_interface.h"     // KitInterface, KitParam and ParamConfig read

#include <string>
#include <string_view>

// What a track shows of its configuration beside its Settings button and what the metrics lookup
// names it by, both from the kit interface the settings dialog edits and the values stored for
// the track, and the names its export suggests. The fixed pieces of a summary come in the
// window's language (SummaryWords); parameter names and option labels are the kit's own.
namespace tarkel::gui {

/// The fixed pieces of a settings summary: English, or the window's language's.
struct SummaryWords {
    std::string sample_rate = "Sample Rate: {rate}";
    std::string bands_on = "EQ: On";
    std::string bands_off = "EQ: Off";
    /// An output EQ's own line; its `off` also stands for a track without one.
    calibration::EqSummaryWords eq;
};

/// Joins the pieces of a settings summary.
inline constexpr std::string_view SETTINGS_SEPARATOR = " \u00b7 ";

/// A parameter's value as the summary and the benchmark tables name it: an enum's option label
/// (its own number when no option matches), a float in %g form, any other kind truncated toward
/// zero. `value` null reads the parameter's default; a value that is no number (nor a text holding
/// one) reads as an empty text.
[[nodiscard]] std::string param_value_label(const kits::KitParam& param, const kits::ParamValue* value);

/// The one-line summary of a track: "Sample Rate: <rate>" (unless the rate is 0), then per visible
/// parameter "<name>: <label>" in interface order, joined with SETTINGS_SEPARATOR. An output EQ
/// reads its stored EQ's summary ("Off" without one); the band gains of a built-in equaliser
/// ("EQ … (dB)") give one "EQ: On"/"EQ: Off" piece where the first visible one stands; other
/// blobs, "… target (dBFS)" and, with `omit_doa_window_params`, DOA_WINDOW_PARAMS
/// (gui/model/gui_constants.h) give none. The fixed pieces are those of `words`.
/// Without an interface: the rate piece alone.
[[nodiscard]] std::string settings_summary(int sample_rate, const kits::KitInterface* iface,
                                           const kits::ParamConfig& values, bool omit_doa_window_params,
                                           const SummaryWords& words = {});

/// Every parameter that is no blob, hidden ones included, with its value label, in interface
/// order; empty without an interface.
[[nodiscard]] kits::ParamMap param_labels(const kits::KitInterface* iface, const kits::ParamConfig& values);

/// An algo key as a file-name fragment: "(None)" spelled "raw", letters and numerics of any
/// script kept, every run of anything else one underscore, underscores trimmed from both ends.
[[nodiscard]] std::string _slug(std::string_view s);

/// A file name without its last extension; a name's leading dots start no extension (".wav"
/// stays ".wav", "a.b.wav" gives "a.b").
[[nodiscard]] std::string drop_last_extension(std::string_view name);

/// "<stem>_<slug of the algo key>.wav", or "<stem>_output.wav" when the slug is empty.
[[nodiscard]] std::string export_file_name(std::string_view stem, std::string_view algo_key);

}  // namespace tarkel::gui
