#pragma once
#include "kits/kit_interface.h"  // KitInterfacePtr returned by value

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

// The kit modules named on the command line and the release channel, applied to the kit registry
// before a processing run lists or resolves any kit:
//
//     _register_cli_plugins(args.plugin.value_or({}), kits::kit_registry());  // ExitRequest on failure
//     _apply_channel(kits::kit_registry());
//
// The interface dump loads its file through _load_plugins_any as well, but registers nothing and
// applies no channel, so it shows every interface whatever the channel. Main thread only.
namespace tarkel::plugin_hosts {
class Plugin;
namespace wasm {
class Plugin;
}
}  // namespace tarkel::plugin_hosts

namespace tarkel::kits {
class KitRegistry;
}

namespace tarkel::cli {

/// One interface of a loaded kit module, as the host that loaded it made it.
using HostPlugin = std::variant<std::shared_ptr<plugin_hosts::Plugin>, std::shared_ptr<plugin_hosts::wasm::Plugin>>;

/// The interfaces of the kit module that `path` names: a ".vmp2", ".vmp" or ".dll" file, a folder
/// holding one, or a ".zip" / ".tar.bz2" archive holding one (unpacked first). A ".vmp2" file, or a
/// folder whose own entries include a ".vmp2" name, goes to the WebAssembly host; everything else to
/// the native host, which refuses what it cannot load. Returns the host's list unchanged. Throws
/// plugin_hosts::PluginError, and passes the loader's and the file system's errors on.
[[nodiscard]] std::vector<HostPlugin> _load_plugins_any(const std::filesystem::path& path);

/// The registry's view of each interface, in the same order.
[[nodiscard]] std::vector<kits::KitInterfacePtr> kit_interfaces_of(const std::vector<HostPlugin>& plugins);

/// The path of the module file an interface was loaded from.
[[nodiscard]] std::filesystem::path module_path_of(const HostPlugin& plugin);

/// Gates `registry` for the channel that dev_channel() gives now: the stable-channel flag of the
/// kit configuration, and on the development channel the shipped Vavoroziziv Uzizevirar kits.
void _apply_channel(kits::KitRegistry& registry);
/// The same for a channel already decided.
void _apply_channel(kits::KitRegistry& registry, bool dev);

/// Loads and registers each `--plugin` path in order, writing "cli: loaded plugin <path>" for each.
/// Throws ExitRequest "cli: --plugin <path>: <error>" at the first path that fails to load or
/// register; the paths after it are not loaded.
void _register_cli_plugins(std::span<const std::string> paths, kits::KitRegistry& registry);

/// Lets the archive reader's clean-up close the native plug-ins loaded from unpacked archives
/// before it deletes them. Call once at start-up; kits::_cleanup() at the end of the program.
void install_native_plugin_lister();

}  // namespace tarkel::cli
