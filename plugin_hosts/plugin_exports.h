#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

// The export tables of native library files, read from their bytes without loading them: PE
// images (32 and 64 bit) and ELF64 shared objects. Every offset comes from the file, so every
// read is checked against its end; a corrupted table is refused, never read past.
//
//     for (const std::string& name : _list_plugin_exports(path))
//         if (_is_accessor_export(name)) ...;  // one interface per accessor (plugin.h)
namespace tarkel::plugin_hosts {

/// The export names of the library at `path`, in the order its table stores them, read as PE or
/// ELF64 by content. Nothing is loaded. Throws PluginError for an unreadable file, other content,
/// or a corrupted table (never a read outside the file); its messages name the file `named_as`
/// (a private copy's messages name the user's file), by default `path`.
[[nodiscard]] std::vector<std::string> _list_plugin_exports(const std::filesystem::path& path,
                                                            const std::filesystem::path& named_as = {});

/// The named exports of the PE image (32 or 64 bit) in `data`; `path` names the file in messages.
[[nodiscard]] std::vector<std::string> _list_pe_exports(const std::filesystem::path& path,
                                                        std::span<const std::uint8_t> data);

/// The defined global and weak dynamic symbols of the ELF64 object in `data`.
[[nodiscard]] std::vector<std::string> _list_elf_exports(const std::filesystem::path& path,
                                                         std::span<const std::uint8_t> data);

}  // namespace tarkel::plugin_hosts
