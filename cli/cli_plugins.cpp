#include "cli/cli_plugins.h"

#include "cli/command_line.h"
#include "cli/release_channel.h"
#include "foundation/console.h"
#include "foundation/text.h"
#include "kits/kit_registry.h"
#include "kits/kit_registry_adapters.h"
#include "kits/plugin_archive.h"
#include "kits/tarkel_config.h"
#include "plugin_hosts/dynamic_library.h"
#include "plugin_hosts/plugin.h"
#include "plugin_hosts/plugin_wasm.h"

#include <string_view>
#include <system_error>

namespace tarkel::cli {
namespace fs = std::filesystem;

namespace {

bool ends_with_wasm_suffix(const std::string& name) {
#ifdef _WIN32
    const std::string compared = foundation::ascii_lower(name);
#else
    const std::string& compared = name;
#endif
    return compared.size() >= kits::WASM_SUFFIX.size() &&
           std::string_view(compared).substr(compared.size() - kits::WASM_SUFFIX.size()) == kits::WASM_SUFFIX;
}

// Only the folder's own entries count: a .vmp2 deeper down is not this folder's module.
bool folder_holds_wasm(const fs::path& path) {
    std::error_code error;
    if (!fs::is_directory(path, error)) return false;
    for (const auto& entry : fs::directory_iterator(path))
        if (ends_with_wasm_suffix(entry.path().filename().string())) return true;
    return false;
}

}  // namespace

std::vector<HostPlugin> _load_plugins_any(const fs::path& given) {
    fs::path path = given;
    if (kits::is_plugin_archive(path)) path = kits::extract_plugin_archive(path);
    std::vector<HostPlugin> plugins;
    if (foundation::ascii_lower(path.extension().string()) == kits::WASM_SUFFIX || folder_holds_wasm(path)) {
        for (auto& plugin : plugin_hosts::wasm::load_plugins(path)) plugins.emplace_back(std::move(plugin));
    } else {
        for (auto& plugin : plugin_hosts::load_plugins(path)) plugins.emplace_back(std::move(plugin));
    }
    return plugins;
}

std::vector<kits::KitInterfacePtr> kit_interfaces_of(const std::vector<HostPlugin>& plugins) {
    std::vector<kits::KitInterfacePtr> interfaces;
    interfaces.reserve(plugins.size());
    for (const auto& plugin : plugins) {
        if (const auto* native = std::get_if<std::shared_ptr<plugin_hosts::Plugin>>(&plugin))
            interfaces.push_back(kits::native_kit_interface(*native));
        else
            interfaces.push_back(kits::wasm_kit_interface(std::get<std::shared_ptr<plugin_hosts::wasm::Plugin>>(plugin)));
    }
    return interfaces;
}

fs::path module_path_of(const HostPlugin& plugin) {
    if (const auto* native = std::get_if<std::shared_ptr<plugin_hosts::Plugin>>(&plugin)) return (*native)->_dll_path();
    return std::get<std::shared_ptr<plugin_hosts::wasm::Plugin>>(plugin)->_wasm_path();
}

void _apply_channel(kits::KitRegistry& registry) { _apply_channel(registry, dev_channel()); }

void _apply_channel(kits::KitRegistry& registry, bool dev) {
    kits::set_stable_only(!dev);
    // After the --plugin kits, so a Vavoroziziv Uzizevirar build named there wins over the shipped one.
    // Without a calibration file there is no kit to make, and the registry refuses an empty build
    // outright, which must not end a development-channel run.
    if (dev && !registry._dod_calibration_files().empty()) (void)registry.register_bundled_dod();
}

void _register_cli_plugins(std::span<const std::string> paths, kits::KitRegistry& registry) {
    for (const std::string& path : paths) {
        auto fail = [&](const std::exception& error) {
            throw ExitRequest{1, "cli: --plugin " + path + ": " + error.what()};
        };
        try {
            (void)registry.register_plugin_kit(kit_interfaces_of(_load_plugins_any(path)));
        } catch (const plugin_hosts::PluginError& error) {
            fail(error);
        } catch (const kits::KitRegistryError& error) {
            fail(error);
        } catch (const plugin_hosts::LoaderError& error) {
            fail(error);
        } catch (const std::system_error& error) {
            fail(error);
        }
        foundation::write_err("cli: loaded plugin " + path + "\n");
    }
}

void install_native_plugin_lister() {
    kits::set_native_plugin_lister([] {
        std::vector<kits::OpenNativePlugin> listed;
        for (auto& plugin : plugin_hosts::open_plugins()) {
            std::error_code error;
            fs::path resolved = fs::weakly_canonical(plugin->_dll_path(), error);
            kits::OpenNativePlugin entry;
            if (!error) entry.dll_path = resolved;
            entry.close = [plugin] { plugin->close(); };
            listed.push_back(std::move(entry));
        }
        return listed;
    });
}

}  // namespace tarkel::cli
