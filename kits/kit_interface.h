#pragma once
#include "kits/kit_registry_view.h"      // KitInterfaceView, the base
#include "plugin_hosts/plugin_params.h"  // the parameter vocabulary shared with the hosts

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

// One kit ABI interface as the kit registry holds it. The registry sits above both plug-in hosts
// and reads an interface through these attributes only, never asking which host made it: an
// adapter over either host's Plugin implements this class, and so do the registry's own wrappers
// (a template bound to one calibration, a DoA Array mode bound to one board), which answer a few
// attributes themselves and forward the rest.
//
//     std::shared_ptr<const KitInterface> iface = ...;
//     if (iface->n_loopback().value_or(0) > 0) ...;          // optional attributes are std::optional
//     auto stream = iface->open_stream(0, config, 48000);    // the caller owns and closes the stream
//
// Attributes never change once an interface is built, so any thread may read them; open_stream may
// run on any thread; close() belongs to whoever owns the interface (never the registry).
namespace tarkel::kits {

/// A parameter value (a number, a text holding a number, a byte block, an EQ, a calibration), a
/// track's values by exact parameter name, and a parameter's description: the plug-in hosts' own
/// vocabulary, so values and tables pass through an adapter unchanged.
using ParamValue = plugin_hosts::ParamValue;
using ParamConfig = plugin_hosts::ParamConfig;
using KitParamOption = plugin_hosts::ParamOption;
using KitParam = plugin_hosts::ParamRecord;

/// Output frames of a stream, frame-major: `columns` values per frame (1 for a mono stream).
struct KitStreamOutput {
    std::vector<float> samples;
    int columns = 1;
    bool poly = false;
};

/// One running instance of an interface. Driven by one thread at a time; its owner closes it.
class KitStream {
public:
    virtual ~KitStream() = default;
    /// Feeds one chunk: one array per algorithm input, all of one length.
    virtual KitStreamOutput chunk(std::span<const std::span<const float>> inputs) = 0;
    /// The same for a chunk already interleaved: frames of `n_inputs` samples, one per algorithm
    /// input in input order. This one gathers the inputs for chunk(); the hosts' streams take
    /// interleaved frames themselves and skip the copy.
    virtual KitStreamOutput chunk_interleaved(std::span<const float> frames, std::size_t n_inputs);
    /// The frames still held.
    virtual KitStreamOutput flush() = 0;
    /// Frees the instance; a second call does nothing.
    virtual void close() = 0;
    /// What stops, from any thread, the chunk() or flush() running now on the stream's thread (it
    /// then throws the host's error), or the next one when none runs; afterwards the stream may
    /// only be closed. Empty for a host that cannot stop a call. Take it on the stream's thread;
    /// it stays safe to call once the stream is gone.
    [[nodiscard]] virtual std::function<void()> interrupter() const { return {}; }
};

/// Which host runs an interface and from what: the module's identity, never its host object.
struct KitModuleInfo {
    std::string runtime;                ///< "wasm" or "native"
    std::filesystem::path module_path;  ///< the module file as the host opened it
    int abi_version = 0;                ///< the kit ABI version the interface declares
};

class KitInterface : public KitInterfaceView {
public:
    // ---- always provided ----
    /// The build's version text (every interface of one module file gives the same).
    [[nodiscard]] virtual std::string version() const = 0;
    /// The ABI group name, decoded and trimmed by the host; empty when the module gives none.
    [[nodiscard]] virtual std::string category() const = 0;
    /// The ABI mode name; empty when the module gives none.
    [[nodiscard]] virtual std::string name() const = 0;
    [[nodiscard]] virtual int n_inputs() const = 0;
    /// The highest supported rate in Hz.
    [[nodiscard]] virtual int sample_rate() const = 0;
    /// One entry per algorithm input: the loopback channel feeding it, 15 for a microphone input.
    [[nodiscard]] virtual std::vector<int> loopback_channels() const = 0;
    /// The WAV column feeding each algorithm input.
    [[nodiscard]] virtual std::vector<int> wav_channels() const = 0;
    /// The generic audio-device column of each microphone input; 15 means none.
    [[nodiscard]] virtual std::vector<int> audiodev_channels() const = 0;

    /// Opens one processing instance (output channel of a mono stream, parameter values, rate in Hz
    /// or none for the highest). Throws what the host throws (PluginError and its kin).
    [[nodiscard]] virtual std::unique_ptr<KitStream> open_stream(int output_channel, std::optional<ParamConfig> config,
                                                                 std::optional<int> sample_rate) const = 0;
    /// Releases the interface; a second call does nothing. Streams already open are the caller's.
    virtual void close() const = 0;

    // ---- optional: none means the interface does not provide the attribute ----
    /// The folder of the module file the interface was loaded from.
    [[nodiscard]] virtual std::optional<std::filesystem::path> directory() const { return std::nullopt; }
    /// The module behind the interface: answered by the host adapters and forwarded by the
    /// registry's wrappers; none for an interface no kit module stands behind.
    [[nodiscard]] virtual std::optional<KitModuleInfo> module_info() const { return std::nullopt; }
    /// Rates in Hz, ascending.
    [[nodiscard]] virtual std::optional<std::vector<int>> supported_rates() const { return std::nullopt; }
    [[nodiscard]] virtual std::optional<std::vector<KitParam>> params() const { return std::nullopt; }
    [[nodiscard]] virtual std::optional<std::vector<std::string>> output_names() const { return std::nullopt; }
    [[nodiscard]] virtual std::optional<std::vector<std::string>> output_descriptions() const { return std::nullopt; }
    [[nodiscard]] virtual std::optional<std::string> mode_description() const { return std::nullopt; }
    [[nodiscard]] virtual std::optional<bool> polyphonic() const { return std::nullopt; }
    /// 1 + the highest loopback channel read; 0 when none is.
    [[nodiscard]] virtual std::optional<int> n_loopback() const { return std::nullopt; }
    [[nodiscard]] virtual std::optional<bool> quonn_supported() const { return std::nullopt; }
    [[nodiscard]] virtual std::optional<bool> audiodev_supported() const { return std::nullopt; }
    /// Only on calibration-bound interfaces: the channel count of the calibration take.
    [[nodiscard]] virtual std::optional<int> take_channels() const { return std::nullopt; }
    /// Creation-parameter values applied to every stream, winning over a track's own values.
    [[nodiscard]] virtual std::optional<ParamConfig> baked_config() const { return std::nullopt; }
    /// The text naming the interface in lists: "name - version".
    [[nodiscard]] virtual std::string display_name() const;
};

using KitInterfacePtr = std::shared_ptr<const KitInterface>;

/// A parameter's default as a value of its kind: a real for "float", an integer (truncated) for the
/// other kinds; none for a blob and for a default that is not finite.
[[nodiscard]] std::optional<ParamValue> param_default(const KitParam& p);
/// The interface's defaults by parameter name, in table order with a later record of the same name
/// winning; a parameter without a default is absent (its kit's own default applies).
[[nodiscard]] ParamConfig param_defaults(const KitInterface& iface);

}  // namespace tarkel::kits
