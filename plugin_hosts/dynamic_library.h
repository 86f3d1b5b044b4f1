#pragma once
#include "foundation/error.h"  // LoaderError's base

#include <filesystem>
#include <string>

// One loaded shared library, owned. Linux loads with dlopen(RTLD_NOW | RTLD_LOCAL): binding every
// symbol at load time makes a library with a missing dependency or symbol fail here, not in the
// middle of a block, and keeping its symbols local keeps two byte copies of one kit apart (with
// global symbols the second copy would bind to the first copy's globals). Windows loads with
// LoadLibraryEx, the library's own folder added to the search folders for that one load only.
//
//     DynamicLibrary lib = DynamicLibrary::open("/abs/kit.vmp", "/abs");
//     auto* fn = lib.symbol("vmblock_kit_get_abi_interface");
//     lib.close();  // or let it go out of scope
//
// Not thread-affine: any thread may open, look up and close; one object is used by one thread at
// a time. Qt-free.
namespace tarkel::plugin_hosts {

/// A failure of the platform loader: the loader's own one-line text.
class LoaderError : public tarkel::Error {
public:
    using Error::Error;
};

class DynamicLibrary {
public:
    DynamicLibrary() = default;
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    /// Unloads a library still held, ignoring a failure of the unload.
    ~DynamicLibrary();

    /// Loads the library at the absolute `path`. `search_dir` (absolute) is where the library's
    /// own dependencies are also looked for on Windows; Linux leaves that to the dynamic linker's
    /// ordinary rules. Throws LoaderError with the loader's text.
    [[nodiscard]] static DynamicLibrary open(const std::filesystem::path& path,
                                             const std::filesystem::path& search_dir);

    /// The address of the export `name`, or null when the library has none.
    [[nodiscard]] void* symbol(const std::string& name) const;

    /// Unloads the library. Afterwards the object holds nothing, also when the unload failed,
    /// which throws LoaderError. Nothing happens when nothing is held.
    void close();

    [[nodiscard]] bool is_open() const noexcept { return handle_ != nullptr; }

private:
    explicit DynamicLibrary(void* handle) : handle_(handle) {}
    void* handle_ = nullptr;
};

}  // namespace tarkel::plugin_hosts
