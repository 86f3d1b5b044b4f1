#include "plugin_hosts/private_folder.h"

#include "foundation/process_folders.h"

#if defined(_WIN32)
#include <process.h>
#endif

#include <mutex>
#include <string>
#include <string_view>
#include <system_error>

namespace tarkel::plugin_hosts {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view PREFIX = "tarkel-plugins-";

class PrivateFolder {
public:
    ~PrivateFolder() {
        if (path_.empty()) return;
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    fs::path get() {
        std::lock_guard lock(mutex_);
        if (path_.empty()) {
#if defined(_WIN32)
            // The user's own temporary folder already keeps other users out; what an earlier
            // process under the same id left there is this one's to replace.
            const fs::path mine = fs::temp_directory_path() / (std::string(PREFIX) + std::to_string(::_getpid()));
            fs::remove_all(mine);
            fs::create_directory(mine);
            path_ = mine;
#else
            path_ = foundation::make_process_folder(fs::temp_directory_path(), PREFIX);
#endif
        }
        return path_;
    }

private:
    std::mutex mutex_;  // guards path_
    fs::path path_;
};

}  // namespace

fs::path private_folder() {
    static PrivateFolder folder;
    return folder.get();
}

void sweep_private_folders() {
#if !defined(_WIN32)
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    if (!ec) foundation::sweep_process_folders(temp, PREFIX);
#endif
}

}  // namespace tarkel::plugin_hosts
