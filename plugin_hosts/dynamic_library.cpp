/*
 * Owns one module handle of the platform loader, using LoadLibraryExW and FreeLibrary on Windows
 * and dlopen and dlclose elsewhere. A handle enters through open(), and a move passes it on and
 * leaves the source empty, so one object at a time is responsible for unloading it. A loader
 * failure becomes a LoaderError whose text is fetched right after the failing call, since later
 * loader calls may overwrite the platform's error state.
 */
#include "plugin_hosts/dynamic_library.h"

#include <utility>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace tarkel::plugin_hosts {

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    // Without this test a self-move would unload the library and keep nothing.
    if (this != &other) {
        try {
            close();
        } catch (const LoaderError&) {
            // the handle is gone either way; a failed unload has nobody to report to here
        }
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

DynamicLibrary::~DynamicLibrary() {
    try {
        close();
    } catch (const LoaderError&) {
        // see operator=
    }
}

#if defined(_WIN32)

namespace {
std::string last_error_text() {
    const DWORD code = GetLastError();
    char* text = nullptr;
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string out = text ? text : ("error " + std::to_string(code));
    // `out` holds a copy by now; a buffer allocated by FormatMessageA is the caller's to release
    // with LocalFree.
    LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
    return out;
}
}  // namespace

DynamicLibrary DynamicLibrary::open(const std::filesystem::path& path, const std::filesystem::path& search_dir) {
    DLL_DIRECTORY_COOKIE cookie = AddDllDirectory(search_dir.wstring().c_str());
    HMODULE handle = LoadLibraryExW(path.wstring().c_str(), nullptr,
                                    LOAD_LIBRARY_SEARCH_DEFAULT_DIRS | LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR);
    // Read before RemoveDllDirectory, which may replace the thread's last error.
    const std::string error = handle ? std::string() : last_error_text();
    if (cookie) RemoveDllDirectory(cookie);
    if (!handle) throw LoaderError(error);
    return DynamicLibrary(handle);
}

void* DynamicLibrary::symbol(const std::string& name) const {
    return handle_ ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name.c_str())) : nullptr;
}

void DynamicLibrary::close() {
    // The handle is given up before FreeLibrary runs, so a throw leaves the object empty and the
    // destructor's close() finds nothing to free again.
    void* handle = std::exchange(handle_, nullptr);
    if (handle && !FreeLibrary(static_cast<HMODULE>(handle))) throw LoaderError(last_error_text());
}

#else

DynamicLibrary DynamicLibrary::open(const std::filesystem::path& path, const std::filesystem::path& /*search_dir*/) {
    // Clears an error left by an earlier call.
    dlerror();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* text = dlerror();
        throw LoaderError(text ? text : "unknown loader error");
    }
    return DynamicLibrary(handle);
}

void* DynamicLibrary::symbol(const std::string& name) const { return handle_ ? dlsym(handle_, name.c_str()) : nullptr; }

void DynamicLibrary::close() {
    void* handle = std::exchange(handle_, nullptr);
    if (handle && dlclose(handle) != 0) {
        const char* text = dlerror();
        throw LoaderError(text ? text : "unknown unload error");
    }
}

#endif

}  // namespace tarkel::plugin_hosts
