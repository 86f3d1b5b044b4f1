#include "kits/plugin_archive.h"

#include "foundation/digest.h"
#include "foundation/file_io.h"
#include "foundation/text.h"
#include "plugin_hosts/plugin.h"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

namespace tarkel::kits {

namespace fs = std::filesystem;
using plugin_hosts::PluginError;

namespace {

std::string errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

std::string join_member(const MemberPath& member) {
    std::string out;
    for (const auto& part : member) out += (out.empty() ? "" : "/") + part;
    return out;
}

fs::path below(const fs::path& folder, const MemberPath& member) {
    fs::path out = folder;
    for (const auto& part : member) out /= part;
    return out;
}

// The non-empty pieces between slashes, single dots dropped.
std::vector<std::string> split_components(std::string_view name) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= name.size()) {
        auto end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        std::string_view piece = name.substr(start, end - start);
        if (!piece.empty() && piece != ".") parts.emplace_back(piece);
        start = end + 1;
    }
    return parts;
}

std::string with_slashes(std::string_view name) {
    std::string out(name);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

// ---- reading with libarchive ----

// ZIP names without the UTF-8 flag are code page 437 by the format's definition; libarchive
// converts them (hdrcharset) into the thread's multibyte character set, and flagged names from
// UTF-8 into it. With that set to UTF-8 for the reading thread, every name arrives as UTF-8
// whatever locale the program runs in.
class Utf8CtypeScope {
public:
    Utf8CtypeScope() {
        static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        if (utf8) previous_ = uselocale(utf8);
    }
    ~Utf8CtypeScope() {
        if (previous_) uselocale(previous_);
    }
    Utf8CtypeScope(const Utf8CtypeScope&) = delete;
    Utf8CtypeScope& operator=(const Utf8CtypeScope&) = delete;

private:
    locale_t previous_ = nullptr;
};

class Reader {
public:
    /// Reads the archive file `fd` from its start.
    Reader(int fd, bool zip) : archive_(archive_read_new()), zip_(zip) {
        if (!archive_) throw std::bad_alloc();
        if (zip) {
            // The seekable reader works from the central directory, which holds the names and
            // flags the format defines as authoritative.
            archive_read_support_format_zip_seekable(archive_);
            archive_read_set_format_option(archive_, "zip", "hdrcharset", "CP437");
        } else {
            archive_read_support_filter_bzip2(archive_);
            archive_read_support_format_tar(archive_);
        }
        if (::lseek(fd, 0, SEEK_SET) != 0) {
            archive_set_error(archive_, errno, "%s", errno_text(errno).c_str());
            return;
        }
        // libarchive reads (and for the ZIP central directory, seeks) the descriptor itself and
        // leaves it open: the caller's, for the next pass.
        open_status_ = archive_read_open_fd(archive_, fd, 1 << 16);
    }
    ~Reader() { archive_read_free(archive_); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    [[nodiscard]] bool opened() const { return open_status_ >= ARCHIVE_WARN; }
    [[nodiscard]] std::string error() const {
        const char* text = archive_error_string(archive_);
        return text ? text : "unknown archive error";
    }
    [[nodiscard]] archive* get() const { return archive_; }

    /// The next entry, nullptr at the end; throws ExtractionError for a damaged archive.
    archive_entry* next() {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(archive_, &entry);
        if (status == ARCHIVE_EOF) return nullptr;
        // A warning (a name that did not convert, say) still delivers a usable entry.
        if (status < ARCHIVE_WARN) throw ExtractionError(error());
        return entry;
    }

    /// A TAR that libarchive read without the bzip2 filter is refused: it opens plain TAR under any name.
    [[nodiscard]] bool bzip2_compressed() const {
        return archive_filter_count(archive_) == 2 && archive_filter_code(archive_, 0) == ARCHIVE_FILTER_BZIP2;
    }

    [[nodiscard]] bool zip() const { return zip_; }

private:
    archive* archive_;
    bool zip_;
    int open_status_ = ARCHIVE_FATAL;
};

std::string entry_name(archive_entry* entry) {
    const char* name = archive_entry_pathname_utf8(entry);
    if (!name) name = archive_entry_pathname(entry);
    return name ? name : "";
}

ArchiveEntry describe(archive_entry* entry, bool zip) {
    ArchiveEntry out;
    out.name = entry_name(entry);
    if (zip) {
        // As the ZIP format has it: a name ending in a slash is a folder, anything else a file,
        // whatever the stored mode says (a "link" entry is written as a file holding its text).
        out.is_dir = !out.name.empty() && out.name.back() == '/';
        out.is_file = !out.is_dir;
    } else {
        const auto type = archive_entry_filetype(entry);
        // libarchive reports a hard link with the regular file type and a link target.
        const bool hard_link = archive_entry_hardlink(entry) != nullptr;
        out.is_dir = type == AE_IFDIR && !hard_link;
        out.is_file = type == AE_IFREG && !hard_link;
    }
    return out;
}

// ---- writing: relative to folder descriptors, never following links ----

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    [[nodiscard]] int get() const { return fd_; }
    /// Closes now and reports a failure (a deferred write error, say).
    void close_checked() {
        const int fd = std::exchange(fd_, -1);
        if (fd >= 0 && ::close(fd) != 0) throw ExtractionError(errno_text(errno));
    }

private:
    int fd_;
};

[[noreturn]] void fail_errno(int error) { throw ExtractionError(errno_text(error)); }

Fd open_subfolder(int parent, const std::string& name) {
    if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) fail_errno(errno);
    const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) fail_errno(errno);
    return Fd(fd);
}

// Opens (creating as needed) the folder `parts` below `root`.
Fd open_folder(int root, const std::vector<std::string>& parts, std::size_t count) {
    Fd current(::dup(root));
    if (current.get() < 0) fail_errno(errno);
    for (std::size_t i = 0; i < count; ++i) current = open_subfolder(current.get(), parts[i]);
    return current;
}

void write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail_errno(errno);
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

/// The permissions a TAR file member is written with: at most rwxr-xr-x, always owner read and
/// write, no execute bit at all without owner execute, never set-id or sticky.
mode_t clamp_tar_mode(mode_t stored) {
    mode_t mode = (stored & 0755) | 0600;
    if (!(stored & 0100)) mode &= ~static_cast<mode_t>(0111);
    return mode;
}

// The folder a directory entry creates. ZIP: leading slashes, empty, "." and ".." pieces are
// dropped. TAR: ".." is resolved and a path that climbs out of the destination fails.
std::vector<std::string> folder_components(const std::string& name, bool zip) {
    std::vector<std::string> out;
    for (auto& part : split_components(with_slashes(name))) {
        if (part != "..") {
            out.push_back(std::move(part));
        } else if (zip) {
            continue;
        } else if (out.empty()) {
            throw ExtractionError(foundation::quoted(name) + " would be extracted outside the destination");
        } else {
            out.pop_back();
        }
    }
    return out;
}

std::string byte_text(std::uint64_t bytes) {
    static constexpr std::pair<std::uint64_t, const char*> units[] = {
        {1ull << 30, " GiB"}, {1ull << 20, " MiB"}, {1ull << 10, " KiB"}};
    for (const auto& [size, unit] : units)
        if (bytes >= size && bytes % size == 0) return std::to_string(bytes / size) + unit;
    return std::to_string(bytes) + " bytes";
}

std::string too_large(std::string_view label, std::uint64_t max_bytes) {
    return std::string(label) + ": refusing archive -- it would unpack to more than " + byte_text(max_bytes);
}

// The SHA-256 of the file `fd` as 64 hexadecimal digits, read in chunks; a read failure is
// `failure`'s error.
template <class Failure>
std::string digest_of(int fd, const Failure& failure) {
    foundation::Sha256 digest;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw failure(errno);
        if (n == 0) return digest.hex();
        digest.update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
}

// Refuses an entry whose path below `destination` the system could not take or the clean-up
// could not reach: too many components, or too many bytes for a path.
void check_depth_and_length(const ArchiveEntry& entry, const fs::path& destination, std::string_view label) {
    const auto parts = split_components(with_slashes(entry.name));
    const std::string refusal = std::string(label) + ": refusing archive member " + foundation::quoted(entry.name);
    if (parts.size() > MAX_MEMBER_DEPTH)
        throw PluginError(refusal + " -- it lies more than " + std::to_string(MAX_MEMBER_DEPTH) + " folders deep");
    if (below(destination, parts).string().size() > MAX_MEMBER_PATH_BYTES)
        throw PluginError(refusal + " -- its path would be longer than " + std::to_string(MAX_MEMBER_PATH_BYTES) +
                          " bytes");
}

}  // namespace

// ---- names ----

std::optional<std::string_view> archive_suffix(const fs::path& path) {
    const std::string name = foundation::ascii_lower(foundation::final_component(path));
    for (std::string_view suffix : ARCHIVE_SUFFIXES)
        if (name.ends_with(suffix)) return suffix;
    return std::nullopt;
}

bool is_plugin_archive(const fs::path& path) { return archive_suffix(path).has_value(); }

// ---- opening and checking ----

OpenedArchive::OpenedArchive(int fd, std::string_view suffix, std::vector<ArchiveEntry> entries)
    : fd_(fd), suffix_(suffix), entries_(std::move(entries)) {}

OpenedArchive _open_archive(int fd, std::string_view suffix, std::string_view label, const ExtractionLimits& limits) {
    const bool zip = suffix == ".zip";
    const std::string kind = zip ? "not a zip archive (" : "not a .tar.bz2 archive (";
    auto refuse = [&](const std::string& description) {
        return PluginError(std::string(label) + ": " + kind + description + ")");
    };
    Utf8CtypeScope utf8;
    Reader reader(fd, zip);
    if (!reader.opened()) throw refuse(reader.error());
    if (!zip && !reader.bzip2_compressed()) throw refuse("not compressed with bzip2");
    std::vector<ArchiveEntry> entries;
    std::uint64_t declared = 0;
    try {
        while (archive_entry* entry = reader.next()) {
            entries.push_back(describe(entry, zip));
            // Checked as each entry is listed: listing a TAR decompresses every member it skips.
            if (entries.size() > limits.members)
                throw PluginError(std::string(label) + ": refusing archive -- it holds more than " +
                                  std::to_string(limits.members) + " entries");
            if (entries.back().is_file && archive_entry_size_is_set(entry))
                declared += static_cast<std::uint64_t>(std::max<la_int64_t>(archive_entry_size(entry), 0));
            if (declared > limits.bytes) throw PluginError(too_large(label, limits.bytes));
        }
    } catch (const ExtractionError& error) {
        // Damage found while listing (a TAR is read through to its end here) is a broken archive
        // as much as one that does not open.
        throw refuse(error.what());
    }
    return OpenedArchive(fd, suffix, std::move(entries));
}

std::vector<MemberPath> _member_paths(const std::vector<ArchiveEntry>& entries, std::string_view label) {
    std::vector<MemberPath> members;
    for (const auto& entry : entries) {
        if (entry.is_dir) continue;
        const std::string refusal = std::string(label) + ": refusing archive member " + foundation::quoted(entry.name);
        if (!entry.is_file) throw PluginError(refusal + " -- not a regular file");
        const std::string name = with_slashes(entry.name);
        MemberPath parts = split_components(name);
        const bool escapes = name.starts_with('/') || name.find(':') != std::string::npos ||
                             std::find(parts.begin(), parts.end(), "..") != parts.end();
        if (escapes) throw PluginError(refusal + " -- it would extract outside the plugin folder");
        members.push_back(std::move(parts));
    }
    return members;
}

MemberPath _pick_plugin_member(const std::vector<MemberPath>& members, std::string_view label) {
    auto suffix_of = [](const MemberPath& member) -> std::string {
        if (member.empty()) return {};
        return foundation::ascii_lower(foundation::file_name_suffix(member.back()));
    };
    for (std::string_view suffix : PLUGIN_SUFFIXES) {
        std::vector<MemberPath> matches;
        for (const auto& member : members)
            if (suffix_of(member) == suffix) matches.push_back(member);
        if (matches.size() == 1) return matches.front();
        if (matches.size() > 1) {
            std::sort(matches.begin(), matches.end());  // component by component, code-point order
            std::string listed;
            for (const auto& match : matches) listed += (listed.empty() ? "" : ", ") + join_member(match);
            throw PluginError(std::string(label) + ": must contain exactly one " + std::string(suffix) +
                              " plugin; found " + std::to_string(matches.size()) + ": " + listed);
        }
    }
    throw PluginError(std::string(label) + ": contains no " + std::string(WASM_SUFFIX) + " / " +
                      std::string(NATIVE_SUFFIX) + " plugin");
}

// ---- unpacking ----

void OpenedArchive::extractall(const fs::path& destination, std::uint64_t max_bytes) const {
    const bool zip = suffix_ == ".zip";
    // The destination must be new: an existing folder may hold a library the process has mapped.
    if (::mkdir(destination.c_str(), 0777) != 0) fail_errno(errno);
    Fd root(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (root.get() < 0) fail_errno(errno);

    Utf8CtypeScope utf8;
    Reader reader(fd_, zip);
    if (!reader.opened()) throw ExtractionError(reader.error());
    std::set<MemberPath> written;
    std::uint64_t total = 0;
    // The sizes an archive declares may lie: what is written is counted as it goes.
    const auto put = [&](int fd, const char* data, std::size_t size) {
        if (size > max_bytes - total) throw LimitExceeded("it would unpack to more than " + byte_text(max_bytes));
        total += size;
        write_all(fd, data, size);
    };
    std::vector<char> buffer(1 << 16);
    for (const ArchiveEntry& expected : entries_) {
        archive_entry* entry = reader.next();
        if (!entry || entry_name(entry) != expected.name)
            throw ExtractionError("the archive changed while it was being unpacked");

        if (expected.is_dir) {
            const auto parts = folder_components(expected.name, zip);
            (void)open_folder(root.get(), parts, parts.size());
            continue;
        }
        if (!expected.is_file) throw InternalError("unchecked archive member reached extraction");

        const MemberPath member = split_components(with_slashes(expected.name));
        if (member.empty()) fail_errno(EISDIR);
        Fd folder = open_folder(root.get(), member, member.size() - 1);
        // A name that occurs twice overwrites the file this extraction wrote before, as the
        // formats' own tools do; anything else already there is never opened.
        const bool again = written.count(member) > 0;
        const int flags = O_WRONLY | O_NOFOLLOW | O_CLOEXEC | (again ? O_TRUNC : O_CREAT | O_EXCL);
        Fd file(::openat(folder.get(), member.back().c_str(), flags, zip ? 0666 : 0600));
        if (file.get() < 0) fail_errno(errno);
        written.insert(member);

        if (zip && archive_entry_filetype(entry) == AE_IFLNK) {
            // libarchive hands a ZIP link's stored text over as its target; it is written as data.
            const char* text = archive_entry_symlink(entry);
            if (text) put(file.get(), text, std::char_traits<char>::length(text));
        }
        for (;;) {
            const la_ssize_t n = archive_read_data(reader.get(), buffer.data(), buffer.size());
            if (n < 0) throw ExtractionError(reader.error());
            if (n == 0) break;
            put(file.get(), buffer.data(), static_cast<std::size_t>(n));
        }
        if (!zip && ::fchmod(file.get(), clamp_tar_mode(archive_entry_perm(entry))) != 0) fail_errno(errno);
        file.close_checked();
    }
}

// ---- the extraction root ----

namespace {

// Process-wide state of the extraction root. Built on first use, before the exit hook is
// registered, so that it outlives the hook.
struct Session {
    std::mutex mutex;  // guards every member
    std::optional<fs::path> root;
    bool hook_registered = false;
    bool cleaned = false;
    NativePluginLister lister;
};

Session& session() {
    static Session state;
    return state;
}

bool strictly_below(const fs::path& ancestor, const fs::path& path) {
    const fs::path a = ancestor.lexically_normal();
    const fs::path p = path.lexically_normal();
    auto ai = a.begin(), pi = p.begin();
    for (; ai != a.end(); ++ai, ++pi) {
        if (ai->empty()) continue;  // the empty last element of a path that ends in a slash
        if (pi == p.end() || *ai != *pi) return false;
    }
    return pi != p.end() && !pi->empty();
}

// Removes as much of the tree `name` below the folder `parent` as it can, through folder
// descriptors, so no path length limits it: an entry that resists is left and the rest still goes.
// One descriptor is open per level, which the member depth limit keeps few.
void remove_tree_at(int parent, const char* name) noexcept {
    if (::unlinkat(parent, name, 0) == 0 || (errno != EISDIR && errno != EPERM)) return;
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    DIR* folder = ::fdopendir(fd);
    if (!folder) {
        ::close(fd);
        return;
    }
    std::vector<std::string> children;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view child = entry->d_name;
        if (child != "." && child != "..") children.emplace_back(child);
    }
    for (const auto& child : children) remove_tree_at(::dirfd(folder), child.c_str());
    ::closedir(folder);
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

void remove_tree(const fs::path& path) noexcept { remove_tree_at(AT_FDCWD, path.c_str()); }

}  // namespace

fs::path _session_dir() {
    auto& state = session();
    std::lock_guard lock(state.mutex);
    if (state.root) return *state.root;
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    if (ec) throw std::system_error(ec);
    std::string name = (temp / "vmr_plugin_XXXXXX").string();
    if (!::mkdtemp(name.data())) throw std::system_error(errno, std::generic_category());  // mode 0700
    fs::path root = fs::canonical(name, ec);
    if (ec) root = fs::absolute(name);
    state.root = root;
    if (!state.hook_registered) {
        state.hook_registered = true;
        std::atexit([] { _cleanup(); });
    }
    return root;
}

std::optional<fs::path> _session_root() {
    auto& state = session();
    std::lock_guard lock(state.mutex);
    return state.root;
}

fs::path _fresh_dir(const fs::path& base) {
    auto taken = [](const fs::path& path) {
        std::error_code ec;
        const auto status = fs::symlink_status(path, ec);
        // An unexaminable name counts as free: creating the folder then reports why it cannot be used.
        return status.type() != fs::file_type::not_found && !ec;
    };
    if (!taken(base)) return base;
    for (unsigned long n = 2;; ++n) {
        fs::path candidate = base;
        candidate += "-" + std::to_string(n);
        if (!taken(candidate)) return candidate;
    }
}

void set_native_plugin_lister(NativePluginLister lister) {
    auto& state = session();
    std::lock_guard lock(state.mutex);
    state.lister = std::move(lister);
}

void _cleanup() noexcept {
    auto& state = session();
    fs::path root;
    NativePluginLister lister;
    {
        std::lock_guard lock(state.mutex);
        if (!state.root || state.cleaned) return;
        state.cleaned = true;
        root = *state.root;
        lister = state.lister;
    }
    // A mapped library can block the deletion of its file on some platforms, and each interface
    // of a native module holds its own reference to the library: every one must close first.
    // (Plug-in objects nobody refers to have already released their libraries in their destructors.)
    try {
        if (lister) {
            for (auto& plugin : lister()) {
                if (!plugin.dll_path || !plugin.close || !strictly_below(root, *plugin.dll_path)) continue;
                try {
                    plugin.close();
                } catch (...) {
                    // One plug-in that fails to close must not keep the others mapped.
                }
            }
        }
    } catch (...) {
        // Listing failed: the root is still removed as far as it can be.
    }
    remove_tree(root);
}

// ---- the whole job ----

fs::path extract_plugin_archive(const fs::path& archive, bool force_reload, const ExtractionLimits& limits) {
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(fs::absolute(archive, ec), ec);
    if (ec || resolved.empty()) resolved = fs::absolute(archive, ec).lexically_normal();
    const std::string label = foundation::final_component(resolved);

    const auto suffix = archive_suffix(label);
    if (!suffix) {
        std::string expected;
        for (std::string_view s : ARCHIVE_SUFFIXES) expected += (expected.empty() ? "" : ", ") + std::string(s);
        throw PluginError(label + ": not a plugin archive (expected one of " + expected + ")");
    }

    // One descriptor serves the digest and both passes of the reader, so they all see one file.
    // Opened without blocking, so that a FIFO is refused instead of waiting for a writer.
    Fd file(::open(resolved.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    const auto read_failure = [&](int error) {
        return PluginError(label + ": " + errno_text(error),
                           std::make_exception_ptr(std::system_error(error, std::generic_category())));
    };
    if (file.get() < 0) throw read_failure(errno);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) throw read_failure(errno);
    if (S_ISDIR(info.st_mode)) throw read_failure(EISDIR);
    if (!S_ISREG(info.st_mode)) throw PluginError(label + ": not a regular file");
    const std::string digest = digest_of(file.get(), read_failure).substr(0, 12);

    const OpenedArchive opened = _open_archive(file.get(), *suffix, label, limits);
    const auto members = _member_paths(opened.entries(), label);
    const MemberPath member = _pick_plugin_member(members, label);
    const std::string stem = label.substr(0, label.size() - suffix->size());

    fs::path root;
    try {
        root = _session_dir();
    } catch (const std::system_error& error) {
        throw PluginError(label + ": could not create the plugin extraction folder: " + error.code().message(),
                          std::current_exception());
    }
    fs::path destination = root / (stem + "-" + digest);
    fs::path target = below(destination, member);
    if (!force_reload && fs::is_regular_file(target, ec)) return target;

    destination = _fresh_dir(destination);
    target = below(destination, member);
    for (const ArchiveEntry& entry : opened.entries()) check_depth_and_length(entry, destination, label);
    try {
        opened.extractall(destination, limits.bytes);
    } catch (const LimitExceeded& error) {
        remove_tree(destination);
        throw PluginError(label + ": refusing archive -- " + error.what());
    } catch (const ExtractionError& error) {
        throw PluginError(label + ": could not extract to " + destination.string() + ": " + error.what(),
                          std::current_exception());
    }
    return target;
}

}  // namespace tarkel::kits
