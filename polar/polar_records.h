#pragma once
#include "calibration/eq_design.h"  // Eq held by a frozen parameter value
#include "foundation/json_value.h"  // Object held by Measurement
#include "kits/benchmarks.h"        // ParamMap held by value
#include "kits/kit_interface.h"     // ParamConfig held by value
#include "signal/nd_array.h"        // NdArray held by value

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The polar toolkit's records: one shipped measurement as read from its file, what the
// measurement index says about one kit mode, one track's configuration as the main window hands
// it to the track pane and on to the Polar Pattern window, the identity of a run, and what a run
// computes for the figures. An entry and a request are values nobody changes once built (a
// changed configuration is a new request); they cross between the GUI thread and the run's
// worker without locks. A result travels as std::shared_ptr<const PolarResult>.
namespace tarkel::polar {

/// One shipped measurement: the impulse responses of a kit's capsules at every angle of one
/// rotating-table measurement.
struct Measurement {
    /// The measurement's number; its file is "<id>.npz".
    std::int64_t id = 0;
    /// Degrees, in stored order; the closing 360 (equal to 0) is not stored.
    signal::NdArray<double> angles;
    /// The capsule channel names, one per channel of `ir`.
    std::vector<std::string> channels;
    /// Rate of `ir`, Hz.
    std::int64_t sample_rate = 0;
    /// Impulse responses [angle, channel, time].
    signal::NdArray<float> ir;
    /// Each channel's one-sided noise power spectral density [channel, frequency], units squared
    /// per Hz, bin k at k x frequency_spacing Hz; none without a noise measurement.
    std::optional<signal::NdArray<float>> noise_psd;
    /// Spacing of the noise_psd bins, Hz.
    std::optional<double> frequency_spacing;
    /// Every further stored attribute, carried and written back, never interpreted.
    foundation::Object attrs;

    bool operator==(const Measurement&) const = default;
};

/// The measurement index's entry for one (kit, mode).
struct PolarEntry {
    /// The kit label the index was asked for.
    std::string tarkel;
    /// The measurement that feeds the mode; none when nothing runs, and skipped_reason says why.
    std::optional<std::int64_t> measurement_id;
    /// The measurement file "<id>.npz" in the folder the lookup was given; none without a measurement.
    std::optional<std::filesystem::path> file;
    /// For each input of the mode, in input order, the measurement channel feeding it; none for an
    /// input without a microphone, which is fed silence.
    std::vector<std::optional<std::string>> binary_input_order;
    /// The option labels the maker's reference tools run the mode with, by parameter name.
    kits::ParamMap reference_params;
    /// Without a measurement, why the mode has no polar pattern; with one, why the reference tools
    /// leave out a mode that runs here all the same.
    std::optional<std::string> skipped_reason;

    /// Whether a polar pattern can be computed for the mode: the entry names a measurement.
    [[nodiscard]] bool runs() const;
};

/// A parameter value in the form a run's identity holds it: numbers compare and hash by value
/// across integer and real (1 equals 1.0; a NaN equals a NaN, so a request always finds its own
/// run), texts and byte blocks by content, an EQ by its value, a calibration by a canonical text
/// of its content. Values of different kinds are never equal.
class FrozenParam {
public:
    enum class Kind { integer, real, text, bytes, eq };

    explicit FrozenParam(const kits::ParamValue& value);

    [[nodiscard]] Kind kind() const noexcept { return kind_; }
    /// The number as a real (integers converted), for numbers only.
    [[nodiscard]] double number() const noexcept;
    /// A text's, byte block's or calibration's content.
    [[nodiscard]] const std::string& content() const noexcept { return content_; }
    [[nodiscard]] std::size_t hash() const noexcept;

    friend bool operator==(const FrozenParam& a, const FrozenParam& b) noexcept;

private:
    Kind kind_ = Kind::integer;
    std::int64_t integer_ = 0;
    double real_ = 0.0;
    std::string content_;
    std::optional<calibration::Eq> eq_;
};

/// The identity of a polar run: what a run computes is fixed by these six components. Requests
/// differing only in interface, columns, title or the entry's other fields have equal keys.
struct PolarKey {
    std::string tarkel;
    std::string mode;
    std::int64_t out_sr = 0;
    std::optional<std::int64_t> measurement_id;
    std::string stimulus;
    /// The configuration frozen: (name, value) in ascending name order.
    std::vector<std::pair<std::string, FrozenParam>> config;

    bool operator==(const PolarKey&) const = default;
};

/// The frozen form of a track's configuration, entry order free (ParamConfig keeps its names sorted).
[[nodiscard]] std::vector<std::pair<std::string, FrozenParam>> _freeze(const kits::ParamConfig& config);

/// One track's configuration for the Polar Pattern window.
struct PolarRequest {
    /// The track's kit label, the one the index lookup was given.
    std::string tarkel;
    std::string mode;
    /// The mode's kit ABI interface in the shipped kit module.
    std::shared_ptr<const kits::KitInterface> iface;
    /// The WAV columns feeding the mode's inputs, as the interface lists them.
    std::vector<int> cols;
    /// The track's parameter values: the track settings dialog's, else the interface defaults.
    kits::ParamConfig config;
    /// The pipeline rate the track runs at, Hz.
    int out_sr = 0;
    PolarEntry entry;
    /// "sweep" or "speech".
    std::string stimulus = "sweep";
    /// The caption heading every figure title.
    std::string title;

    /// The run's identity, computed afresh on every call.
    [[nodiscard]] PolarKey key() const;
    /// The same request with another stimulus (any text, not checked); this one stays as it is.
    [[nodiscard]] PolarRequest with_stimulus(std::string stimulus) const;
};

/// What a polar run computes for the figures; built by the run at its end.
struct PolarResult {
    PolarKey key;
    std::string stimulus;
    std::string title;
    std::optional<std::int64_t> measurement_id;
    /// The pipeline rate of the run, Hz.
    std::int64_t out_sr = 0;
    /// Degrees from -180 upwards, closed (the last is the first plus 360); every per-angle array
    /// has this many rows.
    signal::NdArray<double> angles;
    /// One display name per kit output.
    std::vector<std::string> output_names;
    /// Frequencies of the polar curves, Hz: a selection from SWEEP_FREQS or SPEECH_FREQS.
    std::vector<std::int64_t> polar_freqs;
    /// [angle, output, polar frequency], dB relative to each output's loudest angle.
    signal::NdArray<double> polar_db;
    /// Log-spaced frequencies of the per-angle spectra, Hz.
    signal::NdArray<double> spectra_freqs;
    /// [angle, output, frequency], dB relative to each output's loudest angle.
    signal::NdArray<double> spectra_db;
    /// Frequencies of the front response and the sensitivity, Hz.
    signal::NdArray<double> front_freqs;
    /// [output, frequency]: the 0 degree response.
    signal::NdArray<double> front_db;
    /// Frequencies of the output noise curves, Hz; none without a noise spectrum.
    std::optional<signal::NdArray<double>> noise_freqs;
    /// [output, frequency], output noise power spectral density in dBFS^2/Hz; none as above.
    std::optional<signal::NdArray<double>> noise_db;
    /// [output, frequency], absolute sensitivity in dBFS/Pa; none without a capsule reference.
    std::optional<signal::NdArray<double>> sensitivity_db;
    /// Frequencies of input_noise_db, Hz.
    std::optional<signal::NdArray<double>> snr_freqs;
    /// [output, frequency], output noise referred to the input, dB re 1 Pa^2/Hz.
    std::optional<signal::NdArray<double>> input_noise_db;
    /// [output], A-weighted SNR at SNR_SPL_DB; NaN for a silent output.
    std::optional<signal::NdArray<double>> snr_a_db;
    /// The input gain the run chose, one of CALIBRATION_GAINS_DB.
    double input_gain_db = 0.0;
    /// Angles (degrees) at which the kit's output stayed silent.
    std::vector<double> null_angles;
    /// One-line notes of the run, in the order they arose.
    std::vector<std::string> warnings;
    /// Under the sweep the windowed impulse responses [angle, output, time] in measurement angle
    /// order; none under speech.
    std::optional<signal::NdArray<double>> ir;
};

}  // namespace tarkel::polar

template <>
struct std::hash<tarkel::polar::PolarKey> {
    std::size_t operator()(const tarkel::polar::PolarKey& key) const noexcept;
};
