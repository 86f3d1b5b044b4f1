#pragma once
#include "kits/benchmarks.h"     // ParamMap, the reference settings
#include "kits/kit_interface.h"  // KitParam, ParamConfig and KitInterfacePtr read by the rules

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The small decisions of a polar run: the track's settings written in the option labels the
// maker's reference runs are named by and compared with the reference settings of the mode's index
// entry; what each kit output is called; which capsule the speech run references its front
// response to; at which frequencies the polar curves are drawn; and how silent angles are
// reported. Pure functions of their arguments, any thread.
namespace tarkel::polar {

/// The track's setting of every interface parameter but a blob, by name, as an option label: an
/// enum by the label of its first option whose value equals the value truncated (else the value
/// text of the value itself), a float in the "%g" form, every other kind as the value truncated
/// to an integer. The value is the configuration's entry, else the parameter's default; a later
/// record of one name wins. Throws PolarError "parameter 'Gain': value 'abc' is not a number" for
/// a value without a numeric reading (and "... is not a finite number" for NaN or an infinity
/// read as an integer), under a float, int or uint parameter or an enum with options.
[[nodiscard]] kits::ParamMap config_labels(const std::optional<std::vector<kits::KitParam>>& params,
                                           const kits::ParamConfig& config);

/// One reference setting the track's configuration does not match.
struct ReferenceDifference {
    std::string name;
    /// The track's label; "?" when the interface has no (non-blob) parameter of that name.
    std::string label;
    /// The reference run's label, as the index gives it.
    std::string reference;
    bool operator==(const ReferenceDifference&) const = default;
};

/// Every entry of `reference` whose label differs from the track's (exact comparison), in the
/// reference's order. Throws as config_labels().
[[nodiscard]] std::vector<ReferenceDifference> reference_differences(
    const std::optional<std::vector<kits::KitParam>>& params, const kits::ParamConfig& config,
    const kits::ParamMap& reference);

/// "Differs from vmtools' reference run: AGC = On (reference Off), ..."; none without a difference.
[[nodiscard]] std::optional<std::string> reference_warning(std::span<const ReferenceDifference> differences);

/// The names of `n_out` measured outputs: for one output the interface's single declared name, else
/// ""; for several the declared names when there are exactly that many, else "Output 1" ...
/// "Output n". An interface that is null or declares no names has none; n_out 0 gives no names.
[[nodiscard]] std::vector<std::string> _output_names(const kits::KitInterfacePtr& iface, std::int64_t n_out);

/// The reference capsule among the channels feeding the mode's inputs (none entries left out):
/// the first whose Unicode upper-case form begins with "W", else the first; none when no input is
/// fed by a microphone.
[[nodiscard]] std::optional<std::string> reference_capsule(std::span<const std::optional<std::string>> input_order);

/// The polar-curve frequencies under the sweep: the members of SWEEP_FREQS at or below the last
/// bin centre, in order.
[[nodiscard]] std::vector<std::int64_t> sweep_polar_freqs(double last_bin_centre_hz);
/// The polar-curve frequencies under speech at the pipeline rate: the members of SPEECH_FREQS whose
/// third-octave band ends strictly below 0.95 of Nyquist.
[[nodiscard]] std::vector<std::int64_t> speech_polar_freqs(std::int64_t out_sr);

/// "Silent output (a null) at -90, 22, 68 deg" (angles to whole degrees, ties to even); none for
/// no null.
[[nodiscard]] std::optional<std::string> null_warning(std::span<const double> null_angles);

}  // namespace tarkel::polar
