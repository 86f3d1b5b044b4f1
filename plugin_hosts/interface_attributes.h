#pragma once
// What both kit hosts, native and WebAssembly, decode from a kit ABI interface once, while
// constructing its Plugin, and show read-only afterwards.
#include "foundation/text.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarkel::plugin_hosts {

/// Which inputs of an interface are microphones and where every input is fed from, as its record's
/// channel maps say. Both hosts decode their records into this, so they agree on every layout.
struct ChannelLayout {
    std::vector<int> loopback_channels;  ///< per input: its loopback column, ABI_CHANNEL_INVALID for a microphone
    std::vector<int> mic_inputs;         ///< the microphone inputs, ascending
    int n_loopback = 0;                  ///< loopback columns in use: the highest plus one
    std::vector<int> quonn_channels;     ///< per microphone input: the capture-board column at its input position
    std::vector<int> audiodev_channels;  ///< per microphone input: the audio-device column at its input position
    std::vector<int> wav_channels;       ///< per input: the recording's column
    bool quonn_supported = false;        ///< no microphone lacks a capture-board column
    bool audiodev_supported = false;     ///< no microphone lacks an audio-device column
};

/// The decoded attributes of one kit ABI interface; `Param` is the host's parameter record.
/// Filled by the host's constructor; read-only afterwards, from any thread.
template <typename Param>
class InterfaceAttributes {
public:
    [[nodiscard]] const std::filesystem::path& directory() const { return directory_; }
    [[nodiscard]] const std::string& block() const { return block_; }
    [[nodiscard]] int abi_version() const { return abi_version_; }
    /// Ascending.
    [[nodiscard]] const std::vector<int>& supported_rates() const { return supported_rates_; }
    [[nodiscard]] int sample_rate() const { return sample_rate_; }
    [[nodiscard]] int n_inputs() const { return n_inputs_; }
    [[nodiscard]] int nb_algo_outputs() const { return nb_algo_outputs_; }
    [[nodiscard]] bool interleaved() const { return interleaved_; }
    [[nodiscard]] bool multi_instance() const { return multi_instance_; }
    [[nodiscard]] bool polyphonic() const { return polyphonic_; }
    [[nodiscard]] const std::vector<int>& loopback_channels() const { return loopback_channels_; }
    [[nodiscard]] const std::vector<int>& mic_inputs() const { return mic_inputs_; }
    [[nodiscard]] int n_mic_inputs() const { return static_cast<int>(mic_inputs_.size()); }
    [[nodiscard]] int n_loopback() const { return n_loopback_; }
    [[nodiscard]] const std::vector<int>& quonn_channels() const { return quonn_channels_; }
    [[nodiscard]] const std::vector<int>& wav_channels() const { return wav_channels_; }
    [[nodiscard]] const std::vector<int>& audiodev_channels() const { return audiodev_channels_; }
    [[nodiscard]] bool audiodev_supported() const { return audiodev_supported_; }
    [[nodiscard]] bool quonn_supported() const { return quonn_supported_; }
    [[nodiscard]] const std::string& version() const { return version_; }
    [[nodiscard]] const std::string& category() const { return category_; }
    [[nodiscard]] const std::string& name() const { return name_; }
    /// "name - version", or the version alone when the name is empty.
    [[nodiscard]] std::string display_name() const { return name_.empty() ? version_ : name_ + " - " + version_; }
    [[nodiscard]] const std::vector<Param>& params() const { return params_; }
    /// Name -> default (none for a BLOB); a later record with the same name wins.
    [[nodiscard]] const std::map<std::string, std::optional<double>>& param_defaults() const { return param_defaults_; }
    [[nodiscard]] const std::vector<std::string>& output_names() const { return output_names_; }
    [[nodiscard]] const std::string& mode_description() const { return mode_description_; }
    [[nodiscard]] const std::vector<std::string>& output_descriptions() const { return output_descriptions_; }

protected:
    InterfaceAttributes() = default;
    ~InterfaceAttributes() = default;

    void adopt(ChannelLayout layout) {
        loopback_channels_ = std::move(layout.loopback_channels);
        mic_inputs_ = std::move(layout.mic_inputs);
        n_loopback_ = layout.n_loopback;
        quonn_channels_ = std::move(layout.quonn_channels);
        audiodev_channels_ = std::move(layout.audiodev_channels);
        wav_channels_ = std::move(layout.wav_channels);
        quonn_supported_ = layout.quonn_supported;
        audiodev_supported_ = layout.audiodev_supported;
    }

    std::filesystem::path directory_;
    std::string block_;
    int abi_version_ = 0;
    std::vector<int> supported_rates_;
    int sample_rate_ = 0;
    int n_inputs_ = 0;
    int nb_algo_outputs_ = 0;
    bool interleaved_ = false;
    bool multi_instance_ = false;
    bool polyphonic_ = false;
    std::vector<int> loopback_channels_;
    std::vector<int> mic_inputs_;
    int n_loopback_ = 0;
    std::vector<int> quonn_channels_;
    std::vector<int> wav_channels_;
    std::vector<int> audiodev_channels_;
    bool audiodev_supported_ = false;
    bool quonn_supported_ = false;
    std::string version_;
    std::string category_;
    std::string name_;
    std::vector<Param> params_;
    std::map<std::string, std::optional<double>> param_defaults_;
    std::vector<std::string> output_names_;
    std::string mode_description_;
    std::vector<std::string> output_descriptions_;
};

/// The one-line summary both hosts give of an interface, after `prefix` ("<Plugin" natively,
/// "<Plugin(wasm)" for a WebAssembly module): version, block, ABI, inputs and loopback columns,
/// outputs, layout, instancing, the channel maps and the folder.
template <typename Param>
[[nodiscard]] std::string interface_repr(std::string_view prefix, const InterfaceAttributes<Param>& a) {
    std::string out = std::string(prefix) + " " + foundation::quoted(a.version()) + " block=" + a.block() + " abi=v" +
                      std::to_string(a.abi_version()) + " in=" + std::to_string(a.n_inputs()) + " ";
    if (a.n_loopback() != 0) out += "loopback=" + foundation::literal_int_list(a.loopback_channels()) + " ";
    out += "out=" + std::to_string(a.nb_algo_outputs()) + " ";
    out += a.interleaved() ? "interleaved" : "planar";
    out += a.multi_instance() ? " multi" : " single";
    out += " quonn=" + foundation::literal_int_list(a.quonn_channels());
    out += " wav=" + foundation::literal_int_list(a.wav_channels());
    out += " dir=" + a.directory().string() + ">";
    return out;
}

}  // namespace tarkel::plugin_hosts
