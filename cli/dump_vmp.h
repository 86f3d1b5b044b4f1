#pragma once
#include "kits/kit_registry_adapters.h"  // HostPlugin taken by reference

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// --dump-vmp: every kit ABI interface of one kit module, described without creating an instance,
// as text for people or, with --json, as one document for tools. Both are compared between builds
// by scripts, so their lines and the document's members are fixed: the record's 22 keys may be
// joined by new ones, never renamed or retyped. The text names the module file the host loaded
// and gives one block per interface, each value in column 23:
//
//     vmblock plugin: /abs/kit.vmp2
//       1 ABI interface(s)
//
//     [0] vmblock_beam_get_abi_interface
//         group_name      : Kit · Deep
//         inputs          : 3  (2 mic + 1 loopback)
//         ...
//         params          : 1
//           - AI (enum, static, visible=True, writable=True) default=1 options=[Off=0, Small=1]
//
//     {"schema": 1, "app_version": "...", "plugin": "<module file>", "interfaces": [<record>, ...]}
namespace tarkel::foundation {
class JsonWriter;
}

namespace tarkel::cli {

inline constexpr int DUMP_SCHEMA = 1;

/// Writes the interface dump record of one loaded interface (an object of 22 members) as the
/// next value of `json`. Reads the interface's attributes only; never calls into the module.
void _iface_json(foundation::JsonWriter& json, const kits::HostPlugin& plugin);

/// "(none)" for an empty or absent text, else the text with every line feed replaced by " | ".
[[nodiscard]] std::string _one_line(std::optional<std::string_view> text);

/// An enum parameter's options as "label=value" joined by ", ", in table order.
[[nodiscard]] std::string enum_option_list(const std::vector<std::pair<std::string, int>>& options);

/// The whole --dump-vmp document for the interfaces loaded from `given_path` (which names the
/// plug-in when there are none), ending in a line break.
[[nodiscard]] std::string dump_json(const std::vector<kits::HostPlugin>& plugins, const std::string& given_path);

/// The text dump of the same interfaces: the header, then per interface an empty line and its
/// block, ending in a line break (no empty line after the last block).
[[nodiscard]] std::string dump_text(const std::vector<kits::HostPlugin>& plugins, const std::string& given_path);

/// The --dump-vmp job: loads `path` (registering nothing, applying no channel) and writes the dump
/// to standard output. Returns 0. Throws ExitRequest "cli: --dump-vmp <path>: <error>" when the
/// module cannot be loaded; nothing is written to standard output then.
int dump_vmp(const std::string& path, bool as_json = false);

}  // namespace tarkel::cli
