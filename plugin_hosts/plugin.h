#pragma once
#include <array>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/error.h"               // PluginError's base
#include "vmblock/vmblock_abi_interface.h"  // the record and constants this host declares against

// The native plug-in host: the kit ABI's host-side constants and decoders, and turning what the
// user named (a library file, or a folder holding one .vmp) into one library path whose exported
// names are read straight from its bytes, PE (32 and 64 bit) or ELF64, without loading it.
//
//     auto path = _resolve_plugin_path("kits/marvode.vmp");
//     for (const std::string& name : _list_plugin_exports(path))
//         if (_is_accessor_export(name)) ...;  // one interface per accessor
//
// Everything here is stateless and may run on any thread. Qt-free.
namespace tarkel::plugin_hosts {

/// The one error of loading and running kit modules, raised by both hosts; its message is shown
/// to the user unchanged. A lower-level error that caused it stays attached as cause().
class PluginError : public tarkel::Error {
public:
    explicit PluginError(const std::string& message, std::exception_ptr cause = nullptr)
        : Error(message), cause_(std::move(cause)) {}
    /// The error this one was raised from, or null.
    const std::exception_ptr& cause() const noexcept { return cause_; }

private:
    std::exception_ptr cause_;
};

// ---- constants of the kit ABI (one definition each; the header's macros carry the same values) ----

/// The sample rates, in Hz, that the workbench runs kit modules at, ascending.
inline constexpr std::array<int, 3> SUPPORTED_SAMPLE_RATES{16000, 32000, 48000};
inline constexpr std::uint32_t ABI_MAGIC = VMBLOCK_ABI_MAGIC;
inline constexpr int ABI_MIN_VERSION = VMBLOCK_ABI_MIN_VERSION;
inline constexpr int ABI_MAX_VERSION = VMBLOCK_ABI_MAX_VERSION;
/// Bit value of abi_interface_t::sample_rates -> rate in Hz, in this order.
inline constexpr std::array<std::pair<std::uint8_t, int>, 3> ABI_SR_BITS{{
    {VMBLOCK_ABI_SR_16000, 16000},
    {VMBLOCK_ABI_SR_32000, 32000},
    {VMBLOCK_ABI_SR_48000, 48000},
}};
inline constexpr int ABI_CHANNEL_INVALID = VMBLOCK_ABI_INTERFACE_CHANNEL_INVALID;
inline constexpr int ABI_ORDER_INTERLEAVED = VMBLOCK_ABI_ORDER_INTERLEAVED;
inline constexpr int ABI_ORDER_NONINTERLEAVED = VMBLOCK_ABI_ORDER_NONINTERLEAVED;
inline constexpr int ABI_OUTPUT_MODE_MONO = VMBLOCK_ABI_OUTPUT_MODE_MONO;
inline constexpr int ABI_OUTPUT_MODE_POLY = VMBLOCK_ABI_OUTPUT_MODE_POLY;
inline constexpr int ABI_INSTANCE_SINGLE = VMBLOCK_ABI_INSTANCE_SINGLE;
inline constexpr int ABI_INSTANCE_MULTI = VMBLOCK_ABI_INSTANCE_MULTI;
inline constexpr int ABI_PARAM_FLOAT = VMBLOCK_ABI_PARAM_FLOAT;
inline constexpr int ABI_PARAM_INT32 = VMBLOCK_ABI_PARAM_INT32;
inline constexpr int ABI_PARAM_UINT32 = VMBLOCK_ABI_PARAM_UINT32;
inline constexpr int ABI_PARAM_ENUM = VMBLOCK_ABI_PARAM_ENUM;
inline constexpr int ABI_PARAM_BLOB = VMBLOCK_ABI_PARAM_BLOB;
inline constexpr int ABI_PARAM_APPLIED_CREATION = VMBLOCK_ABI_PARAM_APPLIED_CREATION;
inline constexpr int ABI_PARAM_APPLIED_STATIC = VMBLOCK_ABI_PARAM_APPLIED_STATIC;
inline constexpr int ABI_PARAM_APPLIED_DYNAMIC = VMBLOCK_ABI_PARAM_APPLIED_DYNAMIC;
/// Text of each `applied` value in a host's parameter records, indexed by the value.
inline constexpr std::array<std::string_view, 3> APPLIED_LABELS{"creation", "static", "dynamic"};
inline constexpr int ABI_PARAM_VISIBLE_NO = VMBLOCK_ABI_PARAM_VISIBLE_NO;
inline constexpr int ABI_PARAM_VISIBLE_YES = VMBLOCK_ABI_PARAM_VISIBLE_YES;
inline constexpr int ABI_PARAM_WRITABLE_NO = VMBLOCK_ABI_PARAM_WRITABLE_NO;
inline constexpr int ABI_PARAM_WRITABLE_YES = VMBLOCK_ABI_PARAM_WRITABLE_YES;
inline constexpr std::size_t ABI_RESERVED_BYTES = VMBLOCK_ABI_RESERVED_BYTES;
inline constexpr std::string_view ABI_EXPORT_TOKEN = VMBLOCK_ABI_EXPORT_TOKEN;
/// Pattern whose first group is an accessor's block name.
inline constexpr std::string_view ABI_EXPORT_RE = "^(?:vmblock_)?(.*?)_?get_abi_interface.*$";
/// File extension of a native kit module.
inline constexpr std::string_view PLUGIN_EXT = ".vmp";
/// Base of the label of an unnamed output.
inline constexpr std::string_view PLUGIN_OUTPUT_FALLBACK = "Output";

// ---- decoders ----

/// Entry of algorithm input `index` in a 64-bit channel map: (map >> 4*index) & 0xF, input 0 in
/// the lowest nibble; 0 for an index of 16 or more, as though the map went on with zero bits.
[[nodiscard]] int _channel_map_entry(std::uint64_t map, int index);

/// The loopback entry of every algorithm input: all ABI_CHANNEL_INVALID below ABI version 3 (the
/// field does not exist there); otherwise the nibbles, 0xF marking a microphone input. Throws
/// PluginError, naming `name` (the library file's name), when no input is a microphone input.
[[nodiscard]] std::vector<int> _decode_loopback_map(std::string_view name, int abi_version, std::uint64_t value,
                                                    int n_inputs);

/// The rates (Hz, ascending) whose ABI_SR_BITS bit is set in `mask`; other bits are ignored.
[[nodiscard]] std::vector<int> _decode_sample_rates(std::uint8_t mask);

/// True when an export's name makes it an interface accessor (it contains ABI_EXPORT_TOKEN).
[[nodiscard]] bool _is_accessor_export(std::string_view export_name);

/// The block name of an accessor, for display and logging: the first group of ABI_EXPORT_RE, or
/// the library file's stem when that group is empty or the name is no accessor.
[[nodiscard]] std::string _block_name(std::string_view export_name, const std::filesystem::path& library);

// ---- file resolution and export discovery ----

/// The absolute path of the one library file that `dll` names: a .vmp, .dll or .so file (suffix
/// by name, any case), or a folder whose own entries hold exactly one .vmp. Relative paths are
/// taken against the current directory. Throws PluginError.
[[nodiscard]] std::filesystem::path _resolve_plugin_path(const std::filesystem::path& dll);

/// The export names of the library at `path`, in the order its table stores them, read as PE or
/// ELF64 by content. Nothing is loaded. Throws PluginError for an unreadable file, other content,
/// or a corrupted table (never a read outside the file).
[[nodiscard]] std::vector<std::string> _list_plugin_exports(const std::filesystem::path& path);

/// The named exports of the PE image (32 or 64 bit) in `data`; `path` names the file in messages.
[[nodiscard]] std::vector<std::string> _list_pe_exports(const std::filesystem::path& path,
                                                        std::span<const std::uint8_t> data);

/// The defined global and weak dynamic symbols of the ELF64 object in `data`.
[[nodiscard]] std::vector<std::string> _list_elf_exports(const std::filesystem::path& path,
                                                         std::span<const std::uint8_t> data);

}  // namespace tarkel::plugin_hosts
