#include "plugin_hosts/wasm_runtime_code_cache.h"

#include "foundation/console.h"
#include "foundation/digest.h"
#include "foundation/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace wasm_rt::backend {
namespace {

namespace fs = std::filesystem;

// An entry file: the header, the key, the payload.
//   0   8 bytes  MAGIC
//   8   u32      FORMAT
//   12  u32      key length
//   16  u64      payload length
//   24  32 bytes SHA-256 of the whole file with these 32 bytes left out
//   56  the key, then the payload
// Integers are little-endian.
constexpr std::string_view MAGIC("TKWCODE\0", 8);
constexpr std::uint32_t FORMAT = 1;
constexpr std::size_t CHECKSUM_AT = 24;
constexpr std::size_t HEADER_BYTES = 56;
constexpr std::string_view ENTRY_SUFFIX = ".code";
constexpr std::string_view TEMP_SUFFIX = ".part";
/// A load refreshes an entry's time of use no more often than this, sparing a write per load.
constexpr auto TOUCH_AFTER = std::chrono::hours(1);
/// A temporary file this old was left by a writer that died; pruning removes it.
constexpr auto STALE_TEMP_AFTER = std::chrono::hours(1);
/// The largest entry read: far beyond any function's code, and a bound on what a damaged file
/// can make a load allocate.
constexpr std::uint64_t MAX_ENTRY_BYTES = std::uint64_t{1} << 30;

void put_u32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

void put_u64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

std::uint64_t get_le(std::string_view bytes, std::size_t at, int width) {
    std::uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

/// The checksum of an entry: everything but the checksum field itself.
std::array<std::uint8_t, 32> entry_checksum(std::string_view file) {
    std::string rest(file.substr(0, CHECKSUM_AT));
    rest.append(file.substr(HEADER_BYTES));
    return tarkel::foundation::sha256(rest);
}

std::string errno_text(int error) { return std::generic_category().message(error); }

/// Writes all of `bytes` to `fd`; the error number of a failed write, else 0.
int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return errno;
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return 0;
}

/// Makes `folder` and each missing folder above it with mode 0700; the error number, or 0.
int make_folders(const fs::path& folder) {
    fs::path built;
    for (const auto& part : folder) {
        built /= part;
        if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    }
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return errno;
    return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

std::string content_digest(const void* data, std::size_t size) {
    return tarkel::foundation::sha256_hex(std::string_view(static_cast<const char*>(data), size));
}

void report_unwritten(const std::string& reason) {
    tarkel::foundation::write_err("[wasm] code cache not written: " + reason + "\n");
}

CodeCache::CodeCache(std::filesystem::path folder, std::uint64_t max_bytes)
    : folder_(std::move(folder)), max_bytes_(max_bytes) {}

fs::path CodeCache::entry_path(const std::string& key) const {
    return folder_ / (tarkel::foundation::sha256_hex(key) + std::string(ENTRY_SUFFIX));
}

std::optional<std::string> CodeCache::folder_refusal() const {
    // Looked at through one descriptor, so that what is checked is what gets tightened.
    const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        struct stat link {};
        if (::lstat(folder_.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            return "the folder " + folder_.string() + " is a link";
        if (error == ENOTDIR) return folder_.string() + " is not a folder";
        return "cannot open the folder " + folder_.string() + ": " + errno_text(error);
    }
    std::optional<std::string> refusal;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        refusal = "cannot look at the folder " + folder_.string() + ": " + errno_text(errno);
    } else if (info.st_uid != ::geteuid()) {
        refusal = "the folder " + folder_.string() + " belongs to another user";
    } else if ((info.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
        refusal = "cannot make the folder " + folder_.string() + " private: " + errno_text(errno);
    }
    ::close(fd);
    return refusal;
}

std::optional<std::string> CodeCache::make_folder() const {
    if (const int error = make_folders(folder_))
        return "cannot make the folder " + folder_.string() + ": " + errno_text(error);
    return folder_refusal();
}

bool CodeCache::usable(bool make) const {
    if (const int trust = trust_.load(); trust != unknown) return trust == trusted;
    std::lock_guard lock(trust_mutex_);
    if (const int trust = trust_.load(); trust != unknown) return trust == trusted;
    std::optional<std::string> refusal;
    if (make) {
        refusal = make_folder();
    } else {
        struct stat info {};
        if (::lstat(folder_.c_str(), &info) != 0) return false;  // nothing to read yet
        refusal = folder_refusal();
    }
    if (refusal) {
        refuse(*refusal);
        return false;
    }
    trust_.store(trusted);
    return true;
}

void CodeCache::refuse(const std::string& reason) const {
    trust_.store(refused);
    give_up(reason);
}

std::optional<std::string> CodeCache::load(const std::string& key) const {
    if (!usable(false)) return std::nullopt;
    const fs::path path = entry_path(key);
    // Only files of the user's own that no one else may write, and no link, even in that folder.
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    if (info.st_uid != ::geteuid() || (info.st_mode & 022) != 0) return std::nullopt;
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size < HEADER_BYTES + key.size() || size > MAX_ENTRY_BYTES) return std::nullopt;
    std::string file;
    try {
        file = tarkel::foundation::read_regular_file(path, MAX_ENTRY_BYTES);
    } catch (const fs::filesystem_error&) {
        return std::nullopt;  // gone since, or unreadable: as good as absent
    } catch (const tarkel::foundation::FileRefusedError&) {
        return std::nullopt;  // replaced since the check by something else
    }
    const std::string_view bytes(file);
    if (bytes.size() < HEADER_BYTES + key.size()) return std::nullopt;
    if (bytes.substr(0, MAGIC.size()) != MAGIC || get_le(bytes, 8, 4) != FORMAT) return std::nullopt;
    const std::uint64_t key_length = get_le(bytes, 12, 4);
    const std::uint64_t payload_length = get_le(bytes, 16, 8);
    if (key_length != key.size() || payload_length != bytes.size() - HEADER_BYTES - key_length) return std::nullopt;
    if (bytes.substr(HEADER_BYTES, key_length) != key) return std::nullopt;
    const auto checksum = entry_checksum(bytes);
    if (std::memcmp(checksum.data(), file.data() + CHECKSUM_AT, checksum.size()) != 0) return std::nullopt;

    // Used now: pruning removes the entries used longest ago.
    const auto modified = std::chrono::seconds(info.st_mtim.tv_sec);
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    if (now - modified > TOUCH_AFTER) ::utimensat(AT_FDCWD, path.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
    return file.substr(HEADER_BYTES + key_length);
}

bool CodeCache::holds(const std::string& key) const {
    struct stat info {};
    return usable(false) && ::lstat(entry_path(key).c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           static_cast<std::uint64_t>(info.st_size) >= HEADER_BYTES + key.size();
}

void CodeCache::drop(const std::string& key) { ::unlink(entry_path(key).c_str()); }

void CodeCache::store(const std::string& key, const std::string& payload) {
    if (!writing_.load(std::memory_order_relaxed) || !usable(true)) return;
    write_entry(key, payload);
    std::lock_guard lock(mutex_);
    stored_since_prune_ += payload.size();
    // Once at the first store and again after every eighth of the limit: a process that fills
    // the cache keeps it bounded without listing the folder for every entry.
    if (!pruned_ || stored_since_prune_ > max_bytes_ / 8) {
        pruned_ = true;
        stored_since_prune_ = 0;
        prune();
    }
}

void CodeCache::write_entry(const std::string& key, const std::string& payload) {
    std::string file(MAGIC);
    put_u32(file, FORMAT);
    put_u32(file, static_cast<std::uint32_t>(key.size()));
    put_u64(file, payload.size());
    file.append(32, '\0');
    file += key;
    file += payload;
    const auto checksum = entry_checksum(file);
    std::memcpy(file.data() + CHECKSUM_AT, checksum.data(), checksum.size());

    static std::atomic<unsigned> counter{0};
    const fs::path path = entry_path(key);
    const fs::path temp = path.string() + "." + std::to_string(::getpid()) + "-" +
                          std::to_string(counter.fetch_add(1)) + std::string(TEMP_SUFFIX);
    auto fail = [&](const std::string& what, int error) {
        ::unlink(temp.c_str());
        give_up(what + " " + temp.string() + ": " + errno_text(error));
    };
    const auto create = [&] {
        return ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    };
    int fd = create();
    if (fd < 0 && errno == ENOENT) {
        // The folder went while the process ran (the cache may be deleted at any time): it is
        // made, and checked, once more.
        if (auto refusal = make_folder()) return refuse(*refusal);
        fd = create();
    }
    if (fd < 0) return give_up("cannot create " + temp.string() + ": " + errno_text(errno));
    int error = write_all(fd, file);
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) return fail("cannot write", error);
    if (::rename(temp.c_str(), path.c_str()) != 0) return fail("cannot rename", errno);
}

void CodeCache::prune() {
    struct Entry {
        fs::path path;
        std::uint64_t bytes;
        fs::file_time_type used;
    };
    std::vector<Entry> entries;
    std::uint64_t total = 0;
    const auto now = fs::file_time_type::clock::now();
    std::error_code ec;
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const bool entry = ends_with(name, ENTRY_SUFFIX), temp = ends_with(name, TEMP_SUFFIX);
        if (!entry && !temp) continue;
        std::error_code info_ec;
        if (!it->is_regular_file(info_ec)) continue;
        const auto used = it->last_write_time(info_ec);
        const auto bytes = it->file_size(info_ec);
        if (info_ec) continue;
        if (temp) {
            if (now - used > STALE_TEMP_AFTER) fs::remove(it->path(), info_ec);
            continue;
        }
        entries.push_back({it->path(), bytes, used});
        total += bytes;
    }
    if (total <= max_bytes_) return;
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.used < b.used; });
    for (const Entry& entry : entries) {
        if (total <= max_bytes_) break;
        std::error_code remove_ec;
        fs::remove(entry.path, remove_ec);
        total -= entry.bytes;
    }
}

void CodeCache::give_up(const std::string& reason) const {
    if (writing_.exchange(false)) report_unwritten(reason);
}

}  // namespace wasm_rt::backend
