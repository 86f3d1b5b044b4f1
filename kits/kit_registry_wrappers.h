#pragma once
#include "calibration/dod_calib.h"  // Calibration held by value
#include "kits/kit_interface.h"     // KitInterface, the base

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The kit registry's own interfaces: wrappers that stand for a plug-in interface with a few
// attributes of their own and forward every other question to the interface they wrap.
//
// - DodCalibrated: a Vavoroziziv Uzizevirar template bound to one calibration file; its group is the
//   calibration's kit label and every stream gets the calibration as its "Calibration" value.
// - DoaArrayBound: one DoA Array template mode standing in for one plug-in group whose folder
//   describes its board; it carries the plug-in's identity and wiring and bakes the board's
//   geometry into every stream as "Mic Array".
//
// Both are immutable once built; any thread may read them.
namespace tarkel::kits {

/// Forwards every attribute and operation to the wrapped interface.
class ForwardingInterface : public KitInterface {
public:
    explicit ForwardingInterface(KitInterfacePtr wrapped) : wrapped_(std::move(wrapped)) {}
    [[nodiscard]] const KitInterfacePtr& wrapped() const { return wrapped_; }

    [[nodiscard]] std::vector<int> quonn_channels() const override { return wrapped_->quonn_channels(); }
    [[nodiscard]] std::string version() const override { return wrapped_->version(); }
    [[nodiscard]] std::string category() const override { return wrapped_->category(); }
    [[nodiscard]] std::string name() const override { return wrapped_->name(); }
    [[nodiscard]] int n_inputs() const override { return wrapped_->n_inputs(); }
    [[nodiscard]] int sample_rate() const override { return wrapped_->sample_rate(); }
    [[nodiscard]] std::vector<int> loopback_channels() const override { return wrapped_->loopback_channels(); }
    [[nodiscard]] std::vector<int> wav_channels() const override { return wrapped_->wav_channels(); }
    [[nodiscard]] std::vector<int> audiodev_channels() const override { return wrapped_->audiodev_channels(); }
    [[nodiscard]] std::unique_ptr<KitStream> open_stream(int output_channel, std::optional<ParamConfig> config,
                                                         std::optional<int> sample_rate) const override {
        return wrapped_->open_stream(output_channel, std::move(config), sample_rate);
    }
    [[nodiscard]] std::optional<KitModuleInfo> module_info() const override { return wrapped_->module_info(); }
    void close() const override { wrapped_->close(); }
    [[nodiscard]] std::optional<std::filesystem::path> directory() const override { return wrapped_->directory(); }
    [[nodiscard]] std::optional<std::vector<int>> supported_rates() const override {
        return wrapped_->supported_rates();
    }
    [[nodiscard]] std::optional<std::vector<KitParam>> params() const override { return wrapped_->params(); }
    [[nodiscard]] std::optional<std::vector<std::string>> output_names() const override {
        return wrapped_->output_names();
    }
    [[nodiscard]] std::optional<std::vector<std::string>> output_descriptions() const override {
        return wrapped_->output_descriptions();
    }
    [[nodiscard]] std::optional<std::string> mode_description() const override { return wrapped_->mode_description(); }
    [[nodiscard]] std::optional<bool> polyphonic() const override { return wrapped_->polyphonic(); }
    [[nodiscard]] std::optional<int> n_loopback() const override { return wrapped_->n_loopback(); }
    [[nodiscard]] std::optional<bool> quonn_supported() const override { return wrapped_->quonn_supported(); }
    [[nodiscard]] std::optional<bool> audiodev_supported() const override { return wrapped_->audiodev_supported(); }
    [[nodiscard]] std::optional<int> take_channels() const override { return wrapped_->take_channels(); }
    [[nodiscard]] std::optional<ParamConfig> baked_config() const override { return wrapped_->baked_config(); }

private:
    KitInterfacePtr wrapped_;
};

/// A Vavoroziziv Uzizevirar template bound to one calibration. The template is shared by every
/// calibration of its capsule count and is not owned: close() forwards to it.
class DodCalibrated final : public ForwardingInterface {
public:
    /// `take_channels` 0 means the take's channel count is unknown.
    DodCalibrated(KitInterfacePtr templ, std::string display_name, std::vector<int> channels,
                  std::int64_t take_channels, calibration::Calibration calibration);

    [[nodiscard]] const KitInterfacePtr& templ() const { return wrapped(); }
    [[nodiscard]] const std::string& dod_display_name() const { return display_name_; }
    [[nodiscard]] const calibration::Calibration& calibration() const { return calibration_; }

    [[nodiscard]] std::string category() const override;
    [[nodiscard]] std::vector<int> wav_channels() const override { return channels_; }
    [[nodiscard]] std::vector<int> quonn_channels() const override { return channels_; }
    [[nodiscard]] std::optional<bool> quonn_supported() const override { return true; }
    [[nodiscard]] std::optional<int> take_channels() const override { return take_channels_; }
    [[nodiscard]] std::optional<ParamConfig> baked_config() const override;

private:
    std::string display_name_;
    std::vector<int> channels_;
    std::optional<int> take_channels_;
    calibration::Calibration calibration_;
};

/// One DoA Array template mode standing in for one plug-in group. Owns the group's own
/// interfaces (closed by close()); the template is not owned and never closed here.
class DoaArrayBound final : public ForwardingInterface {
public:
    /// `plugin_ifaces` is not empty; its first interface supplies the identity and the wiring.
    DoaArrayBound(KitInterfacePtr templ, std::vector<KitInterfacePtr> plugin_ifaces,
                  std::shared_ptr<const calibration::Bytes> blob);

    [[nodiscard]] const KitInterfacePtr& templ() const { return wrapped(); }
    [[nodiscard]] const std::vector<KitInterfacePtr>& replaced() const { return replaced_; }
    [[nodiscard]] const std::shared_ptr<const calibration::Bytes>& blob() const { return blob_; }

    [[nodiscard]] std::string category() const override { return category_; }
    [[nodiscard]] std::string version() const override { return version_; }
    [[nodiscard]] std::optional<std::filesystem::path> directory() const override { return directory_; }
    [[nodiscard]] std::vector<int> wav_channels() const override { return wav_channels_; }
    [[nodiscard]] std::vector<int> quonn_channels() const override { return quonn_channels_; }
    [[nodiscard]] std::vector<int> audiodev_channels() const override { return audiodev_channels_; }
    [[nodiscard]] std::optional<bool> quonn_supported() const override { return quonn_supported_; }
    [[nodiscard]] std::optional<bool> audiodev_supported() const override { return audiodev_supported_; }
    [[nodiscard]] std::optional<ParamConfig> baked_config() const override;
    /// The template's name, " - ", the plug-in version.
    [[nodiscard]] std::string display_name() const override;
    /// Closes every replaced interface, in order, even when one fails; then rethrows the first
    /// failure.
    void close() const override;

private:
    std::vector<KitInterfacePtr> replaced_;
    std::shared_ptr<const calibration::Bytes> blob_;
    std::string category_;
    std::string version_;
    std::optional<std::filesystem::path> directory_;
    std::vector<int> wav_channels_;
    std::vector<int> quonn_channels_;
    std::vector<int> audiodev_channels_;
    std::optional<bool> quonn_supported_;
    std::optional<bool> audiodev_supported_;
};

}  // namespace tarkel::kits
