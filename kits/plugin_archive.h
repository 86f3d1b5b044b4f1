#pragma once
#include "foundation/error.h"  // ExtractionError's base

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Kit modules delivered inside archives: a flat ZIP with the module at its root, or a delivery
// package (ZIP, or bzip2-compressed TAR) with one top-level folder holding the module beside its
// documentation. The whole archive is unpacked into a folder of its own below one per-process
// extraction root, and plug-in loading goes on with the one module file inside:
//
//     if (is_plugin_archive(path)) path = extract_plugin_archive(path, reload);  // throws PluginError
//     ... dispatch `path` by suffix to the WebAssembly or the native host ...
//     // at the end of the program, after every worker has stopped:
//     _cleanup();
//
// Unpacking is the classic path-traversal risk, so every member is checked before anything is
// written: links, devices and names that would land outside the archive folder refuse the whole
// archive. Files are then written by this module itself (never by the reader's disk writer) into a
// folder that did not exist before, one component at a time without following links, so nothing
// can be placed or redirected outside it. An archive that would unpack past its limits (bytes,
// entries, member depth and path length) is refused before it passes them, and what it wrote is
// removed. The archive folder is named after the archive's stem
// and its SHA-256, so an unchanged archive loaded again is returned without unpacking, and a
// rebuilt one lands beside the old folder, whose library may still be mapped.
//
// The extraction root ("vmr_plugin_..." in the temporary folder, owner-only) exists from the
// first archive that passes the member checks until _cleanup(), which first closes the native
// plug-ins loaded from under it. Both programs call _cleanup() once their workers have ended; an
// exit hook registered with the root calls it too, as a fallback.
//
// Thread: plug-in loading calls extract_plugin_archive from one thread at a time; the process
// state here is nevertheless guarded by a mutex, so any thread may call anything. Qt-free.
namespace tarkel::kits {

/// The archive kinds, recognised by name alone, in this order.
inline constexpr std::array<std::string_view, 2> ARCHIVE_SUFFIXES{".tar.bz2", ".zip"};
inline constexpr std::string_view WASM_SUFFIX = ".vmp2";
inline constexpr std::string_view NATIVE_SUFFIX = ".vmp";
inline constexpr std::string_view DLL_SUFFIX = ".dll";
/// The plug-in file kinds, in their priority when an archive holds more than one kind.
inline constexpr std::array<std::string_view, 3> PLUGIN_SUFFIXES{WASM_SUFFIX, NATIVE_SUFFIX, DLL_SUFFIX};

/// The entry of ARCHIVE_SUFFIXES that the path's final component, lower-cased, ends with; none
/// otherwise. Looks at the name only.
[[nodiscard]] std::optional<std::string_view> archive_suffix(const std::filesystem::path& path);
/// True when archive_suffix(path) is not none.
[[nodiscard]] bool is_plugin_archive(const std::filesystem::path& path);

/// What one archive may unpack at most. An archive is small and what it unpacks to can be huge (a
/// few kilobytes of bzip2 stand for gigabytes), so it is refused before it would pass a limit.
struct ExtractionLimits {
    /// The bytes of all its file members together.
    std::uint64_t bytes = std::uint64_t{2} << 30;  // 2 GiB
    /// Its entries, folders included.
    std::size_t members = 10'000;
};
/// The deepest a member may lie below its archive folder, in components: the clean-up removes
/// the tree through one open folder descriptor per level.
inline constexpr std::size_t MAX_MEMBER_DEPTH = 128;
/// The longest absolute path a member may get, in bytes: what the system's calls take as a path.
inline constexpr std::size_t MAX_MEMBER_PATH_BYTES = 4095;

/// Unpacks the archive and returns the absolute path of its one plug-in file (at any depth; a
/// .vmp2 wins over a .vmp, a .vmp over a .dll): extraction root / "<stem>-<12 hex of SHA-256>" /
/// member path. Without `force_reload`, an archive already unpacked there is not unpacked again;
/// with it, the archive goes into a fresh folder ("...-2", "...-3", ...). The archive is read
/// from its file as needed, never held in memory whole. Throws plugin_hosts::PluginError with a
/// message that begins with the archive's file name; an archive refused for passing `limits`
/// leaves nothing of what it wrote.
[[nodiscard]] std::filesystem::path extract_plugin_archive(const std::filesystem::path& archive,
                                                           bool force_reload = false,
                                                           const ExtractionLimits& limits = {});

// ---- what the clean-up needs of the native plug-in host ----

/// One loaded native plug-in as the clean-up sees it.
struct OpenNativePlugin {
    std::optional<std::filesystem::path> dll_path;  ///< absolute, links resolved; none when unknown
    std::function<void()> close;                    ///< unloads the plug-in's library handle
};
/// Lists every native plug-in whose library is still loaded (the native host's open_plugins()).
using NativePluginLister = std::function<std::vector<OpenNativePlugin>()>;

/// Installed by the owner of the native host; _cleanup() closes, through it, the plug-ins whose
/// library lies under the extraction root before deleting the root. Any thread; an empty function
/// removes it. The lister must stay callable until _cleanup() has run.
void set_native_plugin_lister(NativePluginLister lister);

/// Closes the native plug-ins loaded from under the extraction root, then deletes the root with
/// everything below it, through folder descriptors, so no path length stands in the way (what
/// cannot be removed stays). Does nothing without a root or after a first call. Never throws.
/// Call it after every thread that can run plug-in code has finished.
void _cleanup() noexcept;

// ---- the steps of extract_plugin_archive, exposed for tests ----

/// One entry as the archive lists it: its name exactly as stored, and whether it is a folder or
/// a regular file (both false for links, devices and every other kind).
struct ArchiveEntry {
    std::string name;
    bool is_dir = false;
    bool is_file = false;
};

/// The relative path of a file member, as its name components.
using MemberPath = std::vector<std::string>;

/// An archive opened from its file: its entries, and the unpacking of all of them.
class OpenedArchive {
public:
    /// `fd` (an open descriptor of the archive file) must outlive this object.
    OpenedArchive(int fd, std::string_view suffix, std::vector<ArchiveEntry> entries);
    [[nodiscard]] const std::vector<ArchiveEntry>& entries() const { return entries_; }
    /// Creates `destination` (which must not exist) and writes every entry below it, reading the
    /// file again. Throws ExtractionError with the system's or the reader's text, LimitExceeded
    /// before the bytes written would pass `max_bytes`.
    void extractall(const std::filesystem::path& destination, std::uint64_t max_bytes) const;

private:
    int fd_;
    std::string suffix_;
    std::vector<ArchiveEntry> entries_;
};

/// Unpacking failed; the message is the system's or the reader's description alone.
class ExtractionError : public tarkel::Error {
public:
    using Error::Error;
};

/// An archive would unpack past one of its limits; the message says which, after the archive's name.
class LimitExceeded : public tarkel::Error {
public:
    using Error::Error;
};

/// Opens the archive file `fd` as ZIP (suffix ".zip") or bzip2-compressed TAR and lists its
/// entries. Throws PluginError with the format message of the kind ("not a zip archive (...)",
/// "not a .tar.bz2 archive (...)"), also for a TAR that is not compressed with bzip2 or is
/// damaged further on, and with the limit's message as soon as the entries or their declared
/// sizes pass `limits`.
[[nodiscard]] OpenedArchive _open_archive(int fd, std::string_view suffix, std::string_view label,
                                          const ExtractionLimits& limits = {});
/// The member path of every file entry in archive order; throws PluginError for the first entry
/// that is not a regular file or whose name would land outside the archive folder.
[[nodiscard]] std::vector<MemberPath> _member_paths(const std::vector<ArchiveEntry>& entries, std::string_view label);
/// The one plug-in file among the members; throws PluginError for none or several of a kind.
[[nodiscard]] MemberPath _pick_plugin_member(const std::vector<MemberPath>& members, std::string_view label);
/// The extraction root, created on first use (and the exit hook registered with it). Throws
/// std::system_error when it cannot be created.
[[nodiscard]] std::filesystem::path _session_dir();
/// The extraction root when it exists; none before the first archive reached it.
[[nodiscard]] std::optional<std::filesystem::path> _session_root();
/// `base` when nothing exists there, else the first free "<base>-2", "<base>-3", ... Creates nothing.
[[nodiscard]] std::filesystem::path _fresh_dir(const std::filesystem::path& base);

}  // namespace tarkel::kits
