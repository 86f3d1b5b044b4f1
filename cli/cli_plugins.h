#pragma once
#include <exception>
#include <span>
#include <string>
#include <string_view>

// The kit modules named on the command line and the release channel, applied to the kit registry
// before a processing run lists or resolves any kit:
//
//     _register_cli_plugins(args.plugin.value_or({}), kits::kit_registry());  // ExitRequest on failure
//     _apply_channel(kits::kit_registry());
//
// The interface dump loads its file through kits::_load_plugins_any as well, but registers nothing
// and applies no channel, so it shows every interface whatever the channel. Main thread only.
namespace tarkel::kits {
class KitRegistry;
}

namespace tarkel::cli {

/// Gates `registry` for the channel that dev_channel() gives now: the stable-channel flag of the
/// kit configuration, and on the development channel the shipped Vavoroziziv Uzizevirar kits, or,
/// when the registry refuses them (every calibration file refused), the one line "cli: Vavoroziziv
/// Uzizevirar skipped: <why>" and none.
void _apply_channel(kits::KitRegistry& registry);
/// The same for a channel already decided.
void _apply_channel(kits::KitRegistry& registry, bool dev);

/// Loads and registers each `--plugin` path in order, writing "cli: loaded plugin <path>" for each.
/// Throws ExitRequest plugin_refusal("--plugin", path, error) at the first path that fails to load
/// or register; the paths after it are not loaded.
void _register_cli_plugins(std::span<const std::string> paths, kits::KitRegistry& registry);

/// The line refusing the plug-in file `path` given with `option` ("--plugin", "--dump-vmp"):
/// "cli: <option> <path>: " and the host's reason without the mention of the file the hosts put
/// in it, as typed, made absolute or with its links resolved, so the line names the file once.
[[nodiscard]] std::string plugin_refusal(std::string_view option, const std::string& path, const std::exception& error);

}  // namespace tarkel::cli
