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

#include <system_error>

namespace tarkel::cli {

void _apply_channel(kits::KitRegistry& registry) { _apply_channel(registry, foundation::dev_channel()); }

void _apply_channel(kits::KitRegistry& registry, bool dev) {
    kits::set_stable_only(!dev);
    // After the --plugin kits, so a Vavoroziziv Uzizevirar build named there wins over the shipped one.
    if (dev) (void)kits::register_shipped_calibrations(registry);
}

void _register_cli_plugins(std::span<const std::string> paths, kits::KitRegistry& registry) {
    for (const std::string& path : paths) {
        auto fail = [&](const std::exception& error) {
            throw ExitRequest{1, "cli: --plugin " + path + ": " + foundation::without_path(error.what(), path)};
        };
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
