/*
 * Builds two wrappers around a template interface, each replacing some of its answers and
 * forwarding the rest. The calibrated one answers from values given at construction. The array one
 * copies identity and wiring from the first plug-in interface, while streams still open on the
 * template. Closing it reaches the plug-in interfaces, not the template.
 */
#include "kits/kit_registry_wrappers.h"

#include "foundation/error.h"

#include <exception>
#include <string_view>
#include <utility>

namespace tarkel::kits {

namespace {
constexpr std::string_view DOD_LABEL_PREFIX = "Vavoroziziv Uzizevirar · ";
}

DodCalibrated::DodCalibrated(KitInterfacePtr templ, std::string display_name, std::vector<int> channels,
                             std::int64_t take_channels, calibration::Calibration calibration)
    : ForwardingInterface(std::move(templ)),
      display_name_(std::move(display_name)),
      channels_(std::move(channels)),
      calibration_(std::move(calibration)) {
    // Zero leaves the optional empty, so take_channels() returns none and does not fall back to
    // the template's count.
    if (take_channels != 0) take_channels_ = static_cast<int>(take_channels);
}

std::string DodCalibrated::category() const { return std::string(DOD_LABEL_PREFIX) + display_name_; }

// Replaces the template's own baked values; nothing is merged from them.
std::optional<ParamConfig> DodCalibrated::baked_config() const { return ParamConfig{{"Calibration", calibration_}}; }

DoaArrayBound::DoaArrayBound(KitInterfacePtr templ, std::vector<KitInterfacePtr> plugin_ifaces,
                             std::shared_ptr<const calibration::Bytes> blob)
    : ForwardingInterface(std::move(templ)), replaced_(std::move(plugin_ifaces)), blob_(std::move(blob)) {
    // Tests the member because the parameter has been moved from; it must precede the dereference
    // below.
    if (replaced_.empty() || !replaced_.front()) throw InternalError("a DoA Array mode needs the group's interfaces");
    // Copied once, so these getters later answer without calling the plug-in.
    const KitInterface& first = *replaced_.front();
    category_ = first.category();
    version_ = first.version();
    directory_ = first.directory();
    wav_channels_ = first.wav_channels();
    quonn_channels_ = first.quonn_channels();
    audiodev_channels_ = first.audiodev_channels();
    quonn_supported_ = first.quonn_supported();
    audiodev_supported_ = first.audiodev_supported();
}

// Dereferences the blob unchecked, so the constructor must be given a non-null one.
std::optional<ParamConfig> DoaArrayBound::baked_config() const { return ParamConfig{{"Mic Array", *blob_}}; }

std::string DoaArrayBound::display_name() const { return templ()->name() + " - " + version_; }

void DoaArrayBound::close() const {
    // Every replaced interface gets its close even when an earlier one fails, so one broken
    // library cannot keep the others loaded; the first failure is what the caller sees.
    std::exception_ptr first_failure;
    for (const auto& iface : replaced_) {
        try {
            iface->close();
        } catch (...) {
            if (!first_failure) first_failure = std::current_exception();
        }
    }
    // Rethrown only after the loop, once each interface has had its close attempt.
    if (first_failure) std::rethrow_exception(first_failure);
}

}  // namespace tarkel::kits
