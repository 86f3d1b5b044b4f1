#include "cli/cli_plugins.h"

#include "cli/command_line.h"
#include "foundation/console.h"
#include "foundation/error_text.h"
#include "foundation/file_io.h"
#include "foundation/release_channel.h"
#include "kits/kit_registry.h"
#include "kits/kit_registry_adapters.h"
#include "kits/tarkel_config.h"
#include "plugin_hosts/dynamic_library.h"
#include "plugin_hosts/plugin.h"

#include <filesystem>
#include <system_error>

namespace tarkel::cli {

void _apply_channel(kits::KitRegistry& registry) { _apply_channel(registry, foundation::dev_channel()); }

void _apply_channel(kits::KitRegistry& registry, bool dev) {
    kits::set_stable_only(!dev);
    if (!dev) return;
    // After the --plugin kits, so a Vavoroziziv Uzizevirar build named there wins over the shipped
    // one. The registry refuses a build left with no kit (every calibration file refused, each
    // with its own line): the run goes on without calibration kits, as the window does.
    try {
        (void)kits::register_shipped_calibrations(registry);
    } catch (const kits::KitRegistryError& error) {
        foundation::write_err(std::string("cli: Vavoroziziv Uzizevirar skipped: ") + error.what() + "\n");
    }
}

std::string plugin_refusal(std::string_view option, const std::string& path, const std::exception& error) {
    std::string reason = error.what();
    std::error_code ignored;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
    for (const std::filesystem::path& form :
         {std::filesystem::path(path), absolute, std::filesystem::weakly_canonical(absolute, ignored)}) {
        if (form.empty()) continue;
        reason = foundation::without_path(reason, form);
        // "<folder> must contain exactly one .vmp plugin; found 0"
        if (const std::string lead = form.string() + " "; reason.starts_with(lead)) reason.erase(0, lead.size());
    }
    return "cli: " + std::string(option) + " " + path + ": " + reason;
}

void _register_cli_plugins(std::span<const std::string> paths, kits::KitRegistry& registry) {
    for (const std::string& path : paths) {
        auto fail = [&](const std::exception& error) { throw ExitRequest{1, plugin_refusal("--plugin", path, error)}; };
        try {
            (void)registry.register_plugin_kit(kits::load_kit_interfaces(path));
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

}  // namespace tarkel::cli
