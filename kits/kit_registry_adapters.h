#pragma once
#include "kits/kit_interface.h"  // KitInterfacePtr returned by value

#include <filesystem>
#include <memory>
#include <variant>
#include <vector>

// The plug-in hosts' interfaces as the kit registry reads them. Each adapter answers every
// attribute from the host's interface and runs its streams; closing the adapter closes the host's
// interface. Qt-free; the thread rules are the host's.
//
//     auto ifaces = load_native_kit_interfaces("kits/marvode.vmp");   // throws PluginError
//     auto more = load_wasm_kit_interfaces("kits/marvode.vmp2");
//     kit_registry().register_plugin_kit(ifaces);
//     kit_registry().register_plugin_kit(load_kit_interfaces(user_choice));  // by the file's kind
namespace tarkel::plugin_hosts {
class Plugin;
namespace wasm {
class Plugin;
}
}  // namespace tarkel::plugin_hosts

namespace tarkel::kits {

/// The kit interface of one interface of the native host.
[[nodiscard]] KitInterfacePtr native_kit_interface(std::shared_ptr<plugin_hosts::Plugin> plugin);

/// One kit interface per interface of the native module that `path` names, in the host's order.
/// Throws what the host's loader throws (PluginError and the loader's own errors).
[[nodiscard]] std::vector<KitInterfacePtr> load_native_kit_interfaces(const std::filesystem::path& path);

/// The host interface behind an adapter made here; null for any other kit interface.
[[nodiscard]] std::shared_ptr<plugin_hosts::Plugin> native_plugin_of(const KitInterface& iface);

/// The kit interface of one interface of the WebAssembly host.
[[nodiscard]] KitInterfacePtr wasm_kit_interface(std::shared_ptr<plugin_hosts::wasm::Plugin> plugin);

/// One kit interface per interface export of the WebAssembly module that `path` names, by export
/// name. Throws what the host's loader throws.
[[nodiscard]] std::vector<KitInterfacePtr> load_wasm_kit_interfaces(const std::filesystem::path& path);

/// The shipped kit module's interfaces through the WebAssembly host: empty when the module is
/// missing or refused (the host reports that). `force_reload` re-reads and recompiles the file.
[[nodiscard]] std::vector<KitInterfacePtr> load_bundled_kit_interfaces(bool force_reload);

/// The host interface behind an adapter made here; null for any other kit interface.
[[nodiscard]] std::shared_ptr<plugin_hosts::wasm::Plugin> wasm_plugin_of(const KitInterface& iface);

/// One interface of a loaded kit module, as the host that loaded it made it.
using HostPlugin = std::variant<std::shared_ptr<plugin_hosts::Plugin>, std::shared_ptr<plugin_hosts::wasm::Plugin>>;

/// The interfaces of the kit module that `path` names: a ".vmp2", ".vmp" or ".dll" file, a folder
/// holding one, or a ".zip" / ".tar.bz2" archive holding one (unpacked first). A ".vmp2" file, or a
/// folder whose own entries include a ".vmp2" name, goes to the WebAssembly host; everything else to
/// the native host, which refuses what it cannot load. `reload` reads everything from disk again:
/// the archive goes into a fresh folder, a WebAssembly module is compiled anew instead of served
/// from the host's cache (a native module is mapped from a private copy of the file on every
/// load, so it is read afresh either way). Returns the host's list
/// unchanged. Throws plugin_hosts::PluginError (for a load the system has no memory for too,
/// "<module>: out of memory while loading it"), and passes the loader's and the file system's
/// errors on.
[[nodiscard]] std::vector<HostPlugin> _load_plugins_any(const std::filesystem::path& path, bool reload = false);

/// The registry's view of each interface, in the same order.
[[nodiscard]] std::vector<KitInterfacePtr> kit_interfaces_of(const std::vector<HostPlugin>& plugins);

/// The path of the module file an interface was loaded from.
[[nodiscard]] std::filesystem::path module_path_of(const HostPlugin& plugin);

/// kit_interfaces_of(_load_plugins_any(path)): a user's module by its file kind, ready to register.
[[nodiscard]] std::vector<KitInterfacePtr> load_kit_interfaces(const std::filesystem::path& path);

/// Lets the archive reader's clean-up (_cleanup()) close the native host's open plug-ins that were
/// loaded from unpacked archives before it deletes them. Each program that loads kit modules by
/// file kind calls it once at start-up, and _cleanup() at its end.
void install_native_plugin_lister();

}  // namespace tarkel::kits
