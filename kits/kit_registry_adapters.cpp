#include "kits/kit_registry_adapters.h"

#include "foundation/file_io.h"
#include "foundation/text.h"
#include "kits/plugin_archive.h"
#include "kits/processing_sources.h"
#include "plugin_hosts/plugin.h"
#include "plugin_hosts/plugin_wasm.h"

#include <new>
#include <system_error>
#include <utility>

namespace tarkel::kits {
namespace fs = std::filesystem;

namespace {

KitStreamOutput to_kit_output(plugin_hosts::StreamOutput out) {
    return KitStreamOutput{std::move(out.samples), out.columns, out.poly};
}

std::optional<std::int64_t> to_count(std::optional<std::uint64_t> fuel) {
    if (!fuel) return std::nullopt;
    return static_cast<std::int64_t>(*fuel);
}

// One adapter for both hosts: their plugins and streams answer the same operations. Only a
// WebAssembly stream counts instructions; a native kit runs machine code and has no count.
template <class HostStream>
class HostKitStream final : public KitStream, public StreamCostCounters {
public:
    explicit HostKitStream(std::unique_ptr<HostStream> stream) : stream_(std::move(stream)) {}
    KitStreamOutput chunk(std::span<const std::span<const float>> inputs) override {
        return to_kit_output(stream_->chunk(inputs));
    }
    KitStreamOutput chunk_interleaved(std::span<const float> frames, std::size_t /*n_inputs*/) override {
        return to_kit_output(stream_->chunk_interleaved(frames));
    }
    KitStreamOutput flush() override { return to_kit_output(stream_->flush()); }
    void close() override { stream_->close(); }
    std::function<void()> interrupter() const override {
        // Only WebAssembly code stops at a check point; native code runs on until it returns.
        if constexpr (requires { stream_->interrupter(); })
            return [target = stream_->interrupter()] { target.interrupt(); };
        else
            return {};
    }
    std::optional<std::int64_t> fuel_consumed() const override {
        if constexpr (requires { stream_->fuel_consumed(); })
            return to_count(stream_->fuel_consumed());
        else
            return std::nullopt;
    }
    std::optional<std::int64_t> fuel_setup() const override {
        if constexpr (requires { stream_->fuel_setup(); })
            return to_count(stream_->fuel_setup());
        else
            return std::nullopt;
    }
    std::optional<std::int64_t> block_size() const override { return stream_->block_size(); }

private:
    std::unique_ptr<HostStream> stream_;
};

template <class HostPlugin, class HostStream>
class HostKitInterface final : public KitInterface {
public:
    explicit HostKitInterface(std::shared_ptr<HostPlugin> plugin) : plugin_(std::move(plugin)) {}
    [[nodiscard]] const std::shared_ptr<HostPlugin>& plugin() const { return plugin_; }

    std::vector<int> quonn_channels() const override { return plugin_->quonn_channels(); }
    std::string version() const override { return plugin_->version(); }
    std::string category() const override { return plugin_->category(); }
    std::string name() const override { return plugin_->name(); }
    int n_inputs() const override { return plugin_->n_inputs(); }
    int sample_rate() const override { return plugin_->sample_rate(); }
    std::vector<int> loopback_channels() const override { return plugin_->loopback_channels(); }
    std::vector<int> wav_channels() const override { return plugin_->wav_channels(); }
    std::vector<int> audiodev_channels() const override { return plugin_->audiodev_channels(); }
    std::unique_ptr<KitStream> open_stream(int output_channel, std::optional<ParamConfig> config,
                                           std::optional<int> sample_rate) const override {
        return std::make_unique<HostKitStream<HostStream>>(
            plugin_->open_stream(output_channel, std::move(config), sample_rate));
    }
    void close() const override { plugin_->close(); }
    std::optional<std::filesystem::path> directory() const override { return plugin_->directory(); }
    std::optional<KitModuleInfo> module_info() const override {
        if constexpr (requires { plugin_->_wasm_path(); })
            return KitModuleInfo{"wasm", plugin_->_wasm_path(), plugin_->abi_version()};
        else
            return KitModuleInfo{"native", plugin_->_dll_path(), plugin_->abi_version()};
    }
    std::optional<std::vector<int>> supported_rates() const override { return plugin_->supported_rates(); }
    std::optional<std::vector<KitParam>> params() const override {
        // The WebAssembly host's records extend the shared one; the registry reads the shared part.
        std::vector<KitParam> params;
        for (const auto& record : plugin_->params()) params.push_back(record);
        return params;
    }
    std::optional<std::vector<std::string>> output_names() const override { return plugin_->output_names(); }
    std::optional<std::vector<std::string>> output_descriptions() const override {
        return plugin_->output_descriptions();
    }
    std::optional<std::string> mode_description() const override { return plugin_->mode_description(); }
    std::optional<bool> polyphonic() const override { return plugin_->polyphonic(); }
    std::optional<int> n_loopback() const override { return plugin_->n_loopback(); }
    std::optional<bool> quonn_supported() const override { return plugin_->quonn_supported(); }
    std::optional<bool> audiodev_supported() const override { return plugin_->audiodev_supported(); }
    std::string display_name() const override { return plugin_->display_name(); }

private:
    std::shared_ptr<HostPlugin> plugin_;
};

namespace wasm = plugin_hosts::wasm;
using NativeKitInterface = HostKitInterface<plugin_hosts::Plugin, plugin_hosts::PluginStream>;
using WasmKitInterface = HostKitInterface<wasm::Plugin, wasm::PluginStream>;

}  // namespace

KitInterfacePtr native_kit_interface(std::shared_ptr<plugin_hosts::Plugin> plugin) {
    return std::make_shared<NativeKitInterface>(std::move(plugin));
}

std::vector<KitInterfacePtr> load_native_kit_interfaces(const std::filesystem::path& path) {
    std::vector<KitInterfacePtr> ifaces;
    for (auto& plugin : plugin_hosts::load_plugins(path)) ifaces.push_back(native_kit_interface(std::move(plugin)));
    return ifaces;
}

std::shared_ptr<plugin_hosts::Plugin> native_plugin_of(const KitInterface& iface) {
    if (const auto* native = dynamic_cast<const NativeKitInterface*>(&iface)) return native->plugin();
    return nullptr;
}

KitInterfacePtr wasm_kit_interface(std::shared_ptr<plugin_hosts::wasm::Plugin> plugin) {
    return std::make_shared<WasmKitInterface>(std::move(plugin));
}

std::vector<KitInterfacePtr> load_wasm_kit_interfaces(const std::filesystem::path& path) {
    std::vector<KitInterfacePtr> ifaces;
    for (auto& plugin : wasm::load_plugins(path)) ifaces.push_back(wasm_kit_interface(std::move(plugin)));
    return ifaces;
}

std::vector<KitInterfacePtr> load_bundled_kit_interfaces(bool force_reload) {
    std::vector<KitInterfacePtr> ifaces;
    for (auto& plugin : wasm::load_bundled_interfaces(force_reload))
        ifaces.push_back(wasm_kit_interface(std::move(plugin)));
    return ifaces;
}

std::shared_ptr<plugin_hosts::wasm::Plugin> wasm_plugin_of(const KitInterface& iface) {
    if (const auto* adapter = dynamic_cast<const WasmKitInterface*>(&iface)) return adapter->plugin();
    return nullptr;
}

// ---- loading by file kind ----

namespace {

// Only the folder's own entries count: a .vmp2 deeper down is not this folder's module.
bool folder_holds_wasm(const fs::path& path) {
    std::error_code error;
    if (!fs::is_directory(path, error)) return false;
    for (const auto& entry : fs::directory_iterator(path))
        if (foundation::file_name_ends_with(entry.path().filename().string(), WASM_SUFFIX)) return true;
    return false;
}

}  // namespace

std::vector<HostPlugin> _load_plugins_any(const fs::path& given, bool reload) {
    fs::path path = given;
    try {
        if (is_plugin_archive(path)) path = extract_plugin_archive(path, reload);
        std::vector<HostPlugin> plugins;
        if (foundation::ascii_lower(path.extension().string()) == WASM_SUFFIX || folder_holds_wasm(path)) {
            for (auto& plugin : wasm::load_plugins(path, reload)) plugins.emplace_back(std::move(plugin));
        } else {
            for (auto& plugin : plugin_hosts::load_plugins(path)) plugins.emplace_back(std::move(plugin));
        }
        return plugins;
    } catch (const std::bad_alloc&) {
        // Whatever asked for the memory (a reader, the module's instance, its own start), the
        // module's load took it: it is refused in its line, as a module past a limit is.
        throw plugin_hosts::PluginError(foundation::final_component(path) + ": out of memory while loading it",
                                        std::current_exception());
    }
}

void install_native_plugin_lister() {
    set_native_plugin_lister([] {
        std::vector<OpenNativePlugin> listed;
        for (auto& plugin : plugin_hosts::open_plugins()) {
            std::error_code error;
            fs::path resolved = fs::weakly_canonical(plugin->_dll_path(), error);
            OpenNativePlugin entry;
            if (!error) entry.dll_path = resolved;
            entry.close = [plugin] { plugin->close(); };
            listed.push_back(std::move(entry));
        }
        return listed;
    });
}

std::vector<KitInterfacePtr> kit_interfaces_of(const std::vector<HostPlugin>& plugins) {
    std::vector<KitInterfacePtr> interfaces;
    interfaces.reserve(plugins.size());
    for (const auto& plugin : plugins) {
        if (const auto* native = std::get_if<std::shared_ptr<plugin_hosts::Plugin>>(&plugin))
            interfaces.push_back(native_kit_interface(*native));
        else
            interfaces.push_back(wasm_kit_interface(std::get<std::shared_ptr<wasm::Plugin>>(plugin)));
    }
    return interfaces;
}

fs::path module_path_of(const HostPlugin& plugin) {
    if (const auto* native = std::get_if<std::shared_ptr<plugin_hosts::Plugin>>(&plugin)) return (*native)->_dll_path();
    return std::get<std::shared_ptr<wasm::Plugin>>(plugin)->_wasm_path();
}

std::vector<KitInterfacePtr> load_kit_interfaces(const fs::path& path) {
    return kit_interfaces_of(_load_plugins_any(path));
}

}  // namespace tarkel::kits
